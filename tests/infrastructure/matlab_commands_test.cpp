// The Matlab service's two work items as a tool meets them: created by type name through their
// descriptors, filled, written as JSON (read back by nlohmann-json as well), set from that text
// and copied, and a descriptor registered before them adopted as it is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/reflection/Descriptors.h"
#include "framework/reflection/ValueDescriptors.h"
#include "infrastructure/matlab/MatlabCommands.h"

namespace {

std::vector<std::string> ownFieldNames(const Descriptor* type) {
  std::vector<std::string> names;
  for (Descriptor::Accessor a = type->getBegin(); a != type->getEnd() && names.size() < static_cast<size_t>(type->getFields().getCount()); ++a) {
    names.push_back(a->getName().get());
  }
  return names;
}

std::string typeOf(const Descriptor* type, const char* field) {
  const Field* const f = type->getField(field);
  return f != nullptr && f->getType() != nullptr ? f->getType()->getClassName().get() : "";
}

Instance text(String& value) { return Instance(&value, DescriptorHelper<String>::getDescriptor()); }

TEST(MatlabCommands, BothClassesAreProcessingItemsWithTheirFieldsSortedByName) {
  struct Row {
    const Descriptor* type;
    const char* name;
    std::vector<std::string> fields;
    std::vector<std::string> types;
  };
  const Row rows[] = {
      {Matlab::SingleCommand::getClassDescriptor(), "Matlab::SingleCommand",
       {"command", "connectionId", "operationStatus", "result"}, {"String", "I32", "Status", "String"}},
      {Matlab::SeparateCommand::getClassDescriptor(), "Matlab::SeparateCommand",
       {"modelPath", "postCompileCmd", "preCompileCmd"}, {"Path", "String", "String"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.type, nullptr);
    EXPECT_EQ(Descriptors::get(row.name), row.type);
    EXPECT_EQ(row.type->getClassName(), row.name);
    ASSERT_NE(row.type->getSuperclass(), nullptr);
    EXPECT_EQ(row.type->getSuperclass()->getClassName(), "Vorn::ProcessingItem");
    EXPECT_EQ(ownFieldNames(row.type), row.fields);
    for (size_t i = 0; i < row.fields.size(); ++i) EXPECT_EQ(typeOf(row.type, row.fields[i].c_str()), row.types[i]);
    EXPECT_TRUE(row.type->structureType);
  }
  EXPECT_EQ(Matlab::SingleCommand::getClassDescriptor(), Matlab::SingleCommand::getClassDescriptor());
}

TEST(MatlabCommands, ANewInstanceHasTheDefaultsAndIsTransient) {
  const Descriptor* single = Matlab::SingleCommand::getClassDescriptor();
  auto* command = static_cast<Matlab::SingleCommand*>(single->createInstance());
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->getDescriptor(), single);
  EXPECT_EQ(command->operationStatus, STATUS_FAILURE);
  EXPECT_EQ(command->connectionId, 0);
  EXPECT_TRUE(command->command.isEmpty());
  EXPECT_TRUE(command->result.isEmpty());
  EXPECT_EQ(command->transient, 1);
  single->deleteInstance(command);

  const Descriptor* separate = Matlab::SeparateCommand::getClassDescriptor();
  auto* model = static_cast<Matlab::SeparateCommand*>(separate->createInstance());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->getDescriptor(), separate);
  EXPECT_TRUE(model->modelPath.isEmpty());
  EXPECT_TRUE(model->preCompileCmd.isEmpty());
  EXPECT_TRUE(model->postCompileCmd.isEmpty());
  EXPECT_EQ(model->transient, 1);
  separate->deleteInstance(model);
}

TEST(MatlabCommands, JsonRoundTripsAndCopiesKeepEveryField) {
  Matlab::SingleCommand single;
  single.connectionId = -42;
  single.command = "disp(\"a\\b\")\nx = 1;";
  single.operationStatus = STATUS_SUCCESS;
  single.result = "ans = 1";
  const Descriptor* type = Matlab::SingleCommand::getClassDescriptor();
  String json;
  ASSERT_EQ(type->get(Instance(&single), text(json)), STATUS_SUCCESS);
  const nlohmann::json parsed = nlohmann::json::parse(json.get(), nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.get();
  const std::string dumped = parsed.dump();
  EXPECT_NE(dumped.find("\"connectionId\":-42"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find(nlohmann::json(std::string(single.command.get())).dump()), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("\"result\":\"ans = 1\""), std::string::npos) << dumped;

  Matlab::SingleCommand read;
  ASSERT_EQ(type->set(Instance(&read), text(json)), STATUS_SUCCESS);
  EXPECT_EQ(read.connectionId, -42);
  EXPECT_EQ(read.command, single.command);
  EXPECT_EQ(read.operationStatus, STATUS_SUCCESS);
  EXPECT_EQ(read.result, single.result);

  Matlab::SingleCommand copy;
  ASSERT_EQ(type->set(Instance(&copy), Instance(&single)), STATUS_SUCCESS);
  EXPECT_EQ(copy.connectionId, -42);
  EXPECT_EQ(copy.command, single.command);
  EXPECT_EQ(copy.operationStatus, STATUS_SUCCESS);
  EXPECT_EQ(copy.result, single.result);
  EXPECT_EQ(copy.transient, 1);

  Matlab::SeparateCommand separate;
  separate.modelPath = "models/plant v2/plant.slx";
  separate.preCompileCmd = "load('params.mat')";
  separate.postCompileCmd = "clear all";
  const Descriptor* separateType = Matlab::SeparateCommand::getClassDescriptor();
  String separateJson;
  ASSERT_EQ(separateType->get(Instance(&separate), text(separateJson)), STATUS_SUCCESS);
  EXPECT_FALSE(nlohmann::json::parse(separateJson.get(), nullptr, false).is_discarded()) << separateJson.get();
  Matlab::SeparateCommand separateRead;
  ASSERT_EQ(separateType->set(Instance(&separateRead), text(separateJson)), STATUS_SUCCESS);
  Matlab::SeparateCommand separateCopy;
  ASSERT_EQ(separateType->set(Instance(&separateCopy), Instance(&separate)), STATUS_SUCCESS);
  for (const Matlab::SeparateCommand* each : {&separateRead, &separateCopy}) {
    EXPECT_EQ(each->modelPath, separate.modelPath);
    EXPECT_EQ(each->preCompileCmd, separate.preCompileCmd);
    EXPECT_EQ(each->postCompileCmd, separate.postCompileCmd);
  }
  // Neither kind takes the other's fields.
  EXPECT_EQ(type->set(Instance(&copy), Instance(&separate)), STATUS_FAILURE);
}

TEST(MatlabCommands, ADescriptorRegisteredFirstUnderTheNameIsAdoptedUnchanged) {
  // Run in a fresh process (re-executed), so that neither class has described itself yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool adopted = Descriptors::get("Matlab::SingleCommand") == nullptr;
        Descriptor* foreign = new Descriptor("Matlab::SingleCommand", Vorn::ProcessingItem::getClassDescriptor());
        adopted = adopted && Matlab::SingleCommand::getClassDescriptor() == foreign &&
                  foreign->getFields().getCount() == 0 && Matlab::SingleCommand::getClassDescriptor() == foreign;
        std::_Exit(adopted ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
