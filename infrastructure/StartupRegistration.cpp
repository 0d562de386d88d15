// The one list of what the infrastructure registers at load, in its order. A class that joins
// the infrastructure is added at its place below (its header included above), replacing the
// comment that holds its place; a process-wide record is made where its step says.
//
// This unit is the first source of the infrastructure library, so at load it runs before the
// other infrastructure units' own registrations.
#include "infrastructure/StartupRegistration.h"

#include <vector>

#include "infrastructure/AcquisitionSources.h"
#include "infrastructure/ChildApplication.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/MasterRoot.h"
#include "infrastructure/NodeSessions.h"
#include "infrastructure/SessionRoot.h"
#include "infrastructure/SignalBlocks.h"
#include "infrastructure/acquisition/Acquisition.h"
#include "infrastructure/debugger/SharedDebugger.h"
#include "infrastructure/acquisition/AcquisitionCommand.h"
#include "infrastructure/acquisition/AcquisitionSource.h"
#include "infrastructure/acquisition/Connection.h"
#include "infrastructure/controls/Categories.h"
#include "infrastructure/controls/CommandControl.h"
#include "infrastructure/controls/Control.h"
#include "infrastructure/controls/DescriptorLink.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/Measurements.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/controls/ValueControls.h"
#include "infrastructure/obsolete/Parameter_V1.h"
#include "infrastructure/parameter_model/Order.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/parameter_model/Variable.h"
#include "infrastructure/processing/Board.h"
#include "infrastructure/processing/DeferredQueueProcessor.h"
#include "infrastructure/processing/ISolver.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "infrastructure/processing/QueueProcessor.h"
#include "infrastructure/services/Driver.h"
#include "infrastructure/services/MainExecution.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Protocol.h"
#include "infrastructure/services/Service.h"
#include "infrastructure/services/ServiceInfo.h"
#include "infrastructure/services/ServiceLauncher.h"
#include "infrastructure/services/Services.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"
#include "infrastructure/simulation/Run.h"
#include "infrastructure/simulation/Simulation.h"

