// The collections of values that cross between processes as reflected method arguments and as
// memento data: lists of strings (exchanger ids, connection data), of unsigned numbers and of
// Guids (link data), the string map (Vorn::MementoData) and its entries. One row each: the
// registered name, the name of the element's descriptor (a map's entries, a pair's parts), the
// descriptor template and its parameters. The row list makes the explicit instances (compiled
// once, in CollectionInstances.cpp), the table below and the tests; a new type goes here only.
#pragma once

#include "framework/collections/ListDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/collections/PairDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"

#define VORN_VALUE_COLLECTIONS(X)                                                      \
  X("List<String>", "String", ListDescriptor, String)                                  \
  X("List<U32>", "U32", ListDescriptor, U32)                                           \
  X("List<Guid>", "Guid", ListDescriptor, Guid)                                        \
  X("ListMap<String,String>", "Pair<String,String>", ListMapDescriptor, String, String) \
  X("Pair<String,String>", "String", PairDescriptor, String, String)

#define VORN_VALUE_COLLECTION_EXTERN(name, element, Template, ...) extern template class Template<__VA_ARGS__>;
VORN_VALUE_COLLECTIONS(VORN_VALUE_COLLECTION_EXTERN)
#undef VORN_VALUE_COLLECTION_EXTERN

namespace ValueCollections {

struct Row {
  const char* name;
  const char* element;
  // The descriptor of the row's type (made, or adopted from the registry, on the first call).
  const Descriptor* (*descriptor)();
};

#define VORN_VALUE_COLLECTION_ROW(name, element, Template, ...) \
  Row{name, element, &DescriptorHelper<typename Template<__VA_ARGS__>::DescribedType>::getDescriptor},
inline constexpr Row kRows[] = {VORN_VALUE_COLLECTIONS(VORN_VALUE_COLLECTION_ROW)};
#undef VORN_VALUE_COLLECTION_ROW

// Makes every descriptor of the table, so that none is made on a real-time thread (the text
// forms look them up there); false when one could not be made.
bool registerAll();
extern const bool registrator;

}  // namespace ValueCollections
