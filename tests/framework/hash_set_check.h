// Checks the bucket invariant of a hash set: every item index stands in exactly one bucket,
// the one of its hash, and no bucket names an index outside the item list.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "framework/system/HashSet.h"

namespace VornTest {

template <class T, class Traits>
::testing::AssertionResult isConsistent(const HashSet<T, Traits>& set) {
  const Integer n = set.getCount();
  const Integer buckets = set.getBucketCount();
  if (buckets == 0) {
    if (n == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << n << " items, no buckets";
  }
  std::vector<int> seen(static_cast<size_t>(n), 0);
  for (Integer b = 0; b < buckets; ++b) {
    const HashBuckets::Bucket entries = set.hash[b];
    for (Integer p = 0; p < entries.getCount(); ++p) {
      const I32 index = entries[p];
      if (index < 0 || index >= n) return ::testing::AssertionFailure() << "bucket " << b << " holds " << index;
      const Integer home = static_cast<Integer>(Traits::getHash(set.list[index]) % static_cast<Natural>(buckets));
      if (home != b) {
        return ::testing::AssertionFailure() << "index " << index << " in bucket " << b << ", not " << home;
      }
      ++seen[static_cast<size_t>(index)];
    }
  }
  for (Integer i = 0; i < n; ++i) {
    const int times = seen[static_cast<size_t>(i)];
    if (times != 1) return ::testing::AssertionFailure() << "index " << i << " seen " << times << " times";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace VornTest
