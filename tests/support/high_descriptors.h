// Takes every free descriptor up to a floor (raising the descriptor limit as needed), so that
// the next socket or file the code under test opens gets a number above it.
#pragma once

#include <sys/resource.h>

#include <vector>

namespace VornTest {

class HighDescriptors {
 public:
  explicit HighDescriptors(int floor);
  ~HighDescriptors();
  HighDescriptors(const HighDescriptors&) = delete;
  HighDescriptors& operator=(const HighDescriptors&) = delete;
  bool ready() const { return mReady; }

 private:
  std::vector<int> mTaken;
  rlimit mSaved = {};
  bool mReady = false;
};

}  // namespace VornTest
