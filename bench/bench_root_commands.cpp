// The text commands of a root against the work they wrap, each pair in the same run:
//   "get" of a list field of 10^4 numbers as JSON (Commands::run, the copy of the field into a
//   temporary, the serializer into a 32 KiB memory stream, the stream read into the answer)
//   beside the serializer writing that list with the same JSON encoder into a memory stream;
//   a two-argument "run" (arguments read from text, the call, the status and output written)
//   beside the same call made directly with Object::call.
#include <benchmark/benchmark.h>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/commands/RootObjects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/Command.h"
#include "platform/base/Stream.h"

namespace {

class Meter : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Meter>::get("Bench::Meter", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("samples", VORN_FIELD_PLACE(Meter, samples));
      MethodBuilder builder;
      builder.create(&Meter::scale);
      d.addMethod("scale", builder);
    });
  }
  Status scale(I32 value, I32* result) {
    *result = 3 * value;
    return STATUS_SUCCESS;
  }
  List<I32> samples;
};

class BenchRoot : public RootObjects {
 public:
  BenchRoot() {
    meter = createChildObject<Meter>(Name("meter"));
    for (I32 i = 0; i < 10000; ++i) meter->samples.pushBackItem(i * 7919);
  }
  ~BenchRoot() override { deleteAllObjects(); }
  Meter* meter;
};

List<String> words(std::initializer_list<const char*> items) {
  List<String> list;
  for (const char* item : items) list.pushBackItem(String(item));
  return list;
}

void BM_GetListFieldCommand(benchmark::State& state) {
  BenchRoot root;
  const List<String> command = words({"get", "meter", "samples"});
  String answer;
  for (auto _ : state) {
    answer.clear();
    if (Commands::run(command, answer) != STATUS_SUCCESS) state.SkipWithError("get failed");
    benchmark::DoNotOptimize(answer.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * answer.getCount());
}
BENCHMARK(BM_GetListFieldCommand)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetListFieldSerializerDirect(benchmark::State& state) {
  BenchRoot root;
  const Instance list(&root.meter->samples, DescriptorHelper<List<I32>>::getDescriptor());
  Serializer serializer;
  serializer.setFormat(Serializer::Format::JSON);
  serializer.setIndentation(Serializer::Indentation::FULL);
  serializer.setNewLine(Serializer::NewLine::WINDOWS);
  serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
  int size = 0;
  for (auto _ : state) {
    MemoryStream stream(32768);
    if (serializer.save(list, &stream, nullptr) != STATUS_SUCCESS) state.SkipWithError("save failed");
    size = stream.getSize();
    benchmark::DoNotOptimize(stream.getData());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_GetListFieldSerializerDirect)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RunCommandTwoArguments(benchmark::State& state) {
  BenchRoot root;
  const List<String> command = words({"run", "meter", "scale", "14", "__output__"});
  String answer;
  for (auto _ : state) {
    answer.clear();
    if (Commands::run(command, answer) != STATUS_SUCCESS) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(answer.get());
  }
}
BENCHMARK(BM_RunCommandTwoArguments)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ObjectCallDirect(benchmark::State& state) {
  BenchRoot root;
  const I32 value = 14;
  I32 result = 0;
  for (auto _ : state) {
    if (root.meter->call("scale", value, &result) != STATUS_SUCCESS) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ObjectCallDirect)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
