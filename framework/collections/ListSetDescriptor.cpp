#include "framework/collections/ListSetDescriptor.h"

#include "framework/objects/Object.h"

namespace CollectionsInternal {

namespace {

// Below the key: no target (such links come first in a set), or a target named below it.
bool isBelow(const LinkBase& link, const Name& key) { return link.hook == nullptr || link.hook->name < key; }

}  // namespace

Integer findLinkByName(const LinkBase* first, Integer count, const String& key) {
  const Name name(key);
  Integer low = 0;
  Integer high = count;
  while (low < high) {
    const Integer middle = (low + high) / 2;
    if (isBelow(first[middle], name)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == count || first[low].hook == nullptr || first[low].hook->name != name) return ~low;
  return low;
}

}  // namespace CollectionsInternal
