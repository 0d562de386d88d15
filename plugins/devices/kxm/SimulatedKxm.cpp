#include "plugins/devices/kxm/SimulatedKxm.h"

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/PluginInterface.h"

namespace KXM {

namespace {

const char* const kCallNames[] = {"initialize", "start"};
const U8 kCallArguments[] = {0, 0};

template <Kind K>
const Descriptor* typeOf() {
  return DescriptorHelper<Native<K>>::getDescriptor();
}

Integer offsetIn(const void* outer, const void* member) {
  return static_cast<Integer>(static_cast<const char*>(member) - static_cast<const char*>(outer));
}

// The fields of one table, named by their suffixes without the '/', at their places in a group.
template <const FieldSpec* Table, class Tuple, size_t... J>
void describeTable(Descriptor& d, const Group& sample, const Tuple& values, std::index_sequence<J...>) {
  (d.addTypedField(Table[J].suffix + 1, &typeOf<Table[J].kind>, offsetIn(&sample, &std::get<J>(values))), ...);
}

}  // namespace

const Descriptor* Group::getClassDescriptor() {
  return ClassDescriptor<Group>::get("KXM::Group", nullptr, [](Descriptor& d) {
    static const Group sample;
    describeTable<kTransmit>(d, sample, sample.transmit, std::make_index_sequence<kTransmitCount>());
    describeTable<kReceive>(d, sample, sample.receive, std::make_index_sequence<kReceiveCount>());
  });
}

const Descriptor* Settings::getClassDescriptor() {
  return ClassDescriptor<Settings>::get("KXM::Settings", nullptr, [](Descriptor& d) {
    d.addField("pTableIdx", VORN_FIELD_PLACE(Settings, pTableIdx));
    static const Settings sample;
    for (int i = 0; i < 8; ++i) {
      d.addTypedField(String::format("pModId%0", i + 1), &DescriptorHelper<U8>::getDescriptor,
                      offsetIn(&sample, &sample.pModId[i]));
    }
    d.addField("hwidx", VORN_FIELD_PLACE(Settings, hwidx));
    d.addField("USR_o_Quit", VORN_FIELD_PLACE(Settings, USR_o_Quit));
  });
}

const Descriptor* Configuration::getClassDescriptor() {
  return ClassDescriptor<Configuration>::get("KXM::Configuration", &Settings::getClassDescriptor, [](Descriptor& d) {
    static const Configuration sample;
    for (int n = 0; n < kGroups; ++n) {
      d.addTypedField(String::format("kxm_od%0", n + 1), &Group::getClassDescriptor,
                      offsetIn(&sample, &sample.kxm_od[n]));
    }
  });
}

SimulatedProtocol::SimulatedProtocol() : starts(0), callCount(0), mLog(kCallNames, kCallArguments) {}

SimulatedProtocol::~SimulatedProtocol() = default;

const Descriptor* SimulatedProtocol::getDescriptor() const { return getClassDescriptor(); }

Status SimulatedProtocol::initialize() {
  note(INITIALIZE);
  return STATUS_SUCCESS;
}

Status SimulatedProtocol::start() {
  note(START);
  started = kxm;
  ++starts;
  return STATUS_SUCCESS;
}

Status SimulatedProtocol::getCalls(String& text) {
  text = mLog.text();
  return STATUS_SUCCESS;
}

Status SimulatedProtocol::refuseText(const String&) { return STATUS_FAILURE; }

Status SimulatedProtocol::refuseCount(const U64&) { return STATUS_FAILURE; }

const Descriptor* SimulatedProtocol::getClassDescriptor() {
  return ClassDescriptor<SimulatedProtocol>::get(
      "KXM::SimulatedProtocol", &Vorn::Protocol::getClassDescriptor, [](Descriptor& d) {
        d.addField("kxm", VORN_FIELD_PLACE(SimulatedProtocol, kxm))->transient = 1;
        d.addField("started", VORN_FIELD_PLACE(SimulatedProtocol, started))->transient = 1;
        d.addField("starts", VORN_FIELD_PLACE(SimulatedProtocol, starts))->transient = 1;
        Field* const log = d.addField("calls", VORN_FIELD_PLACE(SimulatedProtocol, calls));
        log->setCustomGetter(&SimulatedProtocol::getCalls);
        log->setCustomSetter(&SimulatedProtocol::refuseText);
        log->transient = 1;
        Field* const count = d.addField("callCount", VORN_FIELD_PLACE(SimulatedProtocol, callCount));
        count->setCustomSetter(&SimulatedProtocol::refuseCount);
        count->transient = 1;
      });
}

}  // namespace KXM

// The plug-in's exports: one service, made on request.
extern "C" {

ApiStatus initialize(Plugin*) {
  KXM::Group::getClassDescriptor();
  KXM::Settings::getClassDescriptor();
  KXM::Configuration::getClassDescriptor();
  KXM::SimulatedProtocol::getClassDescriptor();
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus getServicesInfos(Plugin* plugin) {
  plugin->setVersion("1.0");
  ServiceInfo info{String("Protocol")};
  info.category = "Protocols";
  info.description = "simulated KXM protocol: the block's fields, with no device behind them";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus createInstance(const String& name, Service** service) {
  *service = name == "Protocol" ? new KXM::SimulatedProtocol() : nullptr;
  return ApiStatus(*service != nullptr ? STATUS_SUCCESS : STATUS_FAILURE);
}

}  // extern "C"