namespace InfrastructureStartup {
namespace {

// Step 2: the infrastructure's own classes.
const RegisteredClass kCoreClasses[] = {
    {"NodeSession", &NodeSession::getClassDescriptor},
    {"NodeSessions", &NodeSessions::getClassDescriptor},
    {"SignalBlock", &SignalBlock::getClassDescriptor},
    {"SignalBlocks", &SignalBlocks::getClassDescriptor},
    {"MasterRoot", &MasterRoot::getClassDescriptor},
    {"SessionRoot", &SessionRoot::getClassDescriptor},
    {"StandaloneRoot", &StandaloneRoot::getClassDescriptor},
    {"Service", &Service::getClassDescriptor},
    {"ServiceInfo", &ServiceInfo::getClassDescriptor},
    {"Plugin", &Plugin::getClassDescriptor},
    {"Services", &Services::getClassDescriptor},
    {"ServiceLauncherSettings", &ServiceLauncherSettings::getClassDescriptor},
    {"Simulation", &Simulation::getClassDescriptor},
    {"Result", &Result::getClassDescriptor},
    {"Analysis", &Analysis::getClassDescriptor},
    {"Run", &Run::getClassDescriptor},
    {"Runs", &Runs::getClassDescriptor},
    {"ParameterDefinition", &ParameterDefinition::getClassDescriptor},
    {"Parameter", &Parameter::getClassDescriptor},
    {"ParameterGroup", &ParameterGroup::getClassDescriptor},
    {"Parameters", &Parameters::getClassDescriptor},
    {"Variable", &Variable::getClassDescriptor},
    {"Variables", &Variables::getClassDescriptor},
    {"Vorn::ProcessingItem", &Vorn::ProcessingItem::getClassDescriptor},
    {"Vorn::SynchronousProcessingItem", &Vorn::SynchronousProcessingItem::getClassDescriptor},
    {"Vorn::QueueProcessor", &Vorn::QueueProcessor::getClassDescriptor},
    {"Vorn::DeferredQueueProcessor", &Vorn::DeferredQueueProcessor::getClassDescriptor},
    {"Vorn::Board", &Vorn::Board::getClassDescriptor},
    {"Vorn::Driver", &Vorn::Driver::getClassDescriptor},
    {"Vorn::Protocol", &Vorn::Protocol::getClassDescriptor},
    {"Order", &Order::getClassDescriptor},
    {"Vorn::MainExecution", &Vorn::MainExecution::getClassDescriptor},
    {"UserInterface", &UserInterface::getClassDescriptor},
    {"Control", &Control::getClassDescriptor},
    {"CompositeControl", &CompositeControl::getClassDescriptor},
    {"ListControl", &ListControl::getClassDescriptor},
    {"TextControl", &TextControl::getClassDescriptor},
    {"HiddenTextControl", &HiddenTextControl::getClassDescriptor},
    {"LabelControl", &LabelControl::getClassDescriptor},
    {"CommandControl", &CommandControl::getClassDescriptor},
    {"ObjectValueControl", &ObjectValueControl::getClassDescriptor},
    {"Category", &Category::getClassDescriptor},
    {"Categories", &Categories::getClassDescriptor},
    {"Parametrizable", &Parametrizable::getClassDescriptor},
    {"ArrayControl", &ArrayControl::getClassDescriptor},
    {"CheckControl", &CheckControl::getClassDescriptor},
    {"DescriptorLink", &DescriptorLink::getClassDescriptor},
    {"IndexesControl", &IndexesControl::getClassDescriptor},
    {"Measurement", &Measurement::getClassDescriptor},
    {"EmptyMeasurement", &EmptyMeasurement::getClassDescriptor},
    {"MeasurementControl", &MeasurementControl::getClassDescriptor},
    {"MeasurementsUpdator", &MeasurementsUpdator::getClassDescriptor},
    {"Preset", &Preset::getClassDescriptor},
    {"Presets", &Presets::getClassDescriptor},
    {"ISolver", &ISolver::getClassDescriptor},
    {"Vorn::DataAcquisition::AcquisitionCommand", &Vorn::DataAcquisition::AcquisitionCommand::getClassDescriptor},
    {"Vorn::AcquisitionSource", &Vorn::AcquisitionSource::getClassDescriptor},
    {"AcquisitionSources", &AcquisitionSources::getClassDescriptor},
};

// Step 4: the acquisition and child-application classes.
const RegisteredClass kAcquisitionClasses[] = {
    {"Vorn::Acquisition", &Vorn::Acquisition::getClassDescriptor},
    {"Vorn::AcquisitionSink", &Vorn::AcquisitionSink::getClassDescriptor},
    {"Vorn::DataAcquisition::Connection", &Vorn::DataAcquisition::Connection::getClassDescriptor},
    {"Vorn::DataAcquisition::Transmitter", &Vorn::DataAcquisition::Transmitter::getClassDescriptor},
    {"ChildApplication::Server", &ChildApplication::Server::getClassDescriptor},
    {"ChildApplication::Client", &ChildApplication::Client::getClassDescriptor},
};

// Step 7: the first parameter version.
const RegisteredClass kParameterV1Classes[] = {
    {"V1::Parameter", &V1::Parameter::getClassDescriptor},
};

// Step 8: whether the migrate script of the first parameter version was handed to the framework.
bool gParameterV1RegistrarAdded = false;

std::vector<RegisteredClass> gRegistered;

void registerClasses(std::span<const RegisteredClass> classes) {
  for (RegisteredClass each : classes) {
    each.registered = each.describe() != nullptr;
    gRegistered.push_back(each);
  }
}

bool registerAtLoad() {
  // 1. The shared debugger's Global ("InternalSharedDebugger"), still without its instance.
  Debugger::InternalSharedDebugger::global();
  // 2.
  registerClasses(kCoreClasses);
  // 3. The map of acquisition-source creators: made empty with its own unit (nothing fills it
  // before main), its storage released at exit.
  // 4.
  registerClasses(kAcquisitionClasses);
  // 5. The map of parameter creators.
  // 6. The global root's record.
  BaseGlobalRoot::getGlobalData();
  // 7.
  registerClasses(kParameterV1Classes);
  // 8. The migration script of the first parameter version.
  gParameterV1RegistrarAdded = MigrateScripts::addRegistrar(&ParameterV1Migration::getInstance);
  return true;
}

const bool gRegisteredAtLoad = registerAtLoad();

}  // namespace

std::span<const RegisteredClass> getRegisteredClasses() { return gRegistered; }

}  // namespace InfrastructureStartup
