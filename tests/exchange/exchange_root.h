// A small process root for the exchange tests: named "root", with nothing to start, published as
// the process root for the life of an ExchangeRootScope.
#pragma once

#include "framework/system/SharedPtr.h"
#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/GlobalRoot.h"
#include "tests/infrastructure/plain_root.h"

namespace ExchangeTest {

class ExchangeRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  ExchangeRoot() { (void)setName(Name("root")); }
  ~ExchangeRoot() override { deleteAllObjects(); }

  Status initialize(int) override { return STATUS_SUCCESS; }
  void shutdown() override {}
  Service* getServiceInstance(const String&) override { return nullptr; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }
};

class ExchangeRootScope {
 public:
  ExchangeRootScope() : mHandle(BaseGlobalRoot::initializeAs<TypedGlobalRoot<ExchangeRoot>>()) {}
  Root* root() const { return mHandle ? mHandle->getAsRoot() : nullptr; }

 private:
  Vorn::SharedPtr<BaseGlobalRoot> mHandle;
};

}  // namespace ExchangeTest
