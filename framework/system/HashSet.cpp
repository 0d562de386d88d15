#include "framework/system/HashSet.h"

Integer HashSetBase::grownBucketCount(Integer buckets, Integer n) {
  return buckets < (3 * n) / 2 + 8 ? 2 * n + 16 : buckets;
}

Integer HashSetBase::shrunkBucketCount(Integer buckets, Integer n) {
  return buckets > 2 * n + 16 ? (3 * n) / 2 + 8 : buckets;
}

void HashSetBase::rebuild(Integer bucketCount, const void* items, Integer n, HashAt hashAt) {
  hash.setEmpty();
  hash.setCount(bucketCount);
  const Natural buckets = static_cast<Natural>(bucketCount);
  for (Integer i = 0; i < n; ++i) hash[static_cast<Integer>(hashAt(items, i) % buckets)].pushBackItem(i);
}

void HashSetBase::appendIndex(Natural hashValue, Integer index) { hash[bucketOf(hashValue)].pushBackItem(index); }

Integer HashSetBase::positionOf(Integer bucket, Integer index) const {
  const List<I32>& entries = hash[bucket];
  const Integer n = entries.getCount();
  for (Integer position = 0; position < n; ++position) {
    if (entries[position] == index) return position;
  }
  return -1;
}

void HashSetBase::removeFromBucket(Integer bucket, Integer position) {
  List<I32>& entries = hash[bucket];
  entries.lessItems(entries.get(position), 1);
}

void HashSetBase::renumber(Natural hashValue, Integer from, Integer to) {
  List<I32>& entries = hash[bucketOf(hashValue)];
  const Integer n = entries.getCount();
  for (Integer position = 0; position < n; ++position) {
    if (entries[position] == from) {
      entries[position] = to;
      return;
    }
  }
}
