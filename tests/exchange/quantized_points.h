// What the quantized connection tests share: the points of quantized words and of doubles as the
// range rule of a point regroups them, the records and extra data of a set of parameters, one set
// of parameters per policy, slots laid out one byte off alignment with canaries, the extra data a
// quantized end refuses and the refusal of connections without memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exchange/ExchangedData.h"
#include "exchange/connections/ConnectionFactory.h"
#include "exchange/connections/QuantizedConnectionPoint.h"
#include "exchange/modifiers/Modifiers.h"
#include "numeric/BitArray.h"
#include "platform/base/Memory.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/test_support.h"

namespace QuantizedTest {

template <class T>
const Descriptor* typeOf() {
  return DescriptorHelper<T>::getDescriptor();
}

template <class Q>
std::string policyName() {
  return ExchangeTest::nameOf(Q::getClassDescriptor());
}

inline Vorn::SharedPtr<Vorn::Modifiers::Modifier> noModifier() { return Vorn::Modifiers::None::rebuild(Vorn::NoType()); }
inline Vorn::SharedPtr<Vorn::Modifiers::Modifier> scaleBy(double factor) { return Vorn::Modifiers::Scale::rebuild({factor}); }

struct Parameters {
  double maximum;
  double minimum;
  unsigned nbBits;
  unsigned bitsOffset;
};

// The record a data point of these parameters carries.
template <class Q>
typename Q::template Quantizer<NaturalWord<Q>> recordOf(const Parameters& p) {
  typename Q::template Quantizer<NaturalWord<Q>> record{};
  record.buildData(p.nbBits, p.maximum, p.minimum, p.bitsOffset);
  return record;
}

template <class Q>
double unquantized(const Parameters& p, U16 bits) {
  NaturalWord<Q> word;
  std::memcpy(&word, &bits, sizeof word);
  double value = 0;
  recordOf<Q>(p).unquantize(word, value);
  return value;
}

// The word the record makes of value over a word holding bits before.
template <class Q>
U16 quantized(const Parameters& p, double value, U16 bits) {
  NaturalWord<Q> word;
  std::memcpy(&word, &bits, sizeof word);
  recordOf<Q>(p).quantize(value, word);
  std::memcpy(&bits, &word, sizeof word);
  return bits;
}

// The extra data getDataPoint makes for these parameters.
template <class Q>
Vorn::SharedPtr<Vorn::DataPoint::ExtraData> extraDataOf(const Parameters& p) {
  NaturalWord<Q> scratch = 0;
  return QuantizedValue<Q>::getDataPoint(scratch, p.maximum, p.minimum, p.nbBits, p.bitsOffset).instanceExtraData;
}

// count elements of Value at address with extra, as the range rule of a point regroups them.
template <class Value>
Vorn::ConnectionPoint wordsPoint(void* address, const Vorn::SharedPtr<Vorn::DataPoint::ExtraData>& extra, int count) {
  const Vorn::DataPoint::QueryResult result(Instance(address, typeOf<Value>()), nullptr, extra, count);
  return count >= 2 ? Vorn::ConnectionPoint(result, true, 0, count - 1) : Vorn::ConnectionPoint(result, false, 0, 0);
}
inline Vorn::ConnectionPoint doublesPoint(void* address, int count) {
  return wordsPoint<F64>(address, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), count);
}

// With every allocation refused, the consolidated connection of the pairs (froms[i], tos[i]) and
// the single one of pair `single` are null. The modifier is made before: only the connections'
// allocations fail.
inline void expectNullWithoutMemory(Vorn::ConnectionFactory::CreatorBase* creator, const List<Vorn::ConnectionPoint>& froms,
                                    const List<Vorn::ConnectionPoint>& tos, Integer single, Vorn::ConnectionGroup& group) {
  const Vorn::SharedPtr<Vorn::Modifiers::Modifier> none = noModifier();
  Memory::setFailureHook([](MemSize) { return true; });
  Vorn::Connection* const failed = creator->createConsolidatedConnections(froms, tos, *none, group);
  Vorn::Connection* const failedSingle = creator->createConnection(froms[single], tos[single], *none, group);
  Memory::setFailureHook(nullptr);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(failedSingle, nullptr);
}

