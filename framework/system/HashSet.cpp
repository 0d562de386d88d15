/*
 * Maintains the chains of item indexes behind a hash set, without touching the items themselves. A
 * chain starts in heads and runs through next to -1. Removal by swap takes two calls in order:
 * removeFromBucket unlinks the index, then moveLastIndexTo renames the last index to fill the gap.
 * removeIndexAndRebuild instead closes the gap by shifting and relinks everything.
 */
#include "framework/system/HashSet.h"

#include <algorithm>

Integer HashBuckets::Bucket::getCount() const {
  Integer count = 0;
  for (I32 i = first; i >= 0; i = table.items.getBegin()[i].next) ++count;
  return count;
}

I32 HashBuckets::Bucket::operator[](Integer position) const {
  I32 i = first;
  for (Integer step = 0; step < position && i >= 0; ++step) i = table.items.getBegin()[i].next;
  VORN_ASSERT(position >= 0 && i >= 0, VORN_LIST_SOURCE);
  return i;
}

Integer HashSetBase::grownBucketCount(Integer buckets, Integer n) {
  // With no buckets and n = 0, 0 < 8 gives 16; those last until n = 6, where 16 < 17 gives 28.
  return buckets < (3 * n) / 2 + 8 ? 2 * n + 16 : buckets;
}

Integer HashSetBase::shrunkBucketCount(Integer buckets, Integer n) {
  return buckets > 2 * n + 16 ? (3 * n) / 2 + 8 : buckets;
}

void HashSetBase::rebuild(Integer bucketCount) {
  hash.heads.setEmpty();
  hash.heads.setCount(bucketCount);
  I32* const heads = hash.heads.getBegin();
  std::fill(heads, heads + bucketCount, I32(-1));
  HashBuckets::Item* const items = hash.items.getBegin();
  const Natural buckets = static_cast<Natural>(bucketCount);
  // Each index goes in front of its bucket, so walking down leaves every bucket in index order.
  for (I32 i = static_cast<I32>(hash.items.getCount()) - 1; i >= 0; --i) {
    I32& head = heads[items[i].hash % buckets];
    items[i].next = head;
    head = i;
  }
}

void HashSetBase::appendIndex(Natural hashValue) {
  const I32 index = static_cast<I32>(hash.items.getCount());
  hash.items.pushBackItem(HashBuckets::Item{hashValue, -1});
  I32* link = &hash.heads[bucketOf(hashValue)];
  // Fetched only after the push, which may have moved the buffer.
  HashBuckets::Item* const items = hash.items.getBegin();
  while (*link >= 0) link = &items[*link].next;
  *link = index;
}

Integer HashSetBase::positionOf(Integer bucket, Integer index) const {
  Integer position = 0;
  for (I32 i = firstIn(bucket); i >= 0; i = nextOf(i), ++position) {
    if (i == index) return position;
  }
  return -1;
}

I32 HashSetBase::removeFromBucket(Integer bucket, Integer position) {
  HashBuckets::Item* const items = hash.items.getBegin();
  // link is the slot holding the current index, so a bucket's first entry unlinks just like a
  // later one.
  I32* link = &hash.heads[bucket];
  for (Integer step = 0; step < position && *link >= 0; ++step) link = &items[*link].next;
  const I32 i = *link;
  VORN_ASSERT(position >= 0 && i >= 0, VORN_LIST_SOURCE);
  *link = items[i].next;
  return i;
}

void HashSetBase::moveLastIndexTo(I32 to) {
  const I32 last = static_cast<I32>(hash.items.getCount()) - 1;
  if (to != last) {
    HashBuckets::Item* const items = hash.items.getBegin();
    I32* link = &hash.heads[bucketOf(items[last].hash)];
    while (*link >= 0 && *link != last) link = &items[*link].next;
    VORN_ASSERT(*link == last, VORN_HASHSET_SOURCE);
    *link = to;
    // Copies next along with the hash, so the rest of the chain stays attached.
    items[to] = items[last];
  }
  hash.items.setCount(last);
}

void HashSetBase::removeIndexAndRebuild(I32 k, Integer bucketCount) {
  // The shift leaves stale next values; rebuild overwrites them all from the stored hashes.
  hash.items.lessItems(hash.items.get(k), 1);
  rebuild(bucketCount);
}
