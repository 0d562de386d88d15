// The device blocks over their services: a reflective-memory step, a KXM and a battery-simulator
// step, the Modbus update, an IEC 60870-5-104 parse, and a phasor-solver step of 200 pins (below).
//
// A reflective-memory step: one VnRfm block of 256 items of the eleven types in turn, 128 read
// (packed one after the other, so at every alignment) and 128 written (the same, further up),
// stepped through its record over the simulated driver placed beside this program. One step is
// the driver's read, 128 get_value into the output port, 128 set_value from the input port and
// the driver's write.
//
// The floor is a plain loop over the same memory: the same typed loads, stores and conversions,
// straight from and into the shared segment, with no item, no image and no call. Targets: at
// most 10 ns per item, at most twice the floor, no allocation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_block_model.h"
#include "blocks/battsim/VnPickeringBattSim.h"
#include "blocks/kvqs/VnKVQS.h"
#include "blocks/kxm/VnKXM.h"
#include "blocks/modbus/VnModbus.h"
#include "blocks/rfm/VnRfm.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptor.h"
#include "infrastructure/BaseMasterRoot.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/services/Services.h"
#include "numeric/Conversions.h"
#include "plugins/devices/iec104/Iec104Codec.h"
#include "plugins/devices/kxm/SimulatedKxm.h"
#include "plugins/devices/rfm/SimulatedRfm.h"
#include "tests/infrastructure/plain_root.h"
#include "tests/support/alloc_counter.h"
#include "tests/blocks/modbus_peer.h"
#include "tests/support/block_record.h"

namespace {

using namespace VornNumeric::Conversions;

constexpr int kItems = 256;
constexpr int kHalf = kItems / 2;
constexpr unsigned kWriteBase = 4096;

// The root of the benchmark's own, with the services beside the program (no fixed port bound).
class BenchRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  BenchRoot() { (void)setName(Name("root")); }
  ~BenchRoot() override { deleteAllObjects(); }
  Status initialize(int) override {
    Services* const registry = createChildObject<Services>(Name("services"));
    if (registry == nullptr) return STATUS_FAILURE;
    registry->transient = 1;
    mServices = registry;
    return registry->initialize(false);
  }
  void shutdown() override { deleteAllObjects(); }
  Service* getServiceInstance(const String& name) override {
    Services* const registry = mServices.edit();
    return registry != nullptr ? registry->getService(name) : nullptr;
  }
  const Services* getServices() const override { return mServices.get(); }
  Services* getServices() override { return mServices.edit(); }

 private:
  Link<Services> mServices;
};

enum Type { I8_, U8_, I16_, U16_, I32_, U32_, S64_, U64_, F32_, F64_, BOOL_ };
const char* const kTypeNames[] = {"I8", "U8", "I16", "U16", "I32", "U32", "S64", "U64", "F32", "F64", "Boolean"};
const unsigned kWidths[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 1};

struct Layout {
  std::vector<Type> types;         // of item i of each half
  std::vector<unsigned> reads;     // offsets
  std::vector<unsigned> writes;
};

Layout makeLayout() {
  Layout layout;
  unsigned read = 0;
  unsigned write = kWriteBase;
  for (int i = 0; i < kHalf; ++i) {
    const Type type = static_cast<Type>(i % 11);
    layout.types.push_back(type);
    layout.reads.push_back(read);
    layout.writes.push_back(write);
    read += kWidths[type];
    write += kWidths[type];
  }
  return layout;
}

std::string settingsText(const Layout& layout) {
  std::ostringstream text;
  text << "VORN-1.0 Object\nRFM::Settings {\nboardType=Vmic\npciIndex=0\ndatas {\n";
  for (int i = 0; i < kHalf; ++i) {
    const char* const type = kTypeNames[layout.types[static_cast<size_t>(i)]];
    text << "RFM::Data<" << type << "> {\noffset=" << layout.reads[static_cast<size_t>(i)] << "\nmode=r\n}\n";
    text << "RFM::Data<" << type << "> {\noffset=" << layout.writes[static_cast<size_t>(i)] << "\nmode=w\n}\n";
  }
  text << "}\n}\n";
  return text.str();
}

