#include "framework/collections/ListSetDescriptor.h"

#include "framework/objects/Object.h"

namespace CollectionsInternal {

namespace {

// Below the key: no target (such links come first in a set), or a target named below it.
bool isBelow(const LinkBase& link, const Name& key) { return link.hook == nullptr || link.hook->name < key; }

}  // namespace

Integer findLinkByName(const void* first, Integer count, MemSize stride, const String& key) {
  const Name name(key);
  auto at = [&](Integer k) -> const LinkBase& {
    return *reinterpret_cast<const LinkBase*>(static_cast<const Byte*>(first) + static_cast<MemSize>(k) * stride);
  };
  Integer low = 0;
  Integer high = count;
  while (low < high) {
    const Integer middle = (low + high) / 2;
    if (isBelow(at(middle), name)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == count || at(low).hook == nullptr || at(low).hook->name != name) return ~low;
  return low;
}

}  // namespace CollectionsInternal
