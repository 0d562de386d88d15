// The device blocks' test plug-in. One source, two modules: libMODBUS.so declares the service
// "Modbus", libIEC104.so the service "IEC_104" (DEVICE_SERVICE names it). Making either service
// registers the device classes, as a real device plug-in does:
//   FakeDevice : AsyncBlock   fields "inputs", "outputs", "width" (-1: left to the model) and
//                             "gain"; initialize declares that many double ports of that width,
//                             update writes gain x input (the input port of the same index, the
//                             last one when there are fewer) to every output element; it counts
//                             every call in reflected fields ("initializeCount", "startCount",
//                             "updateCount", "stopCount") and logs from the source "FakeDevice"
//                             when it starts, stops and is deleted.
//   NotADevice : Object       a class a configuration file may name that is no device.
// It links no framework library: the framework comes from the test program, which exports it.
#include <algorithm>

#include "blocks/async_device/AsyncBlock.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Plugin.h"
#include "platform/base/Log.h"

namespace {

const Log::Source kSource("FakeDevice");

class FakeDevice : public AsyncBlock {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  ~FakeDevice() override {
    Log::info(kSource, "FakeDevice %0 deleted after %1 initialize, %2 start, %3 update, %4 stop", getName().getFullName(),
              initializeCount, startCount, updateCount, stopCount);
  }

  void initialize(Simulink* simulink) override {
    ++initializeCount;
    simulink->setInputPortCount(inputs);
    for (Integer port = 0; port < inputs; ++port) {
      if (width < 0) {
        simulink->setInputPortWidth(port);
      } else {
        simulink->setInputPortWidth(port, width);
      }
    }
    simulink->setOutputPortCount(outputs);
    for (Integer port = 0; port < outputs; ++port) {
      if (width < 0) {
        simulink->setOutputPortWidth(port);
      } else {
        simulink->setOutputPortWidth(port, width);
      }
    }
  }
  void start() override {
    ++startCount;
    Log::info(kSource, "FakeDevice %0 started", getName().getFullName());
  }
  void stop() override {
    ++stopCount;
    Log::info(kSource, "FakeDevice %0 stopped after %1 update", getName().getFullName(), updateCount);
  }
  void update(Simulink* simulink) override {
    ++updateCount;
    for (Integer port = 0; port < outputs; ++port) {
      F64* const out = simulink->getOutputPort(port);
      const Integer count = simulink->getOutputPortWidth(port);
      const F64* const in = inputs > 0 ? simulink->getInputPort(std::min(port, inputs - 1)) : nullptr;
      const Integer inCount = inputs > 0 ? simulink->getInputPortWidth(std::min(port, inputs - 1)) : 0;
      for (Integer i = 0; i < count; ++i) out[i] = in != nullptr && i < inCount ? gain * in[i] : gain;
    }
  }

  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<FakeDevice>::get("FakeDevice", &AsyncBlock::getClassDescriptor, [](Descriptor& d) {
      d.addField("inputs", VORN_FIELD_PLACE(FakeDevice, inputs));
      d.addField("outputs", VORN_FIELD_PLACE(FakeDevice, outputs));
      d.addField("width", VORN_FIELD_PLACE(FakeDevice, width));
      d.addField("gain", VORN_FIELD_PLACE(FakeDevice, gain));
      d.addField("initializeCount", VORN_FIELD_PLACE(FakeDevice, initializeCount));
      d.addField("startCount", VORN_FIELD_PLACE(FakeDevice, startCount));
      d.addField("updateCount", VORN_FIELD_PLACE(FakeDevice, updateCount));
      d.addField("stopCount", VORN_FIELD_PLACE(FakeDevice, stopCount));
    });
  }

  I32 inputs = 0;
  I32 outputs = 0;
  I32 width = 1;
  F64 gain = 1.0;
  I32 initializeCount = 0;
  I32 startCount = 0;
  I32 updateCount = 0;
  I32 stopCount = 0;
};

class NotADevice : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<NotADevice>::get("NotADevice", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("inputs", VORN_FIELD_PLACE(NotADevice, inputs));
    });
  }
  I32 inputs = 0;
};

// The service itself does nothing: the block only needs it to be there.
class DeviceService : public Service {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Status initialize() override { return STATUS_SUCCESS; }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<DeviceService>::get("DeviceService", &Service::getClassDescriptor, [](Descriptor&) {});
  }
};

}  // namespace

extern "C" {

ApiStatus initialize(Plugin*) { return ApiStatus(STATUS_SUCCESS); }

ApiStatus getServicesInfos(Plugin* plugin) {
  ServiceInfo info{String(DEVICE_SERVICE)};
  info.category = "Devices";
  info.description = "a fake device for the device blocks' tests";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus createInstance(const String& name, Service** service) {
  if (!(name == DEVICE_SERVICE)) return ApiStatus(STATUS_FAILURE);
  if (FakeDevice::getClassDescriptor() == nullptr || NotADevice::getClassDescriptor() == nullptr) {
    return ApiStatus(STATUS_FAILURE);
  }
  *service = new DeviceService();
  return ApiStatus(STATUS_SUCCESS);
}
}