// One VnRfm block in a model of its own, started and stepped once (the driver is open).
struct Model : VornBench::BlockModel<BenchRoot> {
  Model() : ring("bench" + std::to_string(::getpid())) {
    ::setenv("VORN_RFM_RING", ring.c_str(), 1);
    publishRoot();
    char folderTemplate[] = "/tmp/bench_devices_XXXXXX";
    folder = ::mkdtemp(folderTemplate);
    std::ofstream(folder + "/rfm.vorn") << settingsText(layout);
    VornTest::BlockSpec spec;
    spec.entry = &VnRfm;
    spec.parameters = {VornTest::BlockRecord::text(folder + "/rfm.cfg")};
    spec.inputs = {{kHalf, SS_DOUBLE}};
    spec.outputs = {{kHalf, SS_DOUBLE}};
    start(spec);
    for (int i = 0; i < kHalf; ++i) block->input()[i] = 1.5 * i - 40.0;
    block->outputs();
  }
  ~Model() {
    end();
    ::shm_unlink(("/VORN_RFM_" + ring + "_0").c_str());
    std::remove((folder + "/rfm.vorn").c_str());
    ::rmdir(folder.c_str());
  }
  bool ok() const { return model.errorStatus() == nullptr && VnRfm_sfun::blocks == 1; }

  std::string ring;
  Layout layout = makeLayout();
  std::string folder;
};

void countAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/step"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
  // Seconds per item, printed with its prefix ("4.5n": 4.5 ns).
  state.counters["per_item"] =
      benchmark::Counter(kItems, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RfmStepOf256Items(benchmark::State& state) {
  Model m;
  if (!m.ok()) {
    state.SkipWithError("the block did not start");
    return;
  }
  countAllocations(state, VornBench::timeOutputs(state, *m.block));
}
BENCHMARK(BM_RfmStepOf256Items);

template <class T>
T loadAt(const unsigned char* memory, unsigned offset) {
  T value;
  std::memcpy(&value, memory + offset, sizeof value);
  return value;
}

template <class T>
void storeAt(unsigned char* memory, unsigned offset, T value) {
  std::memcpy(memory + offset, &value, sizeof value);
}

__attribute__((noinline)) void plainStep(const Layout& layout, unsigned char* memory, const double* in, double* out) {
  for (int i = 0; i < kHalf; ++i) {
    const unsigned at = layout.reads[static_cast<size_t>(i)];
    double value = 0.0;
    switch (layout.types[static_cast<size_t>(i)]) {
      case I8_: value = loadAt<I8>(memory, at); break;
      case U8_: value = loadAt<U8>(memory, at); break;
      case I16_: value = loadAt<I16>(memory, at); break;
      case U16_: value = loadAt<U16>(memory, at); break;
      case I32_: value = loadAt<I32>(memory, at); break;
      case U32_: value = loadAt<U32>(memory, at); break;
      case S64_: value = static_cast<double>(loadAt<S64>(memory, at)); break;
      case U64_: value = static_cast<double>(loadAt<U64>(memory, at)); break;
      case F32_: value = loadAt<F32>(memory, at); break;
      case F64_: value = loadAt<F64>(memory, at); break;
      case BOOL_: value = loadAt<U8>(memory, at); break;
    }
    out[i] = value;
  }
  for (int i = 0; i < kHalf; ++i) {
    const unsigned at = layout.writes[static_cast<size_t>(i)];
    const double x = in[i];
    switch (layout.types[static_cast<size_t>(i)]) {
      case I8_: storeAt(memory, at, toI8(x)); break;
      case U8_: storeAt(memory, at, toU8(x)); break;
      case I16_: storeAt(memory, at, toI16(x)); break;
      case U16_: storeAt(memory, at, toU16(x)); break;
      case I32_: storeAt(memory, at, toI32(x)); break;
      case U32_: storeAt(memory, at, toU32(x)); break;
      case S64_: storeAt(memory, at, toI64(x)); break;
      case U64_: storeAt(memory, at, toU64(x)); break;
      case F32_: storeAt(memory, at, toF32(x)); break;
      case F64_: storeAt(memory, at, x); break;
      case BOOL_: storeAt<U8>(memory, at, toBool(x) ? 1 : 0); break;
    }
  }
}

void BM_PlainLoopOfTheSameLoadsStoresAndConversions(benchmark::State& state) {
  Model m;  // the same segment, mapped by the driver
  const int fd = ::shm_open(("/VORN_RFM_" + m.ring + "_0").c_str(), O_RDWR, 0);
  if (fd < 0) {
    state.SkipWithError("no segment");
    return;
  }
  void* const mapped = ::mmap(nullptr, RFM::SimulatedBoard::kMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  unsigned char* const memory = static_cast<unsigned char*>(mapped);
  const double* in = m.block->input();
  double* out = m.block->output();
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    plainStep(m.layout, memory, in, out);
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
  ::munmap(mapped, RFM::SimulatedBoard::kMemorySize);
}
BENCHMARK(BM_PlainLoopOfTheSameLoadsStoresAndConversions);

// ---- a KXM step and a battery-simulator step ----
//
// One VnKXM block stepped through its record over the simulated protocol: 4 x 18 typed loads
// into the output ports and 4 x 21 conversions and typed stores from the input ports, through
// the addresses bound at the initial conditions. The floor is the same loads, conversions and
// stores written straight on the service's field structure, with no address table. Targets: at
// most 1 us, at most twice the floor, no allocation.
//
// One VnPickeringBattSim block stepped with inputs that do not change: the delegate drain, the
// three comparisons, the read-backs and the board's update. Target: at most 300 ns, no
// allocation.

// One block in a model of its own over the benchmark's root, started and stepped once.
struct DeviceModel : VornBench::BlockModel<BenchRoot> {
  explicit DeviceModel(VornTest::BlockSpec spec) {
    publishRoot();
    start(std::move(spec));
    block->outputs();
  }
  bool ok() const { return model.errorStatus() == nullptr; }
};

VornTest::BlockSpec kxmSpec() {
  VornTest::BlockSpec spec;
  spec.entry = &VnKXM;
  for (int i = 0; i < 10; ++i) spec.parameters.push_back(VornTest::BlockRecord::real(i + 1));
  for (int port = 0; port < KXM::kGroups; ++port) {
    spec.inputs.push_back({KXM::kTransmitCount, SS_DOUBLE});
    spec.outputs.push_back({KXM::kReceiveCount, SS_DOUBLE});
  }
  return spec;
}

void fillKxmInputs(VornTest::BlockRecord& block) {
  for (int port = 0; port < KXM::kGroups; ++port) {
    for (int j = 0; j < KXM::kTransmitCount; ++j) block.input(port)[j] = 0.37 * (port * 21 + j) - 3.0;
  }
}

void perCopy(benchmark::State& state, uint64_t before) {
  state.counters["allocs/step"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
  state.counters["per_copy"] = benchmark::Counter(KXM::kGroups * (KXM::kTransmitCount + KXM::kReceiveCount),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_KxmStepOf156TypedCopies(benchmark::State& state) {
  DeviceModel m(kxmSpec());
  if (!m.ok()) {
    state.SkipWithError("the block did not start");
    return;
  }
  fillKxmInputs(*m.block);
  perCopy(state, VornBench::timeOutputs(state, *m.block));
}
BENCHMARK(BM_KxmStepOf156TypedCopies);

template <size_t... J>
inline void floorReceive(double* out, const KXM::Group& group, std::index_sequence<J...>) {
  ((out[J] = static_cast<double>(std::get<J>(group.receive))), ...);
}

template <size_t... J>
inline void floorTransmit(const double* in, KXM::Group& group, std::index_sequence<J...>) {
  (KXM::store<KXM::kTransmit[J].kind>(&std::get<J>(group.transmit), in[J]), ...);
}

__attribute__((noinline)) void kxmFloorStep(KXM::Configuration& fields, VornTest::BlockRecord& block) {
  for (int port = 0; port < KXM::kGroups; ++port) {
    floorReceive(block.output(port), fields.kxm_od[port], std::make_index_sequence<KXM::kReceiveCount>());
    floorTransmit(block.input(port), fields.kxm_od[port], std::make_index_sequence<KXM::kTransmitCount>());
  }
}

void BM_KxmPlainLoopOfTheSameLoadsAndStores(benchmark::State& state) {
  DeviceModel m(kxmSpec());
  Service* const service = m.root->getAsRoot()->getServiceInstance("KXM/Protocol");
  if (!m.ok() || service == nullptr || service->getDescriptor()->getClassName() != "KXM::SimulatedProtocol") {
    state.SkipWithError("no simulated protocol");
    return;
  }
  KXM::Configuration& fields = static_cast<KXM::SimulatedProtocol*>(service)->kxm;
  fillKxmInputs(*m.block);
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    kxmFloorStep(fields, *m.block);
    benchmark::ClobberMemory();
  }
  perCopy(state, before);
}
BENCHMARK(BM_KxmPlainLoopOfTheSameLoadsAndStores);

void BM_BattSimStepWithUnchangedInputs(benchmark::State& state) {
  VornTest::BlockSpec spec;
  spec.entry = &VnPickeringBattSim;
  spec.parameters = {VornTest::BlockRecord::real(3), VornTest::BlockRecord::real(1)};
  spec.inputs = {{6, SS_DOUBLE}, {6, SS_DOUBLE}, {6, SS_DOUBLE}};
  spec.outputs = {{1, SS_DOUBLE}, {1, SS_DOUBLE}, {6, SS_DOUBLE}};
  DeviceModel m(spec);
  if (!m.ok()) {
    state.SkipWithError("the block did not start");
    return;
  }
  for (int port = 0; port < 3; ++port) {
    for (int i = 0; i < 6; ++i) m.block->input(port)[i] = 1.25 * (port * 6 + i);
  }
  SimStruct* S = m.block->S();
  void (*const outputs)(SimStruct*, int_T) = S->modelMethods.sFcn.mdlOutputs;
  outputs(S, 0);  // the inputs sent once: every step below finds them unchanged
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    outputs(S, 0);
    benchmark::ClobberMemory();
  }
  state.counters["allocs/step"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BattSimStepWithUnchangedInputs);

// ---- asynchronous device blocks ----
//
// mdlOutputs of a VnModbus block through its record (one load from the record, one test, the
// block's virtual output, the device link's writability test and the device's virtual update),
// with a device whose update does nothing (a plain AsyncBlock read from its configuration file),
// beside a direct virtual call of update on the same object, and the block's output called
// without the record between them. Target: at most 2 ns more per step than the direct call, no
// allocation.

// The Modbus block only asks that its service be there.
class DeviceBenchService : public Service {
 public:
  Status initialize() override { return STATUS_SUCCESS; }
};

class DeviceBenchRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  Status initialize(int) override { return STATUS_SUCCESS; }
  void shutdown() override {}
  Service* getServiceInstance(const String& name) override { return name == "MODBUS/Modbus" ? &mService : nullptr; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }

 private:
  DeviceBenchService mService;
};

// One VnModbus block with a plain device, started, in a working directory of its own (its
// configuration file and the block's log file go there, and with it at the end).
struct AsyncDeviceModel : VornBench::BlockModel<DeviceBenchRoot> {
  AsyncDeviceModel() {
    publishRoot();
    previous = std::filesystem::current_path();
    char pattern[] = "/tmp/vorn-bench-devices-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    std::filesystem::current_path(folder);
    std::ofstream(folder + "/device.cfg") << "VORN-1.0 Object\nAsyncBlock {\nname=idle\n}\n";
    VornTest::BlockSpec spec;
    spec.entry = &VnModbus;
    spec.parameters = {VornTest::BlockRecord::real(0.001), VornTest::BlockRecord::text("device.cfg")};
    start(spec);
  }
  ~AsyncDeviceModel() {
    end();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }
  const VnModbus_sfun* sfun() { return static_cast<const VnModbus_sfun*>(block->S()->work.userData); }

  std::filesystem::path previous;
  std::string folder;
};

void countDeviceAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/step"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_ModbusOutputStepThroughItsRecord(benchmark::State& state) {
  AsyncDeviceModel m;
  if (m.model.errorStatus() != nullptr || m.sfun() == nullptr || m.sfun()->modbus_device.isEmpty()) {
    state.SkipWithError(m.model.errorStatus() != nullptr ? m.model.errorStatus() : "no device");
    return;
  }
  countDeviceAllocations(state, VornBench::timeOutputs(state, *m.block));
}
BENCHMARK(BM_ModbusOutputStepThroughItsRecord);

void BM_DirectVirtualUpdateOnTheSameDevice(benchmark::State& state) {
  AsyncDeviceModel m;
  if (m.sfun() == nullptr || m.sfun()->modbus_device.isEmpty()) {
    state.SkipWithError("no device");
    return;
  }
  AsyncBlock* device = m.sfun()->modbus_device.get();
  Simulink* simulink = m.sfun()->getSimulink();
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    // Hidden from the optimizer each time, so the call stays a virtual one.
    benchmark::DoNotOptimize(device);
    device->update(simulink);
    benchmark::ClobberMemory();
  }
  countDeviceAllocations(state, before);
}
BENCHMARK(BM_DirectVirtualUpdateOnTheSameDevice);

// The block's own output, called as a virtual call, without the record's wrapper: what lies
// between this and the direct call is the block's share, the rest the S-function dispatch's.
void BM_ModbusBlockOutputWithoutTheRecord(benchmark::State& state) {
  AsyncDeviceModel m;
  Simulink::Function* block = static_cast<Simulink::Function*>(m.block->S()->work.userData);
  if (block == nullptr) {
    state.SkipWithError("no block");
    return;
  }
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(block);
    block->output(0);
    benchmark::ClobberMemory();
  }
  countDeviceAllocations(state, before);
}
BENCHMARK(BM_ModbusBlockOutputWithoutTheRecord);


