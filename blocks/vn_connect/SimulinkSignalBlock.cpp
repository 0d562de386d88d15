#include "blocks/vn_connect/SimulinkSignalBlock.h"

#include <atomic>
#include <cstring>
#include <new>

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/Root.h"
#include "platform/base/Memory.h"
#include "platform/base/Name.h"
#include "platform/base/Values.h"

namespace {

const char* const kSourcePath = "blocks/vn_connect/SimulinkSignalBlock";

// ---- the mirrors: one element, accessed as one relaxed atomic word ----

// The words through which a mirror of any element type is read and written as a whole.
typedef U16 __attribute__((__may_alias__)) MirrorWord16;
typedef U32 __attribute__((__may_alias__)) MirrorWord32;
typedef U64 __attribute__((__may_alias__)) MirrorWord64;

template <class W>
inline void storeWord(void* mirror, const void* source) {
  W value;
  std::memcpy(&value, source, sizeof(W));
  __atomic_store_n(static_cast<W*>(mirror), value, __ATOMIC_RELAXED);
}

template <class W>
inline void loadWord(void* target, const void* mirror) {
  const W value = __atomic_load_n(static_cast<const W*>(mirror), __ATOMIC_RELAXED);
  std::memcpy(target, &value, sizeof(W));
}

// source (model memory) into a mirror of bytes bytes; nothing for 0.
inline void intoMirror(void* mirror, const void* source, MemSize bytes) {
  switch (bytes) {
    case 8: storeWord<MirrorWord64>(mirror, source); break;
    case 4: storeWord<MirrorWord32>(mirror, source); break;
    case 2: storeWord<MirrorWord16>(mirror, source); break;
    case 1: storeWord<U8>(mirror, source); break;
    default: break;
  }
}

// A mirror of bytes bytes into target (model memory); nothing for 0.
inline void outOfMirror(void* target, const void* mirror, MemSize bytes) {
  switch (bytes) {
    case 8: loadWord<MirrorWord64>(target, mirror); break;
    case 4: loadWord<MirrorWord32>(target, mirror); break;
    case 2: loadWord<MirrorWord16>(target, mirror); break;
    case 1: loadWord<U8>(target, mirror); break;
    default: break;
  }
}

inline void publish(SimulinkSignalBlock::UpdateCall* slot, SimulinkSignalBlock::UpdateCall call) {
  std::atomic_ref<SimulinkSignalBlock::UpdateCall>(*slot).store(call, std::memory_order_release);
}

bool copiesThroughMirror(SimulinkSignalBlock::Flow::Type flow) {
  return flow == SimulinkSignalBlock::Flow::INPUT || flow == SimulinkSignalBlock::Flow::OUTPUT ||
         flow == SimulinkSignalBlock::Flow::BOTH;
}

// count elements of elementSize bytes; 0 for no element, or for more than a copy can count.
Integer signalBytes(Integer count, Integer elementSize) {
  if (count <= 0 || elementSize <= 0 || count > 0x7fffffff / elementSize) return 0;
  return count * elementSize;
}

// ---- the blocks made by createInstance ----

// They stay for the process once their owners are gone (a tool may still read them, and the
// registry holds links to them); the list keeps them reachable, which says so to leak checkers
// too. A block deleted all the same (a tool's delete) leaves the list in its destructor.
struct Kept {
  std::mutex lock;
  const SimulinkSignalBlock** blocks = nullptr;  // count of capacity in use
  Integer count = 0;
  Integer capacity = 0;
};

Kept& kept() {
  static Kept* const list = new Kept();  // never destroyed: a block may outlive static destructors
  return *list;
}

void keep(const SimulinkSignalBlock* block) {
  Kept& list = kept();
  std::lock_guard<std::mutex> lock(list.lock);
  if (list.count == list.capacity) {
    const Integer grown = list.capacity == 0 ? 16 : list.capacity * 2;
    void* memory = Memory::allocate(static_cast<MemSize>(grown) * sizeof(const SimulinkSignalBlock*));
    if (memory == nullptr) return;  // then only unreachable to leak checkers
    const SimulinkSignalBlock** bigger = static_cast<const SimulinkSignalBlock**>(memory);
    for (Integer i = 0; i < list.count; ++i) bigger[i] = list.blocks[i];
    if (list.blocks != nullptr) Memory::release(list.blocks);
    list.blocks = bigger;
    list.capacity = grown;
  }
  list.blocks[list.count++] = block;
}

void forget(const SimulinkSignalBlock* block) {
  Kept& list = kept();
  std::lock_guard<std::mutex> lock(list.lock);
  for (Integer i = 0; i < list.count; ++i) {
    if (list.blocks[i] != block) continue;
    list.blocks[i] = list.blocks[--list.count];
    return;
  }
}

template <class Block>
SimulinkSignalBlock* makeBlock() {
  static_assert(alignof(Block) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* memory = createNew(sizeof(Block), 1, "SimulinkSignalBlock", kSourcePath, __LINE__);
  return memory != nullptr ? new (memory) Block() : nullptr;
}

typedef SimulinkSignalBlock* (*MakeBlock)();

#define VORN_SIGNAL_BLOCK_MAKER(id) &makeBlock<TypedSimulinkSignalBlock<Vorn::SimulinkTypes::Element<id>::type>>,
// By data type; BOOLEAN takes UINT8's class.
constexpr MakeBlock kMakers[] = {VORN_SIGNAL_BLOCK_TYPE_IDS(VORN_SIGNAL_BLOCK_MAKER) &makeBlock<
    TypedSimulinkSignalBlock<Vorn::SimulinkTypes::Element<SimulinkSignalBlock::DataTypes::UINT8>::type>>};
#undef VORN_SIGNAL_BLOCK_MAKER
static_assert(sizeof(kMakers) / sizeof(kMakers[0]) == SimulinkSignalBlock::DataTypes::BOOLEAN + 1);
static_assert(Vorn::SimulinkTypes::kElementTypes[SimulinkSignalBlock::DataTypes::BOOLEAN].size == sizeof(U8));

// The setter of "feedthrough": a text that reads as no integer is refused with nothing changed.
// The I32 descriptor itself answers success for such a text and leaves its value alone, so the
// plain typed setter would pass on 0, a mode the tool never asked for.
class FeedthroughSetter final : public TypedSetter<Integer, SimulinkSignalBlock> {
 public:
  using TypedSetter::TypedSetter;

  Status set(const Instance& owner, const Instance& value) override {
    if (value.descriptor != nullptr && value.descriptor->isADescriptor(DescriptorHelper<String>::getDescriptor())) {
      Integer parsed = 0;
      if (stringToValue(*static_cast<const String*>(value.instance), parsed) != STATUS_SUCCESS) return STATUS_FAILURE;
    }
    return TypedSetter::set(owner, value);
  }
};

// One for the eight classes, all bound to the base's setFeedthrough; kept, as every field
// callback is.
Setter* feedthroughSetter(FeedthroughSetter::CallType call) {
  static FeedthroughSetter* const setter = [call] {
    FeedthroughSetter* made = new FeedthroughSetter(call);
    FieldsInternal::retainCallback(made);
    return made;
  }();
  return setter;
}

String className(const Descriptor* element) {
  String text("TypedSimulinkSignalBlock<");
  text += element->getClassName();
  text += '>';
  return text;
}

}  // namespace

// ---- the base ----

SimulinkSignalBlock::SimulinkSignalBlock()
    : feedthrough(Feedthrough::DISABLED),
      ownerCallPointer(nullptr),
      dataArraySize(0),
      dataSize(0),
      inputAddr(nullptr),
      inputData(nullptr),
      outputAddr(nullptr),
      outputData(nullptr),
      flow(Flow::NONE),
      mMirrorBytes(0) {}

SimulinkSignalBlock::~SimulinkSignalBlock() {
  detachOwner();
  forget(this);
}

SimulinkSignalBlock& SimulinkSignalBlock::operator=(const SimulinkSignalBlock& other) {
  if (this == &other) return *this;
  Integer mode;
  {
    std::lock_guard<std::mutex> lock(other.mModeLock);
    mode = other.feedthrough;
  }
  (void)setFeedthrough(mode);
  return *this;
}

SimulinkSignalBlock* SimulinkSignalBlock::createInstance(Root* root, const String& name, const String& owner,
                                                         UpdateCall* slot, Flow::Type flow, DataTypes::Type dataType,
                                                         Integer count, const void* inputAddr, void* outputAddr) {
  if (static_cast<U32>(dataType) > static_cast<U32>(DataTypes::BOOLEAN)) return nullptr;
  if (root == nullptr) return nullptr;
  if (copiesThroughMirror(flow) && (count < 0 || count > 1)) return nullptr;
  SimulinkSignalBlock* block = kMakers[dataType]();
  if (block == nullptr) return nullptr;
  String path("signalBlocks/");
  path += name;
  block->parent = root;
  // A name another object holds already is logged by the root; the block is still bound.
  (void)block->setName(Name(path));
  (void)block->initialize(slot, flow, count, inputAddr, outputAddr);
  root->getSignalBlocks().addItem(name, owner, block);
  keep(block);
  return block;
}

Status SimulinkSignalBlock::initialize(UpdateCall* slot, Flow::Type flowType, Integer count, const void* input,
                                       void* output) {
  std::lock_guard<std::mutex> lock(mModeLock);
  ownerCallPointer = slot;
  flow = flowType;
  dataArraySize = count;
  inputAddr = input;
  outputAddr = output;
  feedthrough = flowType == Flow::BOTH ? Feedthrough::ENABLED : Feedthrough::DISABLED;
  // Sizes and mirrors first: the function stored next may run at once.
  Integer elementSize = 0;
  getDataInfos(elementSize, inputData, outputData);
  dataSize = signalBytes(count, elementSize);
  mMirrorBytes = count >= 1 ? static_cast<MemSize>(elementSize) : 0;
  if (ownerCallPointer != nullptr) setUpdateCall();
  return STATUS_SUCCESS;
}

void SimulinkSignalBlock::detachOwner() {
  std::lock_guard<std::mutex> lock(mModeLock);
  if (ownerCallPointer != nullptr) publish(ownerCallPointer, &updateVoid);
  ownerCallPointer = nullptr;
  inputAddr = nullptr;
  outputAddr = nullptr;
}

Status SimulinkSignalBlock::setFeedthrough(const Integer& mode) {
  std::lock_guard<std::mutex> lock(mModeLock);
  feedthrough = mode;
  if (ownerCallPointer != nullptr) setUpdateCall();
  return STATUS_SUCCESS;
}

void SimulinkSignalBlock::setUpdateCall() {
  UpdateCall call = &updateVoid;
  switch (flow) {
    case Flow::INPUT:
      resetOutput();
      call = &updateInput;
      break;
    case Flow::OUTPUT:
      resetInput();
      call = &updateOutput;
      break;
    case Flow::BOTH:
      switch (feedthrough) {
        case Feedthrough::DISABLED:
          call = &updateBoth;
          break;
        case Feedthrough::ENABLED:
          resetInput();
          resetOutput();
          call = &updateFeedthrough;
          break;
        case Feedthrough::MONITOR:
          resetOutput();
          call = &updateMonitor;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  publish(ownerCallPointer, call);
}

void SimulinkSignalBlock::resetInput() {}

void SimulinkSignalBlock::resetOutput() {}

void SimulinkSignalBlock::copyMirror(void* target, const void* source, MemSize bytes) {
  switch (bytes) {
    case 8: {
      MirrorWord64 value;
      loadWord<MirrorWord64>(&value, source);
      storeWord<MirrorWord64>(target, &value);
      break;
    }
    case 4: {
      MirrorWord32 value;
      loadWord<MirrorWord32>(&value, source);
      storeWord<MirrorWord32>(target, &value);
      break;
    }
    case 2: {
      MirrorWord16 value;
      loadWord<MirrorWord16>(&value, source);
      storeWord<MirrorWord16>(target, &value);
      break;
    }
    case 1: {
      U8 value;
      loadWord<U8>(&value, source);
      storeWord<U8>(target, &value);
      break;
    }
    default:
      break;
  }
}

void SimulinkSignalBlock::clearMirror(void* mirror, MemSize bytes) {
  static const U64 kZero = 0;
  intoMirror(mirror, &kZero, bytes);
}

// ---- the update functions ----

void SimulinkSignalBlock::updateInput(void* b) {
  SimulinkSignalBlock* block = static_cast<SimulinkSignalBlock*>(b);
  intoMirror(block->inputData, block->inputAddr, block->mMirrorBytes);
}

void SimulinkSignalBlock::updateOutput(void* b) {
  SimulinkSignalBlock* block = static_cast<SimulinkSignalBlock*>(b);
  outOfMirror(block->outputAddr, block->outputData, block->mMirrorBytes);
}

void SimulinkSignalBlock::updateBoth(void* b) {
  SimulinkSignalBlock* block = static_cast<SimulinkSignalBlock*>(b);
  intoMirror(block->inputData, block->inputAddr, block->mMirrorBytes);
  outOfMirror(block->outputAddr, block->outputData, block->mMirrorBytes);
}

void SimulinkSignalBlock::updateFeedthrough(void* b) {
  SimulinkSignalBlock* block = static_cast<SimulinkSignalBlock*>(b);
  // One element (all a block made by createInstance passes) is moved in place; the general copy
  // is a call into the base library, most of the step's cost for 8 bytes.
  void* const target = block->outputAddr;
  const void* const source = block->inputAddr;
  const Integer bytes = block->dataSize;
  if (bytes == 8) [[likely]] {
    std::memcpy(target, source, 8);
  } else if (bytes == 4) {
    std::memcpy(target, source, 4);
  } else if (bytes == 2) {
    std::memcpy(target, source, 2);
  } else if (bytes == 1) {
    std::memcpy(target, source, 1);
  } else {
    Memory::copyRange(target, source, static_cast<MemSize>(bytes));
  }
}

void SimulinkSignalBlock::updateMonitor(void* b) {
  SimulinkSignalBlock* block = static_cast<SimulinkSignalBlock*>(b);
  intoMirror(block->inputData, block->inputAddr, block->mMirrorBytes);
  outOfMirror(block->outputAddr, block->inputData, block->mMirrorBytes);
}

void SimulinkSignalBlock::updateVoid(void*) {}

// ---- the typed classes ----

template <class T>
const Descriptor* TypedSimulinkSignalBlock<T>::getClassDescriptor() {
  static const String name = className(DescriptorHelper<T>::getDescriptor());
  return ClassDescriptor<TypedSimulinkSignalBlock<T>>::get(name.get(), &SignalBlock::getClassDescriptor, [](Descriptor& d) {
    d.addField("input", VORN_FIELD_PLACE(TypedSimulinkSignalBlock<T>, input));
    d.addField("output", VORN_FIELD_PLACE(TypedSimulinkSignalBlock<T>, output));
    if (Field* field = d.addField("feedthrough", VORN_FIELD_PLACE(TypedSimulinkSignalBlock<T>, feedthrough))) {
      field->setCallback = feedthroughSetter(&TypedSimulinkSignalBlock<T>::setFeedthrough);
    }
  });
}

#define VORN_SIGNAL_BLOCK_INSTANCE(id) template class TypedSimulinkSignalBlock<Vorn::SimulinkTypes::Element<id>::type>;
VORN_SIGNAL_BLOCK_TYPE_IDS(VORN_SIGNAL_BLOCK_INSTANCE)
#undef VORN_SIGNAL_BLOCK_INSTANCE
