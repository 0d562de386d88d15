#include <chrono>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(ModelRun, RunsTheGivenStepsAndExitsCleanly) {
  VornTest::ChildProcess child({TARN_1_SM_EXECUTABLE}, {{"VORN_PLACEHOLDER_STEPS", "4000"}});
  ASSERT_EQ(child.wait(30s), 0) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("Placeholder run sequence: 4000 base steps of 5e-05 s"), std::string::npos) << out;
  EXPECT_NE(out.find("Ran 4000 base steps: model time 0.200000 s, pulse 1 high in 400 steps, pulse 2 high in 1200 "
                     "steps."),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

TEST(ModelRun, ZeroStepsStillStartsAndTerminates) {
  VornTest::ChildProcess child({TARN_1_SM_EXECUTABLE}, {{"VORN_PLACEHOLDER_STEPS", "0"}});
  ASSERT_EQ(child.wait(30s), 0) << child.output();
  EXPECT_NE(child.output().find("Ran 0 base steps: model time 0.000000 s"), std::string::npos) << child.output();
}

TEST(ModelRun, BadStepCountIsAStartUpFailure) {
  const char* values[] = {"abc", "-5", "12x", ""};
  for (const char* value : values) {
    VornTest::ChildProcess child({TARN_1_SM_EXECUTABLE}, {{"VORN_PLACEHOLDER_STEPS", value}});
    ASSERT_EQ(child.wait(30s), 1) << value << ": " << child.output();
    EXPECT_NE(child.output().find("VornInit error \n"), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("Ran "), std::string::npos) << "no step after a failed start-up";
  }
}

}  // namespace
