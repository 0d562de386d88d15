#include "framework/reflection/BitDescriptor.h"

#include <new>
#include <utility>

#include "framework/reflection/Descriptors.h"
#include "platform/base/Memory.h"

#define VORN_BIT_SOURCE "Common/Framework/BitDescriptor"

namespace BitsInternal {

String bitsetName(unsigned n) { return String::format("%0<%1>", "Bitset", static_cast<int>(n)); }

}  // namespace BitsInternal

// ---- positioned bits ----

String PositionedBitDescriptor::getName(int position) {
  if (!(position >= 0 && position < 8)) {
    VornPlatform::assertionFailed("position >= 0 && position < 8", "static String PositionedBitDescriptor::getName(int)",
                                  VORN_BIT_SOURCE, 59);
  }
  return String::format("PositionedBit<%0>", position);
}

PositionedBitDescriptor::PositionedBitDescriptor(int pos)
    : BitDescriptor(getName(pos), getUniqueDescriptor<BitDescriptor>("Bit")), mPos(pos) {}

const Descriptor* PositionedBitDescriptor::getPositionDescriptor(int position) { return Descriptors::get(getName(position)); }

void PositionedBitDescriptor::registerAllDescriptor() {
  for (int position = 0; position < 8; ++position) {
    if (Descriptors::get(getName(position)) != nullptr) continue;
    void* memory = createNew(sizeof(PositionedBitDescriptor), 1, "PositionedBitDescriptor", VORN_BIT_SOURCE, 48);
    if (memory != nullptr) new (memory) PositionedBitDescriptor(position);
  }
}

namespace {

bool isNativeValue(const Instance& value) { return value.descriptor != nullptr && value.descriptor->isNative(); }

const Descriptor* boolean() { return DescriptorHelper<bool>::getDescriptor(); }

}  // namespace

Status PositionedBitDescriptor::get(const Instance& bit, const Instance& destination) const {
  if (!isNativeValue(destination)) return STATUS_FAILURE;
  bool value = (*static_cast<const U8*>(bit.instance) & (1u << mPos)) != 0;
  (void)destination.descriptor->set(destination, Instance(&value, boolean()));
  return STATUS_SUCCESS;
}

Status PositionedBitDescriptor::set(const Instance& bit, const Instance& source) const {
  if (!isNativeValue(source)) return STATUS_FAILURE;
  bool value = false;
  if (source.descriptor->get(source, Instance(&value, boolean())) == STATUS_FAILURE) return STATUS_FAILURE;
  U8& byte = *static_cast<U8*>(bit.instance);
  const U8 mask = static_cast<U8>(1u << mPos);
  byte = value ? static_cast<U8>(byte | mask) : static_cast<U8>(byte & ~mask);
  return STATUS_SUCCESS;
}

// ---- bits of a bit set ----

Instance Bit::getOffsetInstance(unsigned char* ptr, unsigned int, unsigned int position) {
  return Instance(ptr + position / 8, Descriptors::get(PositionedBitDescriptor::getName(static_cast<int>(position % 8))));
}

Instance Bit::getInstance(const BitrefBase* bitRef) {
  return getOffsetInstance(static_cast<unsigned char*>(bitRef->getBitsetPtr()), bitRef->getBitsetSize(),
                           bitRef->getPosition());
}

void registerAllBitDescriptors() { PositionedBitDescriptor::registerAllDescriptor(); }

namespace {

template <std::size_t... K>
void obtainBitsets(std::index_sequence<K...>) {
  (DescriptorHelper<Bitset<static_cast<unsigned>(K + 1)>>::getDescriptor(), ...);
}

}  // namespace

void registerAllBitsetDescriptors() { obtainBitsets(std::make_index_sequence<64>()); }
