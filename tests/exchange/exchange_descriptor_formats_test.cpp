// Every reflected exchange type, filled away from its defaults, written in the JSON, text, tiny
// binary and MAT formats and read back gives the JSON text it was written from. Objects are
// read by the object decoder into a second tree; plain values into a new instance of their type,
// and in MAT files, which hold objects, as the field of a holder object. The JSON is read by
// nlohmann-json, a parser we did not write.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "framework/collections/ListDescriptor.h"
#include "framework/collections/UniquePtrDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "framework/serialization/TextDecoder.h"
#include "framework/serialization/TinyBinary.h"
#include "tests/exchange/exchange_reflected_samples.h"
#include "tests/infrastructure/format_round_trip.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// An object with one field, "value", of type T: how a plain value goes into a MAT file.
template <class T>
class Holder : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    static const std::string name = "Test::Holder<" + textOf(DescriptorHelper<T>::getDescriptor()->getClassName()) + ">";
    return ClassDescriptor<Holder>::get(name.c_str(), &Object::getClassDescriptor,
                                        [](Descriptor& d) { d.addField("value", VORN_FIELD_PLACE(Holder, value)); });
  }
  T value;
};

class ExchangeDescriptorFormats : public ::testing::Test {
 public:
  // A plain value written in the format and read into a new instance of its type; the JSON of
  // what was read, or what went wrong.
  std::string valueRoundTrip(const Made& sample, const Format& format) {
    if (mFiles.write(sample.instance(), format) != STATUS_SUCCESS) return "<write failed>";
    const Made read(sample.type());
    StringStream stream(&mFiles.bytes());
    Status status = STATUS_FAILURE;
    const std::string name = format.name;
    if (name == "json") status = SingleValueLoader::loadInto<JsonDecoder>(static_cast<StreamProvider*>(&stream), read.instance());
    if (name == "text") status = SingleValueLoader::loadInto<TextDecoder>(static_cast<StreamProvider*>(&stream), read.instance());
    if (name == "tiny_bin") {
      status = SingleValueLoader::loadInto<TinyBinaryDecoder>(static_cast<StreamProvider*>(&stream), read.instance());
    }
    if (status != STATUS_SUCCESS) return "<read failed>";
    return read.json();
  }

  // The value as the field of a holder object in a MAT file, read back by the object decoder.
  template <class T>
  std::string heldRoundTrip(const Made& sample, const Format& format) {
    if (writeHeld<T>(sample, format) != STATUS_SUCCESS) return "<write failed>";
    const std::unique_ptr<const Object> read = mFiles.read(format, &mReading);
    const auto* back = read != nullptr ? read->getAs<Holder<T>>() : nullptr;
    if (back == nullptr) return "<no holder read>";
    return jsonOf(Instance(&back->value));
  }

  template <class T>
  Status writeHeld(const Made& sample, const Format& format) {
    Holder<T> holder;
    holder.value = sample.as<T>();
    return mFiles.write(Instance(&holder), format);
  }

  std::string objectRoundTrip(const Made& sample, const Format& format) {
    if (mFiles.write(sample.instance(), format) != STATUS_SUCCESS) return "<write failed>";
    const std::unique_ptr<const Object> read = mFiles.read(format, &mReading);
    if (read == nullptr) return "<read failed>";
    if (read->getDescriptor() != sample.descriptor()) return "<read as another class>";
    return jsonOf(Instance(read.get()));
  }

  FormatRoundTrip mFiles{"sample.mat"};
  SampleTree mWriting;
  SampleTree mReading;
};

typedef std::string (ExchangeDescriptorFormats::*HeldRoundTrip)(const Made&, const Format&);
typedef Status (ExchangeDescriptorFormats::*HeldWrite)(const Made&, const Format&);

// What a plain value of a type does through its holder; nothing for an object.
struct Held {
  HeldRoundTrip roundTrip;
  HeldWrite write;
};

template <class T>
constexpr Held heldOf() {
  if constexpr (std::is_base_of_v<Object, T>) {
    return Held{nullptr, nullptr};
  } else {
    return Held{&ExchangeDescriptorFormats::heldRoundTrip<T>, &ExchangeDescriptorFormats::writeHeld<T>};
  }
}

#define VORN_HELD_ROW(Type, name, superclass, fields, kind) heldOf<Type>(),
const Held kHeld[] = {VORN_EXCHANGE_REFLECTED_TYPES(VORN_HELD_ROW)};
#undef VORN_HELD_ROW