// ---- the Modbus and IEC 60870-5-104 device plug-ins ----
//
// update of a "Modbus::TcpDevice" (the plug-in "MODBUS" beside this program) of 32 registers
// read and 32 written, 64 values, while its thread exchanges with a libmodbus server on loopback
// every millisecond: the newest registers (doubles already) taken from the latest-value buffer
// into the output port, and the inputs published as they stand (the device's thread converts). Beside it the floor, a plain copy of 64 doubles.
// Target: at most 100 ns per step, no allocation. Then the parse of a full 253-byte I-frame
// (48 short floats of M_ME_NC_1 in a sequence): the APCI, the ASDU's header and every element.
// Target: at most 300 ns.

struct ModbusDeviceModel : VornBench::BlockModel<BenchRoot> {
  ModbusDeviceModel() : peer({1}) {
    if (!peer.start()) return;
    publishRoot();
    previous = std::filesystem::current_path();
    char pattern[] = "/tmp/vorn-bench-modbus-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    std::filesystem::current_path(folder);
    std::ofstream(folder + "/device.cfg") << "VORN-1.0 Object\nModbus::TcpDevice {\nname=bench\nhost=127.0.0.1\nport="
                                          << peer.port()
                                          << "\nreadCount=32\nwriteAddress=100\nwriteCount=32\nperiod=0.001\n}\n";
    VornTest::BlockSpec spec;
    spec.entry = &VnModbus;
    spec.parameters = {VornTest::BlockRecord::real(0.001), VornTest::BlockRecord::text("device.cfg")};
    spec.inputs = {{32, SS_DOUBLE}};
    spec.outputs = {{32, SS_DOUBLE}};
    start(spec);
    for (int i = 0; i < 32; ++i) block->input()[i] = 3.0 * i;
  }
  ~ModbusDeviceModel() {
    end();
    if (!folder.empty()) {
      std::filesystem::current_path(previous);
      std::filesystem::remove_all(folder);
    }
  }
  AsyncBlock* device() {
    if (!block || model.errorStatus() != nullptr) return nullptr;
    const VnModbus_sfun* const sfun = static_cast<const VnModbus_sfun*>(block->S()->work.userData);
    return sfun != nullptr ? sfun->modbus_device.get() : nullptr;
  }

