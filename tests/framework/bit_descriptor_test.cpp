// Bits and bit sets: bit sets' storage and their descriptors' factory, the descriptors of single
// bits at their positions in a byte, the Instances of bits, and the registration of base types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/reflection/BitDescriptor.h"
#include "framework/reflection/ThreadModes.h"
#include "framework/reflection/ValueDescriptors.h"
#include "platform/base/Memory.h"
#include "tests/framework/reflection_support.h"
#include "tests/support/death_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::isRegistered;
using VornTest::registeredNames;

const Descriptor* boolean() { return DescriptorHelper<bool>::getDescriptor(); }

// ---- bit sets ----

TEST(BitsetTest, StorageIsTheSmallestWordThatHoldsTheBits) {
  static_assert(sizeof(Bitset<1>) == 1 && sizeof(Bitset<8>) == 1);
  static_assert(sizeof(Bitset<9>) == 2 && sizeof(Bitset<16>) == 2);
  static_assert(sizeof(Bitset<17>) == 4 && sizeof(Bitset<32>) == 4);
  static_assert(sizeof(Bitset<33>) == 8 && sizeof(Bitset<64>) == 8);
  Bitset<64> wide;
  wide.set(63, true);
  wide.set(0, true);
  EXPECT_EQ(wide.field, 0x8000000000000001ull);
  wide.set(0, false);
  EXPECT_TRUE(wide.get(63));
  EXPECT_FALSE(wide.get(0));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VornTest::runReportingToStderr([] { Bitset<8>().get(8); }), VornTest::assertionPattern("position < N"));
}

TEST(BitsetDescriptorTest, TheFactoryAdoptsFillsAndRetries) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Descriptor* earlier = new Descriptor("Bitset<12>");
    EXPECT_EQ(DescriptorHelper<Bitset<12>>::getDescriptor(), earlier);

    Descriptors::addAliasTemplate("Bitset<13>", "NothingOfThatName");
    ASSERT_TRUE(isRegistered("Bitset<13>"));
    ASSERT_EQ(Descriptors::get("Bitset<13>"), nullptr);
    const Descriptor* filled = DescriptorHelper<Bitset<13>>::getDescriptor();
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(Descriptors::get("Bitset<13>"), filled);

    const Descriptor* first = getUniqueDescriptor<BitsetDescriptor<15>>("Bitset<15>");
    EXPECT_EQ(getUniqueDescriptor<BitsetDescriptor<15>>("Another"), first);
    EXPECT_FALSE(isRegistered("Another"));

    const Descriptor* bits = DescriptorHelper<Bitset<8>>::getDescriptor();
    EXPECT_EQ(bits->getClassName(), "Bitset<8>");
    EXPECT_EQ(bits->getDescriptor(), Descriptor::getClassDescriptor());
    EXPECT_EQ(bits->createInstance(), nullptr);
    EXPECT_EQ(bits->getTypeSize(), 0u);
    EXPECT_FALSE(bits->isNative());
    Bitset<8> value;
    bool flag = true;
    EXPECT_EQ(bits->get(Instance(&value, bits), Instance(&flag, boolean())), STATUS_FAILURE);
    EXPECT_EQ(bits->set(Instance(&value, bits), Instance(&flag, boolean())), STATUS_FAILURE);
  });
}

bool gFailBitsets = false;
bool failBitsetDescriptors(MemSize bytes) { return gFailBitsets && bytes == sizeof(BitsetDescriptor<14>); }

TEST(BitsetDescriptorTest, AFailedAllocationRegistersNothingAndALaterCallSucceeds) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    Memory::setFailureHook(&failBitsetDescriptors);
    gFailBitsets = true;
    EXPECT_EQ(getUniqueDescriptor<BitsetDescriptor<14>>("Bitset<14>"), nullptr);
    EXPECT_FALSE(isRegistered("Bitset<14>"));
    gFailBitsets = false;
    const Descriptor* made = DescriptorHelper<Bitset<14>>::getDescriptor();
    Memory::setFailureHook(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Descriptors::get("Bitset<14>"), made);
  });
}

// ---- single bits ----

TEST(BitDescriptorTest, PositionsNamesAndSizes) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    EXPECT_EQ(PositionedBitDescriptor::getPositionDescriptor(3), nullptr);
    unsigned char bytes[2] = {0, 0};
    EXPECT_EQ(Bit::getOffsetInstance(bytes, 16, 11).descriptor, nullptr);
    PositionedBitDescriptor::registerAllDescriptor();
    std::vector<const Descriptor*> positions;
    for (int k = 0; k < 8; ++k) positions.push_back(PositionedBitDescriptor::getPositionDescriptor(k));
    const size_t entries = registeredNames().size();
    PositionedBitDescriptor::registerAllDescriptor();
    EXPECT_EQ(registeredNames().size(), entries);
    const BitDescriptor* bit = static_cast<const BitDescriptor*>(Descriptors::get("Bit"));
    ASSERT_NE(bit, nullptr);
    EXPECT_EQ(bit->getPosition(), -1);
    EXPECT_EQ(bit->getTypeSize(), 1u);
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE(k);
      const BitDescriptor* positioned = static_cast<const BitDescriptor*>(positions[static_cast<size_t>(k)]);
      ASSERT_NE(positioned, nullptr);
      EXPECT_EQ(PositionedBitDescriptor::getPositionDescriptor(k), positioned);
      EXPECT_EQ(positioned->getClassName(), ("PositionedBit<" + std::to_string(k) + ">").c_str());
      EXPECT_EQ(positioned->getPosition(), k);
      EXPECT_EQ(positioned->getSuperclass(), bit);
      EXPECT_EQ(positioned->getTypeSize(), 1u);
    }
    EXPECT_EQ(Bit::getOffsetInstance(bytes, 16, 11), Instance(bytes + 1, positions[3]));
    EXPECT_EQ(Bit::getOffsetInstance(bytes, 16, 0), Instance(bytes, positions[0]));
    EXPECT_EQ(Bit::getOffsetInstance(bytes, 8, 7), Instance(bytes, positions[7]));
    Bitset<8> set;
    EXPECT_EQ(Bit::getInstance(set, 5), Instance(&set.field, positions[5]));
    struct Ref : BitrefBase {
      unsigned char* bits;
      bool get() const override { return false; }
      void set(bool) override {}
      void flip() override {}
      bool operator~() const override { return true; }
      U32 getPosition() const override { return 9; }
      void* getBitsetPtr() const override { return bits; }
      U32 getBitsetSize() const override { return 16; }
    } ref;
    ref.bits = bytes;
    EXPECT_EQ(Bit::getInstance(&ref), Instance(bytes + 1, positions[1]));
  });
}

