// The example model's executable publishes its process root at start-up and reaches the
// parameter and acquisition services of the plug-ins in the folder "Services" beside it; without
// either plug-in the start-up fails with error 24. Each test process has a network of its own, so
// the model is the machine's master on 2525.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/model/services_start.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(ServicesStart, TheModelRunsWithBothPluginsBesideIt) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(VornTest::loneMaster(TARN_1_SM_EXECUTABLE), VornTest::autoRun(),
                               VornTest::modelDir(dir));
  ASSERT_EQ(child.wait(60s), 0) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("Root initialized: 127.0.0.1:2525/resources/root"), std::string::npos) << out;
  EXPECT_NE(out.find(" [200]: STOP asked by the model."), std::string::npos) << out;
  EXPECT_EQ(out.find("Unable to access"), std::string::npos) << out;
}

TEST(ServicesStart, WithoutAPluginTheStartUpFailsWithError24) {
  const struct {
    const char* plugin;  // the one left in the Services folder
    const char* error;
  } rows[] = {
      {"libDataAcquisition.so", "VornInit: Error code 24 (Unable to access the parameter service)"},
      {"libParameters.so", "VornInit: Error code 24 (Unable to access the acquisition service)"},
      {nullptr, "VornInit: Error code 24 (Unable to access the acquisition service)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.plugin != nullptr ? row.plugin : "no plug-in");
    VornTest::TempDir programs;
    const std::string program = VornTest::programWith(programs, row.plugin);
    VornTest::TempDir dir;
    VornTest::ChildProcess child(VornTest::loneMaster(program), VornTest::autoRun(), VornTest::modelDir(dir));
    ASSERT_EQ(child.wait(30s), 1) << child.output();
    const std::string out = child.output();
    EXPECT_NE(out.find(row.error), std::string::npos) << out;
    EXPECT_EQ(out.find("PAUSE mode"), std::string::npos) << out;
  }
}

}  // namespace
