// What the infrastructure registers at load: every class of its list, under its own name, in
// the list's order, and the global root's record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/StartupRegistration.h"
#include "platform/base/Globals.h"

namespace {

// The whole order of the infrastructure's classes, those built later included.
const std::vector<std::string> kOrder = {
    "NodeSession", "NodeSessions", "SignalBlock", "SignalBlocks", "MasterRoot", "SessionRoot", "StandaloneRoot",
    "Service", "ServiceInfo", "Plugin", "Services", "ServiceLauncherSettings", "Simulation", "Result", "Analysis",
    "Run", "Runs", "ParameterDefinition", "Parameter", "ParameterGroup", "Parameters", "Variable", "Variables",
    "Vorn::ProcessingItem", "Vorn::SynchronousProcessingItem", "Vorn::QueueProcessor",
    "Vorn::DeferredQueueProcessor", "Vorn::Board", "Vorn::Driver", "Vorn::Protocol", "Order", "Vorn::MainExecution", "UserInterface", "Control",
    "CompositeControl", "ListControl", "TextControl", "HiddenTextControl", "LabelControl", "CommandControl",
    "ObjectValueControl", "Category", "Categories", "Parametrizable", "ArrayControl", "CheckControl",
    "DescriptorLink", "IndexesControl", "Measurement", "EmptyMeasurement", "MeasurementControl",
    "MeasurementsUpdator", "Preset", "Presets", "ISolver", "Vorn::DataAcquisition::AcquisitionCommand",
    "Vorn::AcquisitionSource", "AcquisitionSources", "Vorn::Acquisition", "Vorn::AcquisitionSink",
    "Vorn::DataAcquisition::Connection", "Vorn::DataAcquisition::Transmitter", "ChildApplication::Server",
    "ChildApplication::Client", "V1::Parameter"};

TEST(StartupRegistrationTest, EveryListedClassIsRegisteredUnderItsNameAtLoad) {
  const auto classes = InfrastructureStartup::getRegisteredClasses();
  ASSERT_FALSE(classes.empty());
  for (const auto& each : classes) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(each.registered);
    const Descriptor* const descriptor = each.describe();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(Descriptors::get(each.name), descriptor);
    EXPECT_EQ(std::string(descriptor->getClassName().get()), each.name);
  }
}

TEST(StartupRegistrationTest, TheListKeepsTheInfrastructuresOrder) {
  size_t next = 0;
  for (const auto& each : InfrastructureStartup::getRegisteredClasses()) {
    size_t at = next;
    while (at < kOrder.size() && kOrder[at] != each.name) ++at;
    ASSERT_LT(at, kOrder.size()) << each.name << " is out of its place (or listed twice)";
    next = at + 1;
  }
}

TEST(StartupRegistrationTest, TheGlobalRootsRecordExistsBeforeMainWithoutARoot) {
  EXPECT_NE(Globals::getInstance()->get("GlobalRoot"), nullptr);
  EXPECT_EQ(BaseGlobalRoot::getGlobalData()->mHandle.load(), nullptr);
  // The shared debugger's instance (and its connection attempts) waits for its first call.
  EXPECT_EQ(Globals::getInstance()->get("InternalSharedDebugger"), nullptr);
}

}  // namespace