TEST(BitDescriptorTest, PositionsOutsideTheByteStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const report =
      "Assertion failed: position >= 0 && position < 8, function static String "
      "PositionedBitDescriptor::getName\\(int\\), file Common/Framework/BitDescriptor, line 59";
  EXPECT_DEATH(VornTest::runReportingToStderr([] { PositionedBitDescriptor::getName(8); }), report);
  EXPECT_DEATH(VornTest::runReportingToStderr([] { PositionedBitDescriptor::getName(-1); }), report);
}

TEST(BitDescriptorTest, ReadsAndWritesOneBitThroughNativeValues) {
  PositionedBitDescriptor::registerAllDescriptor();
  auto at = [](int k) { return PositionedBitDescriptor::getPositionDescriptor(k); };
  struct Read {
    U8 byte;
    int position;
    bool expected;
  } const reads[] = {{0x80, 7, true}, {0x80, 6, false}, {0x01, 0, true}, {0xFE, 0, false}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.position);
    U8 byte = r.byte;
    bool value = !r.expected;
    EXPECT_EQ(at(r.position)->get(Instance(&byte, at(r.position)), Instance(&value, boolean())), STATUS_SUCCESS);
    EXPECT_EQ(value, r.expected);
    EXPECT_EQ(byte, r.byte);
  }
  struct Write {
    U8 before;
    int position;
    bool value;
    U8 after;
  } const writes[] = {{0x00, 0, true, 0x01}, {0xFF, 3, false, 0xF7}, {0x80, 7, true, 0x80}, {0x0F, 7, true, 0x8F}};
  for (const Write& w : writes) {
    SCOPED_TRACE(w.position);
    U8 byte = w.before;
    bool value = w.value;
    EXPECT_EQ(at(w.position)->set(Instance(&byte, at(w.position)), Instance(&value, boolean())), STATUS_SUCCESS);
    EXPECT_EQ(byte, w.after);
  }
  // Into a String: the text the Boolean gives.
  U8 byte = 0x04;
  String out;
  EXPECT_EQ(at(2)->get(Instance(&byte, at(2)), Instance(&out, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(out, "true");
}

TEST(BitDescriptorTest, OtherSidesAreRefusedAndTheByteKept) {
  PositionedBitDescriptor::registerAllDescriptor();
  const Descriptor* bit = PositionedBitDescriptor::getPositionDescriptor(1);
  U8 byte = 0x02;
  ThreadModes mode(ThreadModes::UHP);
  const Instance enumeration(&mode, ThreadModes::getClassDescriptor());
  Object object;
  const Instance asObject(&object, Object::getClassDescriptor());
  for (const Instance& other : {enumeration, asObject}) {
    EXPECT_EQ(bit->get(Instance(&byte, bit), other), STATUS_FAILURE);
    EXPECT_EQ(bit->set(Instance(&byte, bit), other), STATUS_FAILURE);
  }
  EXPECT_EQ(mode.data, ThreadModes::UHP);
  // A native source that gives no Boolean leaves the bit.
  I32 number = 0;
  EXPECT_EQ(bit->set(Instance(&byte, bit), Instance(&number, DescriptorHelper<I32>::getDescriptor())), STATUS_FAILURE);
  EXPECT_EQ(byte, 0x02);
}

// ---- base types ----

TEST(BaseTypesTest, RegistersTheBaseTypesBitsetsAndPositionedBitsOnce) {
  Descriptors::registerBaseTypes();
  for (const char* name : {"Boolean", "I32", "U32", "U16", "I16", "U8", "I8", "S64", "U64", "F64", "String", "Name",
                           "DateTime", "Integer", "Bit"}) {
    EXPECT_TRUE(isRegistered(name)) << name;
  }
  EXPECT_EQ(Descriptors::get("Integer"), Descriptors::get("I32"));
  for (int n = 1; n <= 64; ++n) {
    const std::string name = "Bitset<" + std::to_string(n) + ">";
    EXPECT_NE(Descriptors::get(name.c_str()), nullptr) << name;
  }
  EXPECT_FALSE(isRegistered("Bitset<0>"));
  EXPECT_FALSE(isRegistered("Bitset<65>"));
  for (int k = 0; k < 8; ++k) EXPECT_NE(PositionedBitDescriptor::getPositionDescriptor(k), nullptr);
  const std::vector<std::string> names = registeredNames();
  Descriptors::registerBaseTypes();
  EXPECT_EQ(registeredNames(), names);
}

}  // namespace
