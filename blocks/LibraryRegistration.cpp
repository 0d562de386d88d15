// The block library's registration at load, in its order. An entry that joins the library is
// registered at its place below, replacing the comment that holds its place, the way
// simulink/FrameworkRegistration.cpp registers the framework's.
#include <vector>

#include "blocks/StartupRegistration.h"
#include "blocks/rfm/RfmData.h"
#include "blocks/rfm/RfmSettings.h"
#include "blocks/simulink/SimulinkBlock.h"
#include "blocks/simulink/SimulinkHook.h"
#include "blocks/vn_connect/VnConnect.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "infrastructure/matlab/MatlabCommands.h"
#include "platform/base/Globals.h"

// 1. The Matlab command records' classes.
const bool Matlab::SeparateCommand::registrator = Matlab::SeparateCommand::getClassDescriptor() != nullptr;
const bool Matlab::SingleCommand::registrator = Matlab::SingleCommand::getClassDescriptor() != nullptr;
// 2. The VnConnect block's record for the modelling tool, which the hook hands the tool's adapter.
const SimulinkBlock simulinkBlock("VnConnect", SimulinkBlock::CreateBlockDlg(&VnConnect_sfun::createBlock));
// 3. The reflective-memory settings' and items' classes: their registrators are defined here,
// so that they run in this order (the items' own types wait for the block's size set-up).
const bool RFM::Settings::registrator = RFM::Settings::getClassDescriptor() != nullptr;
const bool RFM::Functor::registrator = RFM::Functor::getClassDescriptor() != nullptr;
// 4. The registries of the output and input blocks, "VnOutputList" and "VnInputList", unbound:
//    their globals are the exchange core's; the maps are made when the first block starts.

namespace BlocksStartup {
namespace {

std::vector<Registration> gRegistered;

void noteClass(const char* name, const Descriptor* (*describe)(), bool done) {
  Registration entry{name, Registration::Kind::ReflectedClass, describe};
  entry.registered = done;
  gRegistered.push_back(entry);
}

// A global set up with its name and no map: nothing is kept under the name yet.
void noteUnbound(const char* name) {
  Registration entry{name, Registration::Kind::NamedGlobal};
  entry.registered = Globals::getInstance()->get(name) == nullptr;
  gRegistered.push_back(entry);
}

bool registerAtLoad() {
  noteClass("Matlab::SeparateCommand", &Matlab::SeparateCommand::getClassDescriptor,
            Matlab::SeparateCommand::registrator);
  noteClass("Matlab::SingleCommand", &Matlab::SingleCommand::getClassDescriptor, Matlab::SingleCommand::registrator);
  Registration record{simulinkBlock.getName(), Registration::Kind::StaticObject};
  record.registered = simulinkBlock.createBlockFc ? true : false;
  gRegistered.push_back(record);
  noteClass("RFM::Settings", &RFM::Settings::getClassDescriptor, RFM::Settings::registrator);
  noteClass("RFM::Functor", &RFM::Functor::getClassDescriptor, RFM::Functor::registrator);
  Vorn::ModelBlocks::outputListGlobal();
  noteUnbound(Vorn::ModelBlocks::kOutputListName);
  Vorn::ModelBlocks::inputListGlobal();
  noteUnbound(Vorn::ModelBlocks::kInputListName);
  return true;
}

const bool gRegisteredAtLoad = registerAtLoad();

}  // namespace

std::span<const Registration> getLibraryRegistrations() { return gRegistered; }

}  // namespace BlocksStartup

extern "C" void mexFunction(int resultCount, double** results, int argumentCount, const double** arguments) {
  (void)SimulinkHook::get().runMexFunction(resultCount, results, argumentCount, arguments, &simulinkBlock);
}