// A large-array end of count elements of the element type type, whatever the count.
inline Vorn::ConnectionPoint runPoint(void* address, const Descriptor* type,
                                      const Vorn::SharedPtr<Vorn::DataPoint::ExtraData>& extra, int count) {
  Vorn::ConnectionPoint point;
  point.instance = Instance(address, type);
  point.instanceExtraData = extra;
  point.numDataPoint = count;
  point.itemDescriptor = type;
  return point;
}

inline Vorn::ConnectionFactory::CreatorBase* creatorOf(const Descriptor* from, const Descriptor* to, const Descriptor* modifier) {
  return Vorn::ConnectionFactory::getFactory()->getCreator(from, to, modifier);
}

// The pairs (froms[i], tos[i]) through the factory, a single connection each or one consolidated
// connection of them all, each stepped once; the connections stay for more steps.
inline std::vector<std::unique_ptr<Vorn::Connection>> stepPairs(const List<Vorn::ConnectionPoint>& froms,
                                                                const List<Vorn::ConnectionPoint>& tos,
                                                                const Vorn::Modifiers::Modifier& modifier, bool consolidated,
                                                                Vorn::ConnectionGroup& group) {
  std::vector<std::unique_ptr<Vorn::Connection>> made;
  if (consolidated) {
    made.emplace_back(Vorn::ConnectionFactory::createConsolidatedConnections(froms, tos, modifier, group));
  } else {
    for (Integer i = 0; i < froms.getCount(); ++i) {
      made.emplace_back(Vorn::ConnectionFactory::createConnection(froms[i], tos[i], modifier, group));
    }
  }
  for (auto& c : made) {
    EXPECT_NE(c, nullptr);
    if (c) c->doTransfer();
  }
  return made;
}

// The single connection from `from` to `to`, and the consolidated one of the pairs (acceptedFrom,
// acceptedTo) and (from, to), are refused, each with one log line that names type and holds
// logged.
inline void expectRefused(const Vorn::ConnectionPoint& from, const Vorn::ConnectionPoint& to,
                          const Vorn::ConnectionPoint& acceptedFrom, const Vorn::ConnectionPoint& acceptedTo,
                          const char* type, const char* logged, Vorn::ConnectionGroup& group) {
  for (const bool consolidated : {false, true}) {
    const VornTest::LogCapture capture;
    List<Vorn::ConnectionPoint> froms;
    List<Vorn::ConnectionPoint> tos;
    froms.pushBackItem(acceptedFrom);
    froms.pushBackItem(from);
    tos.pushBackItem(acceptedTo);
    tos.pushBackItem(to);
    const Vorn::SharedPtr<Vorn::Modifiers::Modifier> scale = scaleBy(2.0);
    Vorn::Connection* const c = consolidated ? Vorn::ConnectionFactory::createConsolidatedConnections(froms, tos, *scale, group)
                                             : Vorn::ConnectionFactory::createConnection(from, to, *scale, group);
    EXPECT_EQ(c, nullptr) << (consolidated ? "consolidated" : "single");
    delete c;
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_TRUE(capture.contains(type)) << capture.texts()[0];
    EXPECT_TRUE(capture.contains(logged)) << capture.texts()[0];
  }
}

// point is a rebuilt end of one word of Q's natural type at address, with new extra data of p.
template <class Q>
void expectRebuiltWord(const Vorn::ConnectionPoint& point, const void* address, const Parameters& p) {
  typedef TypedQuantizedValueExtraData<Q> Data;
  EXPECT_EQ(point.instance.instance, address);
  EXPECT_EQ(point.instance.descriptor, typeOf<Vorn::Quantized::NaturalValue<Q>>());
  EXPECT_EQ(point.itemDescriptor, typeOf<Vorn::Quantized::NaturalValue<Q>>());
  EXPECT_EQ(point.numDataPoint, 1);
  EXPECT_EQ(point.group, nullptr);
  ASSERT_NE(point.instanceExtraData.get(), nullptr);
  const auto* data = static_cast<const Data*>(point.instanceExtraData->getAsClass(Data::getClassDescriptor()));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->maximum, p.maximum);
  EXPECT_EQ(data->minimum, p.minimum);
  EXPECT_EQ(data->nbBits, p.nbBits);
  EXPECT_EQ(data->bitsOffset, p.bitsOffset);
}