TEST_F(ExchangeDescriptorFormats, EveryTypeReadsBackIntoTheJsonItWasWrittenFrom) {
  LogCapture log;
  for (size_t i = 0; i < sizeof kReflectedTypes / sizeof kReflectedTypes[0]; ++i) {
    const ReflectedType& type = kReflectedTypes[i];
    const Made sample(type);
    sample.fill(mWriting);
    const std::string expected = sample.json();
    if (!type.fieldList().empty()) {
      const Made plain(type);
      EXPECT_NE(expected, plain.json()) << type.name << ": the sample differs from a new instance";
    }
    for (const Format& format : kFormats) {
      SCOPED_TRACE(std::string(type.name) + " in " + format.name);
      std::string read;
      if (type.isObject()) {
        read = objectRoundTrip(sample, format);
      } else if (format.toFile) {
        read = (this->*kHeld[i].roundTrip)(sample, format);
      } else {
        read = valueRoundTrip(sample, format);
      }
      EXPECT_EQ(read, expected);
    }
  }
}

TEST_F(ExchangeDescriptorFormats, AForeignJsonReaderFindsTheTypeAndEveryFieldWritten) {
  for (const ReflectedType& type : kReflectedTypes) {
    SCOPED_TRACE(type.name);
    const Made sample(type);
    sample.fill(mWriting);
    nlohmann::json fields;
    ASSERT_NO_FATAL_FAILURE(expectJsonOfClass(sample.json(), type.name, sample.descriptor(), fields));
    // Computed fields are never written.
    for (Descriptor::Accessor each(sample.descriptor()); each.item != nullptr; ++each) {
      if (each->shadow != 0) {
        EXPECT_FALSE(fields.contains(each->getName().get())) << each->getName().get();
      }
    }
  }
  // A few values as a foreign reader sees them.
  const Made record(*reflectedType("SyncExchangerConnections"));
  record.fill(mWriting);
  const nlohmann::json fields = nlohmann::json::parse(record.json())[1]["SyncExchangerConnections"];
  EXPECT_EQ(fields["id"], nlohmann::json::array({"subsystem", "peer", "shared"}));
  EXPECT_EQ(fields["configFile"], "configs/peer.cfg");
  ASSERT_EQ(fields["inputs"].size(), 2u);
  EXPECT_EQ(fields["inputs"][0]["item"]["dataInExchanger"], "x[4:5]");
  EXPECT_EQ(fields["inputs"][0]["item"]["modifier"]["Vorn::Modifiers::Scale"]["factor"], -2.0);
  EXPECT_EQ(fields["outputs"][0]["item"]["modifier"]["Vorn::Modifiers::Threshold"]["threshold"], 0.5);

  const Made timings(*reflectedType("StepTimings"));
  timings.fill(mWriting);
  const nlohmann::json times = nlohmann::json::parse(timings.json())[1]["StepTimings"];
  EXPECT_EQ(times["stepTime"], 50000);
  EXPECT_EQ(times["simulationTime"], 4000000000u);
  const Made mode(*reflectedType("ThreadMode"));
  mode.fill(mWriting);
  const nlohmann::json modeFields = nlohmann::json::parse(mode.json())[1]["ThreadMode"];
  EXPECT_EQ(modeFields["mMode"], "UHP");
  EXPECT_EQ(modeFields["mCpu"], 3);
}

// The MAT file's one variable is a structure of the class ("type__class") with a member for each
// written field; a plain value is the member "value" of its holder, a structure of its fields.
TEST_F(ExchangeDescriptorFormats, MatioReadsEachTypeAsAStructureOfItsFields) {
  const Format& mat = kFormats[3];
  for (size_t i = 0; i < sizeof kReflectedTypes / sizeof kReflectedTypes[0]; ++i) {
    const ReflectedType& type = kReflectedTypes[i];
    SCOPED_TRACE(type.name);
    const Made sample(type);
    sample.fill(mWriting);
    if (type.isObject()) {
      ASSERT_EQ(mFiles.write(sample.instance(), mat), STATUS_SUCCESS);
      ASSERT_NO_FATAL_FAILURE(expectMatStructureOfClass(mFiles.path(), type.name, sample.descriptor()));
    } else {
      ASSERT_EQ((this->*kHeld[i].write)(sample, mat), STATUS_SUCCESS);
      const std::string holder = "Test::Holder<" + std::string(type.name) + ">";
      ASSERT_NO_FATAL_FAILURE(expectMatStructureOfClass(mFiles.path(), holder.c_str(), sample.descriptor(), "value"));
    }
  }
}

}  // namespace
