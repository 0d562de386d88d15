/*
 * Holds the connection list, registry entry and type check shared by the input and output blocks.
 * addConnection changes the master list under mAddLock, publishes a copy through mStepList and
 * retires the old one; reclaim uses mStepEpoch to decide when a retired copy can be freed.
 */
#include "blocks/vn_io/VnPortBlock.h"

#include "blocks/simulink/BlockEntry.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"

namespace SimulinkBlocks {

const char kUnsupportedPortDataType[] = "Unsupported port data type";

}  // namespace SimulinkBlocks

namespace {

const char* const kSourcePath = "blocks/vn_io/VnPortBlock";

}  // namespace

VnPortBlock::VnPortBlock() : mStepList(nullptr), mStepEpoch(0), mRetired(nullptr), mRegistry(nullptr) {
  SimulinkBlocks::startFramework();
}

VnPortBlock::~VnPortBlock() {
  // Leaving comes before freeing, so the core no longer finds the block while its lists go.
  if (mRegistry != nullptr) Vorn::ModelBlocks::leave(*mRegistry, mKey, this);
  freeAll();
}

void VnPortBlock::initializeSampleTimes() { simulink->setSampleTime(0, -1.0, 0.0); }

void VnPortBlock::setInputPortWidth(Integer port, Integer width) { simulink->setInputPortWidth(port, width); }

void VnPortBlock::addConnection(Vorn::Connection* connection) {
  if (connection == nullptr) return;
  std::lock_guard<std::mutex> lock(mAddLock);
  if (connectionList.insertItem(connectionList.getEnd(), connection) == nullptr) {
    Log::error("The block %0 cannot take a connection: no memory is left", mKey);
    return;
  }
  StepList* fresh = copyForStep();
  if (fresh == nullptr) {
    // Takes the new entry off again, so the master list matches what the step runs.
    connectionList.lessItems(connectionList.getEnd() - 1, 1);
    Log::error("The block %0 cannot take a connection: no memory is left", mKey);
    return;
  }
  StepList* replaced = mStepList.exchange(fresh, std::memory_order_seq_cst);
  if (replaced != nullptr) {
    // The epoch must be read after the exchange. Read before, it could be 2 while a step then
    // enters as 3 and loads the old list, which would be freed in use.
    replaced->retiredAt = mStepEpoch.load(std::memory_order_seq_cst);
    replaced->nextRetired = mRetired;
    mRetired = replaced;
  }
  reclaim();
}

VnPortBlock::StepList* VnPortBlock::copyForStep() const {
  const Integer count = connectionList.getCount();
  // Record and pointers share one allocation, so a single release frees both.
  const MemSize bytes = sizeof(StepList) + static_cast<MemSize>(count) * sizeof(Vorn::Connection*);
  void* memory = createNew(static_cast<unsigned>(bytes), 1, "Vn block connections", kSourcePath, __LINE__);
  if (memory == nullptr) return nullptr;
  StepList* list = static_cast<StepList*>(memory);
  list->count = count;
  list->items = reinterpret_cast<Vorn::Connection**>(list + 1);
  for (Integer i = 0; i < count; ++i) list->items[i] = connectionList[i];
  list->retiredAt = 0;
  list->nextRetired = nullptr;
  return list;
}

void VnPortBlock::reclaim() {
  // Acquire: an epoch past the one a retired list was replaced in was written after that
  // output call's last use of it.
  const U64 now = mStepEpoch.load(std::memory_order_acquire);
  StepList** link = &mRetired;
  while (*link != nullptr) {
    StepList* retired = *link;
    // A list retired at epoch 5 is kept while the epoch is still 5 and freed from 6 on. One
    // retired at 4 goes at once, as no output call was running.
    const bool inUse = (retired->retiredAt & 1) != 0 && retired->retiredAt == now;
    if (inUse) {
      link = &retired->nextRetired;
    } else {
      *link = retired->nextRetired;
      Memory::release(retired);
    }
  }
}

// Ignores the epochs, so no output call may be running.
void VnPortBlock::freeAll() {
  Memory::release(mStepList.exchange(nullptr, std::memory_order_relaxed));
  while (mRetired != nullptr) {
    StepList* next = mRetired->nextRetired;
    Memory::release(mRetired);
    mRetired = next;
  }
}

void VnPortBlock::resetConnections() {
  std::lock_guard<std::mutex> lock(mAddLock);
  connectionList.clear();
  freeAll();
}

const Vorn::SimulinkTypes::ElementType* VnPortBlock::acceptType(Integer typeId) {
  const Vorn::SimulinkTypes::ElementType* element = Vorn::SimulinkTypes::find(typeId);
  if (element == nullptr) simulink->setErrorStatus(SimulinkBlocks::kUnsupportedPortDataType);
  return element;
}

void VnPortBlock::enterRegistry(Vorn::ModelBlockList* list, const char* prefix) {
  // On a repeated start the old entry is left first, while mKey still holds the key it was made
  // under. mRegistry is set only if the new key was won, so the destructor leaves only an entry
  // this block obtained.
  if (mRegistry != nullptr) {
    Vorn::ModelBlocks::leave(*mRegistry, mKey, this);
    mRegistry = nullptr;
  }
  mKey = prefix;
  mKey += simulink->getStringParameter(0);
  if (Vorn::ModelBlocks::enter(*list, mKey, this)) mRegistry = list;
}