// point is a rebuilt end of one double at address.
inline void expectRebuiltDouble(const Vorn::ConnectionPoint& point, const void* address) {
  EXPECT_EQ(point.instance.instance, address);
  EXPECT_EQ(point.instance.descriptor, typeOf<F64>());
  EXPECT_EQ(point.numDataPoint, 1);
  EXPECT_EQ(point.instanceExtraData.get(), nullptr);
}

// Extra data a quantized end refuses, and what the refusal's log line holds.
struct Refusal {
  const char* what;
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> extra;
  const char* logged;
};

// What an end of Q refuses: no extra data, a bit array's record (over bits), otherPolicy, valid
// with 17 bits, valid with a field past the word, and outsideLimits, in this order.
template <class Q>
std::vector<Refusal> refusalsOf(U8& bits, const Parameters& valid, const Refusal& otherPolicy, const Refusal& outsideLimits) {
  return {{"no extra data", {}, "carries no quantizer data"},
          {"a bit-array record", BitArray::getDataPoint(bits, 3, 2).instanceExtraData, "TypedBitArrayExtraData<U8> where"},
          otherPolicy,
          {"17 bits", extraDataOf<Q>({valid.maximum, valid.minimum, 17, valid.bitsOffset}), "nbBits 17"},
          {"a field past the word", extraDataOf<Q>({valid.maximum, valid.minimum, valid.nbBits, 9}), "bitsOffset 9"},
          outsideLimits};
}

// Words and doubles laid out one byte off alignment, with canaries behind the last element.
class Slots {
 public:
  static constexpr unsigned char kWordCanary = 0xA5;
  static constexpr unsigned char kValueCanary = 0x5A;

  Slots(int words, int doubles) : mWords(1 + 2 * words + 16, kWordCanary), mDoubles(1 + 8 * doubles + 16, kValueCanary) {}
  void* word(int i) { return mWords.data() + 1 + 2 * i; }
  void* value(int i) { return mDoubles.data() + 1 + 8 * i; }
  void setWord(int i, U16 bits) { std::memcpy(word(i), &bits, 2); }
  U16 getWord(int i) {
    U16 bits;
    std::memcpy(&bits, word(i), 2);
    return bits;
  }
  void set(int i, double v) { std::memcpy(value(i), &v, 8); }
  double get(int i) {
    double v;
    std::memcpy(&v, value(i), 8);
    return v;
  }
  // The double i was never written.
  bool untouched(int i) { return filledWith(value(i), 8, kValueCanary); }
  bool wordUntouched(int i) { return filledWith(word(i), 2, kWordCanary); }

 private:
  static bool filledWith(const void* at, int n, unsigned char canary) {
    const unsigned char* b = static_cast<const unsigned char*>(at);
    for (int k = 0; k < n; ++k) {
      if (b[k] != canary) return false;
    }
    return true;
  }

  std::vector<unsigned char> mWords;
  std::vector<unsigned char> mDoubles;
};

// Slots of an exchanged-data page behind one byte: a Signed Accurate word (at an odd address), a
// vector of three, a double and a vector of three doubles.
struct OddPage {
  OddPage() {
    const bool byte = store.addData(typeOf<U8>(), 1) != nullptr;
    word = store.addData(typeOf<Vorn::Quantized::SignedAccurate>(), 1);
    words = store.addData(typeOf<Vorn::Quantized::SignedAccurate>(), 3);
    value = store.addData(typeOf<F64>(), 1);
    values = store.addData(typeOf<F64>(), 3);
    laidOut = byte && word && words && value && values && reinterpret_cast<uintptr_t>(word) % 2 == 1;
  }

  ExchangedData store;
  void* word;
  void* words;
  void* value;
  void* values;
  bool laidOut;
};

// One set of parameters per policy, within its limits.
template <class Q>
Parameters usualParameters() {
  if constexpr (Q::isSigned) {
    return Q::isAccurate ? Parameters{7.0, -8.0, 11, 3} : Parameters{12.0, -12.5, 10, 0};
  } else {
    return Q::isAccurate ? Parameters{10.0, -10.0, 12, 4} : Parameters{5.0, -3.0, 9, 0};
  }
}

}  // namespace QuantizedTest
