// The example model's executable exchanging data through the files of its folder: a connections
// file, in either format, routes a block output through "self" into "Constant_Value", so the stop
// test ends the run at the step the one-step delay predicts; without one the run is as before.
// The same start-up gives the parameter service the model's parameters (a value set through it
// reaches the model at the next step) and the root the sources of the model's signals. Read over
// the master root's HTTP API by a real client (cpp-httplib) and nlohmann::json.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/model/services_start.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The model's folder: the program's Qorlink and the model's two data files.
std::string modelFolder(const VornTest::TempDir& dir) {
  namespace fs = std::filesystem;
  for (const char* file : {"VornAcquisitionSourcesCreator.data", "VornRealTimeParametersCreator.data"}) {
    std::error_code error;
    fs::copy_file(fs::path(VORN_MODEL_FOLDER) / file, fs::path(dir.path()) / file, error);
    EXPECT_FALSE(error) << file << ": " << error.message();
  }
  return VornTest::modelDir(dir);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

struct FileRow {
  const char* name;
  const char* content;
};

// The pulse generator is 1 at the first step: pushed after it, read into Constant_Value before
// the second, whose stop test then sees a sum of 1.
TEST(ExchangeRun, AConnectionsFileInEitherFormatFeedsABlockOutputIntoAParameterThroughSelf) {
  const FileRow rows[] = {
      {"connections.vorn",
       "VORN-1.0 Object\nList<SyncExchangerConnections> {\n  item {\n    id {\n      self\n    }\n    outputs {\n"
       "      item {\n        dataInProcess=tarn_1_sm/Pulse Generator\n        dataInExchanger=Constant_Value\n"
       "      }\n    }\n  }\n}\n"},
      {"connections.json",
       R"([{"version":1},{"List<SyncExchangerConnections>":[{"SyncExchangerConnections":{"id":["self"],"outputs":)"
       R"([{"ConnectionDefinition":{"dataInProcess":"tarn_1_sm/Pulse Generator","dataInExchanger":"Constant_Value"}}]}}]}])"},
  };
  for (const FileRow& row : rows) {
    SCOPED_TRACE(row.name);
    VornTest::TempDir dir;
    const std::string folder = modelFolder(dir);
    writeFile(dir.file(row.name), row.content);
    VornTest::ChildProcess child(VornTest::loneMaster(TARN_1_SM_EXECUTABLE), VornTest::autoRun(), folder);
    ASSERT_EQ(child.wait(60s), 0) << child.output();
    const std::string out = child.output();
    EXPECT_NE(out.find("SyncExchangerManager : Exchanger self created"), std::string::npos) << out;
    EXPECT_NE(out.find(" [2]: STOP asked by the model."), std::string::npos) << out;
  }
}

TEST(ExchangeRun, WithoutConnectionsFilesTheRunEndsAtItsStopTime) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(VornTest::loneMaster(TARN_1_SM_EXECUTABLE), VornTest::autoRun(), modelFolder(dir));
  ASSERT_EQ(child.wait(60s), 0) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find(" [200]: STOP asked by the model."), std::string::npos) << out;
  EXPECT_EQ(out.find("Exchanger self created"), std::string::npos) << out;
}

// A field or object of the master root on 2525 in JSON; discarded while the model does not answer.
nlohmann::json getJson(const std::string& path, int* status = nullptr) {
  httplib::Client http("127.0.0.1", 2525);
  http.set_connection_timeout(2);
  http.set_read_timeout(10);
  const auto answer = http.Get(path + "?format=json");
  if (status != nullptr) *status = answer ? answer->status : -1;
  if (!answer || answer->status != 200) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(answer->body, nullptr, false);
}

TEST(ExchangeRun, TheParameterServiceHoldsTheModelsParametersAndASetValueReachesTheModel) {
  VornTest::TempDir dir;
  // Real time on the operating-system timer: the run lasts until the stop test ends it.
  VornTest::ChildProcess child(VornTest::loneMaster(TARN_1_SM_EXECUTABLE, "2"), VornTest::autoRun("600"),
                               modelFolder(dir));
  ASSERT_TRUE(child.waitForOutput("RUN mode", 60s)) << child.output();
  nlohmann::json names = getJson("/resources/root/services/Parameters/ParametersService&parameters");
  for (const auto end = Clock::now() + 30s; names.is_discarded() && Clock::now() < end && child.running();) {
    std::this_thread::sleep_for(50ms);
    names = getJson("/resources/root/services/Parameters/ParametersService&parameters");
  }
  ASSERT_FALSE(names.is_discarded()) << child.output();
  const std::string listed = names.dump();
  for (const char* name : {"Constant_Value", "UnitDelay_X0", "PulseGenerator_Amp", "Constant4_Value"}) {
    EXPECT_NE(listed.find(std::string("\"") + name + "\""), std::string::npos) << name << " in " << listed;
  }
  // The signals' sources under the root, a source of another name not.
  int status = 0;
  EXPECT_FALSE(getJson("/resources/root/acquisitionSources/tarn_1_sm/Sum", &status).is_discarded()) << status;
  (void)getJson("/resources/root/acquisitionSources/tarn_1_sm/Nothing", &status);
  EXPECT_EQ(status, 404);
  // Still running: nothing has stopped it yet.
  EXPECT_TRUE(child.running()) << child.output();
  EXPECT_EQ(child.output().find("STOP asked by the model"), std::string::npos) << child.output();

  httplib::Client http("127.0.0.1", 2525);
  http.set_read_timeout(10);
  const nlohmann::json arguments = nlohmann::json::array({{{"version", 1}}, {{"List<String>", {"Constant_Value", "1"}}}});
  const auto set = http.Patch("/resources/root/services/Parameters/ParametersService!setValue",
                              "json:" + arguments.dump(), "text/plain");
  ASSERT_TRUE(set) << child.output();
  EXPECT_EQ(set->status, 200) << set->body;
  // The stop test sees the sum of the constant and the delay at the next step.
  EXPECT_TRUE(child.waitForOutput("STOP asked by the model.", 30s)) << child.output();
  EXPECT_EQ(child.wait(60s), 0) << child.output();
}

}  // namespace
