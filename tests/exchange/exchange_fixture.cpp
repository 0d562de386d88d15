#include "tests/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

#include "framework/reflection/System.h"
#include "numeric/NumericTypes.h"

namespace {

class ExchangeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    EXPECT_EQ(System::initialize(), STATUS_SUCCESS);
    ASSERT_EQ(VornNumeric::createDescriptors(), STATUS_SUCCESS);
  }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ExchangeEnvironment);

class WordDescriptor : public Descriptor {
 public:
  explicit WordDescriptor(const String& name) : Descriptor(name) {}
  MemSize getTypeSize() const override { return 2; }
};

}  // namespace

namespace ExchangeTest {

const Descriptor* unregroupedType() {
  static const Descriptor* type = new WordDescriptor(String("ExchangeTest::Word"));
  return type;
}

std::string nameOf(const Descriptor* descriptor) {
  return descriptor != nullptr ? text(descriptor->getClassName()) : std::string("(null)");
}

}  // namespace ExchangeTest
