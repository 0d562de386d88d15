// First lookups of a numeric type's descriptors on several threads at once: every thread gets
// the descriptor whole, its fields described, never one that another thread is still making.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <utility>

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Field.h"
#include "numeric/BitArray.h"
#include "numeric/QuantizedValue.h"

namespace {

// A policy no other code asks for, one per round, so that each round's first lookups are the
// process's first.
template <int Round>
struct FreshPolicy : BinaryQuantizer::Unsigned::Fast {
  static const Descriptor* getClassDescriptor() {
    static const std::string name = "NumericConcurrency::FreshPolicy" + std::to_string(Round);
    return ClassDescriptor<FreshPolicy>::get(name.c_str(), nullptr, nullptr);
  }
};

// Two threads released at once ask for the field; both must find it.
template <class ExtraData>
void bothThreadsFindTheField(const char* field) {
  std::latch start(2);
  const Field* found[2] = {nullptr, nullptr};
  auto ask = [&](int which) {
    start.arrive_and_wait();
    const Descriptor* descriptor = ExtraData::getClassDescriptor();
    found[which] = descriptor != nullptr ? descriptor->getField(String(field)) : nullptr;
  };
  std::thread first(ask, 0);
  std::thread second(ask, 1);
  first.join();
  second.join();
  EXPECT_NE(found[0], nullptr) << field;
  EXPECT_NE(found[1], nullptr) << field;
  EXPECT_EQ(found[0], found[1]);
}

template <int... Rounds>
void quantizedRounds(std::integer_sequence<int, Rounds...>) {
  (bothThreadsFindTheField<TypedQuantizedValueExtraData<FreshPolicy<Rounds>>>("nbBits"), ...);
}

TEST(NumericDescriptorConcurrency, TwoThreadsAskingFirstForAFreshQuantizedTypesExtraDataBothSeeItsFields) {
  quantizedRounds(std::make_integer_sequence<int, 16>());
}

TEST(NumericDescriptorConcurrency, TwoThreadsAskingFirstForABitArraysExtraDataBothSeeItsFields) {
  bothThreadsFindTheField<TypedBitArrayExtraData<BitArray::Partial, U64>>("bitsOffset");
  bothThreadsFindTheField<TypedBitArrayExtraData<BitArray::Partial, U8>>("mask");
}

}  // namespace
