// The collection descriptors that the framework's own code and its method arguments use.
#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ValueDescriptors.h"

template class ListDescriptor<String>;
template class ListDescriptor<Link<Object>>;
template class ListSetDescriptor<Link<Object>>;
