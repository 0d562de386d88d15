// What the shared-memory exchanger tests share: a pair linked by direct calls (the master's set-up
// and the slave's "link" through a client that is not published), the raw flag words of a
// segment as another process sees them, and item connection data.
#pragma once

#include <string>
#include <vector>

#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"
#include "framework/reflection/DescriptorHelper.h"
#include "platform/base/Atomic.h"
#include "tests/exchange/exchange_fixture.h"

namespace ShmTest {

inline Vorn::ExchangerId anId() {
  Vorn::ExchangerId id;
  id.pushBackItem(String("subsystem"));
  return id;
}

inline List<String> texts(std::initializer_list<std::string> items) {
  List<String> list;
  for (const std::string& item : items) list.pushBackItem(String(item.c_str()));
  return list;
}

inline List<Guid> guids(std::initializer_list<std::string> items) {
  List<Guid> list;
  for (const std::string& item : items) list.pushBackItem(Guid(String(item.c_str())));
  return list;
}

// The master set up as connect does before it asks for the slave.
template <class Variant>
bool setUpMaster(SharedMemoryExchanger<Variant>& master) {
  return master.mExchangedData.initialize() && master.initializeExchanger() == STATUS_SUCCESS;
}

// A slave linked by its client's "link", as the master's call reaches it.
template <class Variant>
struct DirectSlave {
  DirectSlave() : slave(anId()) { client.mSharedExchanger = &slave; }
  SharedMemoryExchanger<Variant> slave;
  BaseSharedMemoryExchanger::ExchangerClient client;
};

// Master and slave of one pair in this process.
template <class Master, class Slave>
struct DirectPair {
  DirectPair() : master(anId()) {
    linked = setUpMaster(master);
    master.getLinkData(linkData);
    linked = linked && end.client.link(linkData) == STATUS_SUCCESS;
  }
  SharedMemoryExchanger<Master> master;
  DirectSlave<Slave> end;
  List<Guid> linkData;
  bool linked = false;
};

// The four flag words of a segment, read through a mapping of its own.
class SegmentView {
 public:
  explicit SegmentView(const Guid& id) {
    mMemory.createName(id);
    mOpen = mMemory.doOpen(SharedMemoryAtomicExchanger::SEGMENT_SIZE) == STATUS_SUCCESS;
  }
  bool open() const { return mOpen; }
  // At offsets 0, 128, 256, 384: master ready, master available, slave ready, slave available.
  std::vector<int> words() const {
    std::vector<int> values;
    for (int offset : {0, 128, 256, 384}) {
      values.push_back(Atomic::get(reinterpret_cast<const int*>(static_cast<const char*>(mMemory.mBuffer) + offset)));
    }
    return values;
  }
  // Every byte but the four words.
  bool paddingClear() const {
    const unsigned char* const bytes = static_cast<const unsigned char*>(mMemory.mBuffer);
    for (unsigned i = 0; i < SharedMemoryAtomicExchanger::SEGMENT_SIZE; ++i) {
      if (i % 128 >= 4 && bytes[i] != 0) return false;
    }
    return true;
  }

 private:
  SharedMemoryPosix mMemory;
  bool mOpen = false;
};

template <class T>
const Descriptor* typeOf() {
  return DescriptorHelper<T>::getDescriptor();
}

}  // namespace ShmTest
