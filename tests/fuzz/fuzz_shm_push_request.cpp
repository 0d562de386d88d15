// Fuzz target: a shared-memory session in push mode. The input is the byte stream of the request
// ring after the switch to push mode (its count byte first): push frames for three open push
// connections (ids 1 to 3: an I32 through a setter that refuses negative values, an F64 stored
// directly, a String stored directly) and any other id, until the bytes run out or a frame is
// refused and the session would end.
#include <cstddef>
#include <cstdint>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "network/shm/SharedMemoryRequestParser.h"
#include "network/shm/SharedMemoryServer.h"
#include "platform/base/PlatformLog.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

class Target : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Target>::get("ShmPushFuzz::Target", &Object::getClassDescriptor, [](Descriptor& d) {
      if (Field* field = d.addField("limit", VORN_FIELD_PLACE(Target, limit))) {
        field->setCustomSetter<I32, Target>(&Target::setLimit);
      }
      d.addField("level", VORN_FIELD_PLACE(Target, level));
      d.addField("label", VORN_FIELD_PLACE(Target, label));
    });
  }
  Status setLimit(const I32& value) {
    if (value < 0) return STATUS_FAILURE;
    limit = value;
    return STATUS_SUCCESS;
  }
  I32 limit = 0;
  F64 level = 0;
  String label;
};

struct Setup {
  Setup() : root(String("root")) {
    manager = PushConnectionsManager::create(&root);
    root.createChildObject<Target>(Name("target"));
    open("limit", DescriptorHelper<I32>::getDescriptor());
    open("level", DescriptorHelper<F64>::getDescriptor());
    open("label", DescriptorHelper<String>::getDescriptor());
    server = new SharedMemoryServer();
    server->initialize(nullptr, nullptr, Link<PushConnectionsManager>(manager));
  }
  void open(const char* field, const Descriptor* type) {
    ObjectPtr pointer;
    Natural id = 0;
    (void)manager->openConnection(Name("root/target"), String(field), Link<Descriptor>(type), &pointer, &id);
  }
  Objects root;
  PushConnectionsManager* manager;
  Vorn::SharedPtr<SharedMemoryServer> server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    return new Setup();
  }();
  if (size > 1 << 20) return 0;
  MemoryStream input(data, static_cast<int>(size));
  Reader reader(&input);
  (void)SharedMemoryPushRequestParser::execute(setup->server, PacketFlags::SWITCH_PUSH, &reader, nullptr);
  return 0;
}