  BlocksTest::ModbusPeer peer;
  std::filesystem::path previous;
  std::string folder;
};

void BM_ModbusDeviceUpdateOf64ValuesBesideALiveServer(benchmark::State& state) {
  ModbusDeviceModel m;
  AsyncBlock* const device = m.device();
  if (device == nullptr) {
    state.SkipWithError("no Modbus device");
    return;
  }
  Simulink* const simulink = static_cast<const VnModbus_sfun*>(m.block->S()->work.userData)->getSimulink();
  // Wait (bounded) for the first registers, so that the buffer is live.
  for (int n = 0; n < 2000 && m.peer.served(3) == 0; ++n) ::usleep(1000);
  // The step's own allocations: the device's thread and the server allocate meanwhile.
  const uint64_t before = VornTest::threadAllocationCount();
  for (auto _ : state) {
    device->update(simulink);
    benchmark::ClobberMemory();
  }
  state.counters["allocs/step"] = benchmark::Counter(static_cast<double>(VornTest::threadAllocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ModbusDeviceUpdateOf64ValuesBesideALiveServer);

void BM_PlainCopyOf64Doubles(benchmark::State& state) {
  std::vector<double> from(64, 1.25);
  std::vector<double> to(64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), 64 * sizeof(double));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainCopyOf64Doubles);

void BM_Iec104ParseOfAFull253ByteIFrame(benchmark::State& state) {
  std::vector<uint8_t> frame{0x68, 253, 0x02, 0x00, 0x04, 0x00, 13, 0x80 | 48, 3, 0, 1, 0, 0xE9, 0x03, 0x00};
  for (int i = 0; i < 48; ++i) {
    const float value = 0.5f * static_cast<float>(i);
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    frame.insert(frame.end(), bytes, bytes + 4);
    frame.push_back(0);
  }
  if (frame.size() != 255) {
    state.SkipWithError("the frame is not 255 bytes");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    Iec104::Frame parsed;
    size_t consumed = 0;
    const char* error = nullptr;
    double sum = 0.0;
    if (Iec104::parseFrame(frame.data(), frame.size(), parsed, consumed, error) == Iec104::ParseResult::Complete) {
      Iec104::AsduHeader header;
      if (Iec104::parseAsduHeader(parsed.asdu, parsed.asduLength, header, error)) {
        for (int i = 0; i < header.count; ++i) sum += Iec104::element(parsed.asdu, header, i).value;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Iec104ParseOfAFull253ByteIFrame);

// ---- a phasor-solver step ----
//
// A VnKVQS block whose network binds 100 input pins and 100 output pins to the F64 items of its
// solver's two lists, and whose solve does nothing: one step is 100 stores and transfers into the
// solver, the virtual solve, and 100 transfers and loads out of it, through the block's record.
// The floor is a direct loop of the same stores and loads into the same items around the same
// virtual call. Targets: at most 20 ns per pin, no allocation.

constexpr int kPinsPerSide = 100;

class BenchSolver : public ISolver {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  void solve() override {}
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<BenchSolver>::get("BenchSolver", &ISolver::getClassDescriptor, [](Descriptor& d) {
      d.addField("inputs", VORN_FIELD_PLACE(BenchSolver, inputs));
      d.addField("outputs", VORN_FIELD_PLACE(BenchSolver, outputs));
    });
  }
  List<F64> inputs;
  List<F64> outputs;
};

class BenchSolverService : public Service {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<BenchSolverService>::get("BenchSolverService", &Service::getClassDescriptor,
                                                    [](Descriptor& d) { d.addField("logging", VORN_FIELD_PLACE(BenchSolverService, logging)); });
  }
  bool logging = false;
};

// The root whose one service is the solver service, in its tree: the network's named objects are
// read under it.
class SolverRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  SolverRoot() { (void)setName(Name("root")); }
  ~SolverRoot() override { deleteAllObjects(); }
  Status initialize(int) override {
    mService = createChildObject<BenchSolverService>(Name("solver"));
    return STATUS_SUCCESS;
  }
  void shutdown() override { deleteAllObjects(); }
  Service* getServiceInstance(const String&) override { return mService.edit(); }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }

 private:
  Link<BenchSolverService> mService;
};

