// The collection descriptors that the framework's own code and its method arguments use, compiled
// once.
#include "framework/collections/CollectionDescriptors.h"

#define VORN_VALUE_COLLECTION_INSTANCE(name, element, Template, ...) template class Template<__VA_ARGS__>;
VORN_VALUE_COLLECTIONS(VORN_VALUE_COLLECTION_INSTANCE)
#undef VORN_VALUE_COLLECTION_INSTANCE

template class ListDescriptor<Link<Object>>;
template class ListSetDescriptor<Link<Object>>;

bool ValueCollections::registerAll() {
  bool made = true;
  for (const Row& row : kRows) made = row.descriptor() != nullptr && made;
  return made;
}
