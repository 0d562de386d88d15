// Every collection descriptor template and its DescriptorHelper, for code that declares fields
// of container, link or pointer types; and the instances the framework compiles once.
#pragma once

#include "framework/collections/HashSetDescriptor.h"
#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/collections/ListSetDescriptor.h"
#include "framework/collections/ObjectLinkDescriptor.h"
#include "framework/collections/PairDescriptor.h"
#include "framework/collections/UniquePtrDescriptor.h"
#include "framework/collections/ValueCollections.h"

extern template class ListDescriptor<Link<Object>>;
extern template class ListSetDescriptor<Link<Object>>;
extern template class HashSetDescriptor<ObjectsInternal::ObjectLink>;
