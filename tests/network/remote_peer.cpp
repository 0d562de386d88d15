// The server process of the remote-pointer tests: serves a root of objects with two gauges,
// "root/a" (count 7, level 2.5, list 1 2 3, other linking "root/b") and "root/b", and two
// tallies "root/t1" and "root/t2", over the versions 1 to MAX_VERSION on PORT (0: a free one).
// With "shm" it also serves shared-memory sessions and holds "root/stall", whose method "hold"
// sleeps the given milliseconds. Prints "port <n>" once it accepts clients, then serves until
// killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "network/shm/SharedMemoryServer.h"
#include "os/vorn_fpu.h"
#include "platform/base/Thread.h"
#include "tests/network/http_test_root.h"
#include "tests/network/served_root.h"

namespace {

// Counts what is written into "value" (pushed values arrive on the stream's thread) and whether
// each came after a smaller one; "tally" reads the counts, "echo" answers its text.
class Tally : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Tally>::get("RemoteTest::Tally", &Object::getClassDescriptor, [](Descriptor& d) {
      if (Field* field = d.addField("value", VORN_FIELD_PLACE(Tally, value))) field->setCustomSetter<F64, Tally>(&Tally::setValue);
      MethodBuilder tally;
      tally.create(&Tally::tally);
      d.addMethod("tally", tally);
      MethodBuilder echo;
      echo.create(&Tally::echo);
      d.addMethod("echo", echo);
    });
  }

  Status setValue(const F64& next) {
    std::lock_guard<std::mutex> hold(mLock);
    if (received > 0 && next <= value) ++disorder;
    value = next;
    ++received;
    sum += next;
    return STATUS_SUCCESS;
  }
  Status tally(I32* count, F64* total, I32* outOfOrder) {
    std::lock_guard<std::mutex> hold(mLock);
    *count = received;
    *total = sum;
    *outOfOrder = disorder;
    return STATUS_SUCCESS;
  }
  Status echo(String text, String* answer) {
    *answer = text;
    return STATUS_SUCCESS;
  }

  F64 value = 0;

 private:
  std::mutex mLock;
  I32 received = 0;
  F64 sum = 0;
  I32 disorder = 0;
};

// A method that keeps the root's deferred thread busy, for callers that must wait on it.
class Stall : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Stall>::get("PeerTest::Stall", &Object::getClassDescriptor, [](Descriptor& d) {
      MethodBuilder builder;
      builder.create(&Stall::hold);
      d.addMethod("hold", builder);
    });
  }
  Status hold(I32 milliseconds, I32* held) {
    Thread::sleep(milliseconds);
    *held = milliseconds;
    return STATUS_SUCCESS;
  }
};

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  const bool sharedMemory = argc == 4 && std::strcmp(argv[3], "shm") == 0;
  if (argc != 3 && !sharedMemory) {
    std::fprintf(stderr, "usage: remote_peer MAX_VERSION PORT [shm]\n");
    return 2;
  }
  VornTest::TestRoot root([](const String& name) -> Objects* { return new VornTest::ServedRoot(name); }, std::atoi(argv[1]), std::atoi(argv[2]));
  if (root.manager == nullptr || !root.server->isInitialized()) {
    std::fprintf(stderr, "remote_peer: the server did not start\n");
    return 1;
  }
  VornTest::Gauge* a = root.addGauge("a");
  VornTest::Gauge* b = root.addGauge("b");
  a->count = 7;
  a->level = 2.5;
  for (I32 item : {1, 2, 3}) a->list.pushBackItem(item);
  a->other = b;
  root.root->createChildObject<Tally>(Name("t1"));
  root.root->createChildObject<Tally>(Name("t2"));
  Vorn::SharedPtr<SharedMemoryServer> sessions;
  if (sharedMemory) {
    root.root->createChildObject<Stall>(Name("stall"));
    sessions = new SharedMemoryServer();
    sessions->initialize(root.root, &root.delegates, Link<PushConnectionsManager>(root.manager));
  }
  std::printf("port %d\n", root.port());
  std::fflush(stdout);
  for (;;) pause();
}