std::string solverNetworkText() {
  std::ostringstream text;
  text << "VORN-1.0 Object\nBlock {\nname=net\nsolver=BenchSolver {\nname=solver\ninputs=[";
  for (int k = 0; k < kPinsPerSide; ++k) text << (k > 0 ? " " : "") << 0;
  text << "]\noutputs=[";
  for (int k = 0; k < kPinsPerSide; ++k) text << (k > 0 ? " " : "") << k * 0.5;
  text << "]\n}\npinout=Pinout {\nname=pins\nincoming {\nitem {\npins {\n";
  for (int k = 0; k < kPinsPerSide; ++k) text << "item {\npath=inputs/" << k << "\n}\n";
  text << "}\n}\n}\noutgoing {\nitem {\npins {\n";
  for (int k = 0; k < kPinsPerSide; ++k) text << "item {\npath=outputs/" << k << "\n}\n";
  text << "}\n}\n}\n}\n}\n";
  return text.str();
}

struct SolverModel : VornBench::BlockModel<SolverRoot> {
  SolverModel() {
    (void)BenchSolver::getClassDescriptor();
    publishRoot();
    char folderTemplate[] = "/tmp/bench_kvqs_XXXXXX";
    folder = ::mkdtemp(folderTemplate);
    std::ofstream(folder + "/net.vorn") << solverNetworkText();
    using VornTest::BlockRecord;
    VornTest::BlockSpec spec;
    spec.entry = &VnKVQS;
    spec.parameters = {BlockRecord::real(1e-3), BlockRecord::text(folder + "/net.xlsx"), BlockRecord::real(1),
                       BlockRecord::real(0),    BlockRecord::real(0),                    BlockRecord::text(""),
                       BlockRecord::text(""),   BlockRecord::real(0),                    BlockRecord::real(0),
                       BlockRecord::text("0"),  BlockRecord::real(0)};
    spec.inputs = {{kPinsPerSide, SS_DOUBLE}};
    spec.outputs = {{kPinsPerSide, SS_DOUBLE}};
    // The block's "KVQS.log" goes into the working directory: the benchmark's own folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    start(spec);
    std::filesystem::current_path(previous);
    if (model.errorStatus() != nullptr || solver() == nullptr) return;
    for (int k = 0; k < kPinsPerSide; ++k) block->input()[k] = 0.25 * k - 3.0;
    block->outputs();
  }
  ~SolverModel() {
    end();
    std::remove((folder + "/net.vorn").c_str());
    std::remove((folder + "/KVQS.log").c_str());
    ::rmdir(folder.c_str());
  }
  BenchSolver* solver() {
    const VnKVQS_sfun* const kvqs = static_cast<const VnKVQS_sfun*>(SimulinkBlocks::blockOf(block->S()));
    const Block* const network = kvqs != nullptr ? kvqs->block.get() : nullptr;
    return network != nullptr ? static_cast<BenchSolver*>(network->solver.get()) : nullptr;
  }
  bool ok() {
    BenchSolver* const target = solver();
    if (model.errorStatus() != nullptr || target == nullptr || block->inputWidth(0) != kPinsPerSide) return false;
    return target != nullptr && target->inputs[kPinsPerSide - 1] == block->input()[kPinsPerSide - 1] &&
           block->output()[kPinsPerSide - 1] == 0.5 * (kPinsPerSide - 1);
  }

