// A root of the tests' own whose deferred-delegates thread runs while it lives, for the runs
// that have their fields written on that thread.
#pragma once

#include "infrastructure/BaseMasterRoot.h"
#include "tests/infrastructure/plain_root.h"

namespace VornTest {

class RunsRoot : public PlainRoot<BaseMasterRoot> {
 public:
  RunsRoot() {
    EXPECT_EQ(setName(Name("root")), STATUS_SUCCESS);
    started = getDelegates().startAutoProcessing() == STATUS_SUCCESS;
  }
  ~RunsRoot() override {
    getDelegates().stopAutoProcessing();
    getDelegates().joinAutoProcessing();
    deleteAllObjects();
  }
  Status initialize(int) override { return STATUS_SUCCESS; }
  void shutdown() override {}
  Service* getServiceInstance(const String&) override { return nullptr; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }

  bool started = false;
};

}  // namespace VornTest
