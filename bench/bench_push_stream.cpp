// Push streams: F64 values decoded from a memory stream into a field through a ConnectionDirect
// (frames of 1000 values, the reader's lookup of the connection per frame), beside a plain loop
// that reads the same bytes with the same Reader into a variable. Values per second in both.
#include <benchmark/benchmark.h>

#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/pointers/PushStream.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/BinaryStream.h"

namespace {

// Times the path from serialized bytes to a reflected field against bare decoding of the same
// layout. writeFrames fills a memory stream once, before the clock runs, and both benchmarks then
// rewind it and decode all of it on every iteration. Target supplies the destination: the
// connection is opened by the path and the field name "level", so the name registered in the
// descriptor and the one given to openConnection must match.
class Target : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Target>::get("BenchPush::Target", &Object::getClassDescriptor,
                                        [](Descriptor& d) { d.addField("level", VORN_FIELD_PLACE(Target, level)); });
  }
  F64 level = 0;
};

constexpr Natural kFrames = 100;
constexpr Natural kValuesPerFrame = 1000;

// kFrames frames of kValuesPerFrame values each.
void writeFrames(MemoryStream& stream, Natural id) {
  Writer writer(&stream);
  // Only the first frame names the connection by id; the other 99 carry PREVIOUS_CONNECTION, so
  // the frames make sense only when read in order from the start.
  for (Natural f = 0; f < kFrames; ++f) {
    (void)writer.writeItem(f == 0 ? id : PushConnectionsManager::PREVIOUS_CONNECTION);
    (void)writer.writeItem(kValuesPerFrame);
    for (Natural i = 0; i < kValuesPerFrame; ++i) (void)writer.writeItem(static_cast<F64>(i));
  }
}

void BM_PushedValuesIntoConnectionDirect(benchmark::State& state) {
  Objects root(String("root"));
  PushConnectionsManager* manager = PushConnectionsManager::create(&root);
  Target* target = root.createChildObject<Target>(Name("target"));
  ObjectPtr pointer;
  Natural id = 0;
  (void)manager->openConnection(Name("root/target"), String("level"), Link<Descriptor>(DescriptorHelper<F64>::getDescriptor()),
                          &pointer, &id);
  MemoryStream stream;
  writeFrames(stream, id);
  for (auto _ : state) {
    // Each pass builds new readers and begins at the frame with the explicit id, so it needs
    // nothing remembered from the pass before.
    stream.seek(0);
    Reader reader(&stream);
    PushStreamReader frames(manager);
    // Any result but END marks the run as an error, so a stream that stopped early does not pass
    // for a fast one.
    if (frames.readFrames(reader) != PushStreamReader::Result::END) state.SkipWithError("stream refused");
    benchmark::DoNotOptimize(target->level);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kValuesPerFrame);
  // The pointer lets go of the connection before the connection is deleted; the manager that lists
  // it and the target follow, while root is still alive.
  pointer = ObjectPtr();
  root.deleteObject(const_cast<Object*>(static_cast<const Object*>(manager->mConnections.getValueAt(0).get())));
  root.deleteObject(manager);
  root.deleteObject(target);
}
BENCHMARK(BM_PushedValuesIntoConnectionDirect);

void BM_PlainLoopOverTheSameBytes(benchmark::State& state) {
  MemoryStream stream;
  // No manager exists here: the id 1 is decoded and dropped, and serves to give the stream the
  // same layout.
  writeFrames(stream, 1);
  F64 level = 0;
  for (auto _ : state) {
    stream.seek(0);
    Reader reader(&stream);
    Natural id = 0, count = 0;
    for (Natural f = 0; f < kFrames; ++f) {
      (void)reader.readItem(id);
      (void)reader.readItem(count);
      for (Natural i = 0; i < count; ++i) (void)reader.readItem(level);
    }
    benchmark::DoNotOptimize(level);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kValuesPerFrame);
}
BENCHMARK(BM_PlainLoopOverTheSameBytes);

}  // namespace
