#include "plugins/devices/battsim/SimulatedBattSim.h"

#include <algorithm>

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/PluginInterface.h"
#include "platform/base/PlatformLog.h"

namespace Pickering {

namespace {

const char* const kCallNames[] = {"openBoard", "close"};
const U8 kCallArguments[] = {2, 0};

template <class T>
void copyChannels(List<T>& to, const List<T>& from) {
  const Integer n = std::min({to.getCount(), from.getCount(), kChannels});
  for (Integer i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

// ---- the board ----

SimulatedBoard::SimulatedBoard(I32 bus, I32 slot)
    : in_voltage(kChannels, 0.0),
      in_current(kChannels, 0.0),
      in_enable(kChannels, 0.0),
      interlockStatus(false),
      boardError(0),
      channelError(kChannels, 0u),
      busid(bus),
      slotid(slot),
      updates(0),
      applied_voltage(kChannels, 0.0),
      applied_current(kChannels, 0.0),
      applied_enable(kChannels, 0.0) {}

SimulatedBoard::~SimulatedBoard() = default;

const Descriptor* SimulatedBoard::getDescriptor() const { return getClassDescriptor(); }

Status SimulatedBoard::update() {
  copyChannels(applied_voltage, in_voltage);
  copyChannels(applied_current, in_current);
  copyChannels(applied_enable, in_enable);
  ++updates;
  return STATUS_SUCCESS;
}

const Descriptor* SimulatedBoard::getClassDescriptor() {
  return ClassDescriptor<SimulatedBoard>::get(
      "Pickering::SimulatedBoard", &Vorn::Board::getClassDescriptor, [](Descriptor& d) {
        d.addField("in_voltage", VORN_FIELD_PLACE(SimulatedBoard, in_voltage));
        d.addField("in_current", VORN_FIELD_PLACE(SimulatedBoard, in_current));
        d.addField("in_enable", VORN_FIELD_PLACE(SimulatedBoard, in_enable));
        d.addField("interlockStatus", VORN_FIELD_PLACE(SimulatedBoard, interlockStatus));
        d.addField("boardError", VORN_FIELD_PLACE(SimulatedBoard, boardError));
        d.addField("channelError", VORN_FIELD_PLACE(SimulatedBoard, channelError));
        d.addField("busid", VORN_FIELD_PLACE(SimulatedBoard, busid));
        d.addField("slotid", VORN_FIELD_PLACE(SimulatedBoard, slotid));
        d.addField("updates", VORN_FIELD_PLACE(SimulatedBoard, updates))->transient = 1;
        d.addField("applied_voltage", VORN_FIELD_PLACE(SimulatedBoard, applied_voltage))->transient = 1;
        d.addField("applied_current", VORN_FIELD_PLACE(SimulatedBoard, applied_current))->transient = 1;
        d.addField("applied_enable", VORN_FIELD_PLACE(SimulatedBoard, applied_enable))->transient = 1;
      });
}

// ---- the driver ----

SimulatedDriver::SimulatedDriver() : refuseBoards(false), closes(0), callCount(0), mLog(kCallNames, kCallArguments) {}

// The boards go before the links to them, which they empty.
SimulatedDriver::~SimulatedDriver() { mBoards.clear(); }

const Descriptor* SimulatedDriver::getDescriptor() const { return getClassDescriptor(); }

Vorn::Board* SimulatedDriver::openBoard(void* record) {
  const PickeringSettings* const settings = static_cast<const PickeringSettings*>(record);
  note(OPEN_BOARD, settings != nullptr ? settings->busid : 0, settings != nullptr ? settings->slotid : 0);
  if (settings == nullptr || refuseBoards) {
    logError("Pickering driver: no board to open");
    return nullptr;
  }
  for (const std::unique_ptr<SimulatedBoard>& board : mBoards) {
    if (board->busid == settings->busid && board->slotid == settings->slotid) return board.get();
  }
  mBoards.push_back(std::make_unique<SimulatedBoard>(settings->busid, settings->slotid));
  boards.pushBackItem(Link<Vorn::Board>(mBoards.back().get()));
  return mBoards.back().get();
}

Status SimulatedDriver::close() {
  note(CLOSE);
  ++closes;
  return STATUS_SUCCESS;
}

Status SimulatedDriver::getCalls(String& text) {
  text = mLog.text();
  return STATUS_SUCCESS;
}

Status SimulatedDriver::refuseText(const String&) { return STATUS_FAILURE; }

Status SimulatedDriver::refuseCount(const U64&) { return STATUS_FAILURE; }

const Descriptor* SimulatedDriver::getClassDescriptor() {
  return ClassDescriptor<SimulatedDriver>::get(
      "Pickering::SimulatedDriver", &Vorn::Driver::getClassDescriptor, [](Descriptor& d) {
        d.addField("boards", VORN_FIELD_PLACE(SimulatedDriver, boards))->transient = 1;
        d.addField("refuseBoards", VORN_FIELD_PLACE(SimulatedDriver, refuseBoards));
        d.addField("closes", VORN_FIELD_PLACE(SimulatedDriver, closes))->transient = 1;
        Field* const log = d.addField("calls", VORN_FIELD_PLACE(SimulatedDriver, calls));
        log->setCustomGetter(&SimulatedDriver::getCalls);
        log->setCustomSetter(&SimulatedDriver::refuseText);
        log->transient = 1;
        Field* const count = d.addField("callCount", VORN_FIELD_PLACE(SimulatedDriver, callCount));
        count->setCustomSetter(&SimulatedDriver::refuseCount);
        count->transient = 1;
      });
}

}  // namespace Pickering

// The plug-in's exports: one service, made on request.
extern "C" {

ApiStatus initialize(Plugin*) {
  Pickering::SimulatedBoard::getClassDescriptor();
  Pickering::SimulatedDriver::getClassDescriptor();
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus getServicesInfos(Plugin* plugin) {
  plugin->setVersion("1.0");
  ServiceInfo info{String("Driver")};
  info.category = "Drivers";
  info.description = "simulated six-channel battery simulator: one board per bus and slot";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus createInstance(const String& name, Service** service) {
  *service = name == "Driver" ? new Pickering::SimulatedDriver() : nullptr;
  return ApiStatus(*service != nullptr ? STATUS_SUCCESS : STATUS_FAILURE);
}

}  // extern "C"