  std::string folder;
};

void countPins(benchmark::State& state, uint64_t before) {
  state.counters["allocs/step"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
  state.counters["per_pin"] = benchmark::Counter(2 * kPinsPerSide, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}

void BM_KvqsStepOf100InputAnd100OutputPins(benchmark::State& state) {
  SolverModel m;
  if (!m.ok()) {
    state.SkipWithError("the block did not start");
    return;
  }
  countPins(state, VornBench::timeOutputs(state, *m.block));
}
BENCHMARK(BM_KvqsStepOf100InputAnd100OutputPins);

void BM_KvqsDirectLoopOfTheSameStoresAndLoads(benchmark::State& state) {
  SolverModel m;
  BenchSolver* const solver = m.solver();
  if (!m.ok() || solver == nullptr) {
    state.SkipWithError("the block did not start");
    return;
  }
  ISolver* const solving = solver;
  const double* const in = m.block->input();
  double* const out = m.block->output();
  F64* const inputs = solver->inputs.getBegin();
  const F64* const outputs = solver->outputs.getBegin();
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    for (int k = 0; k < kPinsPerSide; ++k) inputs[k] = in[k];
    benchmark::DoNotOptimize(solving);
    solving->solve();
    for (int k = 0; k < kPinsPerSide; ++k) out[k] = outputs[k];
    benchmark::ClobberMemory();
  }
  countPins(state, before);
}
BENCHMARK(BM_KvqsDirectLoopOfTheSameStoresAndLoads);

}  // namespace
