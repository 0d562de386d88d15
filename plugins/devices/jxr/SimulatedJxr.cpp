#include "plugins/devices/jxr/SimulatedJxr.h"

#include <algorithm>

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/PluginInterface.h"
#include "platform/base/PlatformLog.h"

namespace JXR {

namespace {

const char* const kCallNames[] = {"open", "update", "close"};
const U8 kCallArguments[] = {0, 0, 0};

bool contains(const List<U32>& list, U32 value) {
  for (Integer i = 0; i < list.getCount(); ++i) {
    if (list[i] == value) return true;
  }
  return false;
}

}  // namespace

// ---- the EBC board ----

Ebc::~Ebc() = default;

const Descriptor* Ebc::getDescriptor() const { return getClassDescriptor(); }

Status Ebc::update() {
  applied = relays;
  return STATUS_SUCCESS;
}

const Descriptor* Ebc::getClassDescriptor() {
  return ClassDescriptor<Ebc>::get("JXR::Ebc", &Vorn::Board::getClassDescriptor, [](Descriptor& d) {
    d.addField("id", VORN_FIELD_PLACE(Ebc, id));
    d.addField("relays", VORN_FIELD_PLACE(Ebc, relays))->transient = 1;
    d.addField("max_relay", VORN_FIELD_PLACE(Ebc, max_relay));
    d.addField("applied", VORN_FIELD_PLACE(Ebc, applied))->transient = 1;
  });
}

// ---- the driver ----

SimulatedDriver::SimulatedDriver()
    : status(0), relayCount(kDefaultRelayCount), opened(0), updates(0), callCount(0), mLog(kCallNames, kCallArguments) {}

// The boards go before the links to them, which they empty.
SimulatedDriver::~SimulatedDriver() { mBoards.clear(); }

const Descriptor* SimulatedDriver::getDescriptor() const { return getClassDescriptor(); }

Status SimulatedDriver::open() {
  note(OPEN);
  if (opened > 0) {
    ++opened;
    return STATUS_SUCCESS;
  }
  if (ids.isEmpty()) {
    status = 0;
    logError("JXR driver: no node id to connect");
    return STATUS_FAILURE;
  }
  for (Integer i = 0; i < ids.getCount(); ++i) {
    for (Integer j = 0; j < i; ++j) {
      if (ids[i] == ids[j]) {
        status = 1;
        VornPlatform::logFormatted(logError, "JXR driver: node id %u is listed twice", ids[i]);
        return STATUS_FAILURE;
      }
    }
  }
  status = 0;
  for (Integer i = 0; i < ids.getCount(); ++i) {
    if (contains(unreachable, ids[i])) {
      status = 3;
      VornPlatform::logFormatted(logWarning, "JXR driver: EBC %u failed to connect", ids[i]);
      continue;
    }
    std::unique_ptr<Ebc> board(new Ebc());
    board->id = static_cast<I32>(ids[i]);
    board->relays.setCount(static_cast<int>(relayCount));
    devices.pushBackItem(Link<Vorn::Board>(board.get()));
    mBoards.push_back(std::move(board));
  }
  opened = 1;
  return STATUS_SUCCESS;
}

Status SimulatedDriver::update() {
  note(UPDATE);
  ++updates;
  for (const std::unique_ptr<Ebc>& board : mBoards) (void)board->update();
  return STATUS_SUCCESS;
}

void SimulatedDriver::disconnect() {
  devices = Boards();
  mBoards.clear();
  ids.clear();
}

Status SimulatedDriver::close() {
  note(CLOSE);
  // A close with nothing open (its block failed before its open) ends the run all the same.
  if (opened > 0) --opened;
  if (opened == 0) disconnect();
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
      "JXR::SimulatedDriver", &Vorn::Driver::getClassDescriptor, [](Descriptor& d) {
        d.addField("status", VORN_FIELD_PLACE(SimulatedDriver, status));
        d.addField("ids", VORN_FIELD_PLACE(SimulatedDriver, ids));
        d.addField("devices", VORN_FIELD_PLACE(SimulatedDriver, devices))->transient = 1;
        d.addField("relayCount", VORN_FIELD_PLACE(SimulatedDriver, relayCount));
        d.addField("unreachable", VORN_FIELD_PLACE(SimulatedDriver, unreachable));
        d.addField("opened", VORN_FIELD_PLACE(SimulatedDriver, opened))->transient = 1;
        d.addField("updates", VORN_FIELD_PLACE(SimulatedDriver, updates))->transient = 1;
        Field* const log = d.addField("calls", VORN_FIELD_PLACE(SimulatedDriver, calls));
        log->setCustomGetter(&SimulatedDriver::getCalls);
        log->setCustomSetter(&SimulatedDriver::refuseText);
        log->transient = 1;
        Field* const count = d.addField("callCount", VORN_FIELD_PLACE(SimulatedDriver, callCount));
        count->setCustomSetter(&SimulatedDriver::refuseCount);
        count->transient = 1;
      });
}

}  // namespace JXR

// The plug-in's exports: one service, made on request.
extern "C" {

ApiStatus initialize(Plugin*) {
  JXR::Ebc::getClassDescriptor();
  JXR::SimulatedDriver::getClassDescriptor();
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus getServicesInfos(Plugin* plugin) {
  plugin->setVersion("1.0");
  ServiceInfo info{String("JXR")};
  info.category = "Drivers";
  info.description = "simulated JXR network: one EBC board per node id, its relay bytes applied at update";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus createInstance(const String& name, Service** service) {
  *service = name == "JXR" ? new JXR::SimulatedDriver() : nullptr;
  return ApiStatus(*service != nullptr ? STATUS_SUCCESS : STATUS_FAILURE);
}

}  // extern "C"
