// Every root, session and service class written in the text, JSON, tiny binary and MAT formats
// and read back (objects by the object decoder, value classes by a single-value translator)
// gives the JSON text it was written from; the JSON is read by nlohmann-json and the MAT files
// by matio, peers we did not write.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "framework/serialization/TextDecoder.h"
#include "framework/serialization/TinyBinary.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "tests/infrastructure/format_round_trip.h"
#include "tests/infrastructure/root_class_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

std::unique_ptr<Decoder> decoderFor(const Format& format, DecoderTranslator* translator) {
  switch (format.type) {
    case Serializer::Format::JSON:
      return std::make_unique<JsonDecoder>(translator);
    case Serializer::Format::TEXT:
      return std::make_unique<TextDecoder>(translator);
    case Serializer::Format::TINY_BINARY:
      return std::make_unique<TinyBinaryDecoder>(translator);
    default:
      return std::make_unique<MatDecoder>(translator);
  }
}

class RootClassFormats : public ::testing::Test {
 protected:
  // The instance written in the format; links by name, so that they read back into the other
  // tree's objects.
  Status write(const Instance& instance, const Format& format) { return mFiles.write(instance, format); }

  // An object read back into the reading tree: the object decoder's new top-level instance.
  std::unique_ptr<const Object> readObject(const Format& format) { return mFiles.read(format, &mReading); }

  // A value decoded into target by a single-value translator.
  Status readValue(const Format& format, const Instance& target) {
    SingleValueTranslatorBase translator(target);
    std::unique_ptr<Decoder> decoder = decoderFor(format, &translator);
    if (format.toFile) return decoder->parse(mFiles.path());
    StringStream stream(&mFiles.bytes());
    return decoder->parse(&stream);
  }

  LogCapture mLog;  // the roots' "state" is read back through a setter that takes only 2
  FormatRoundTrip mFiles{"sample.mat"};
  Targets mWriting;
  Targets mReading;
};

TEST_F(RootClassFormats, EveryClassReadsBackIntoTheJsonItWasWrittenFrom) {
  for (const RootServiceClass& row : kRootServiceClasses) {
    Made sample(row);
    sample.fill(&mWriting);
    const std::string expected = sample.json();
    for (const Format& format : kFormats) {
      SCOPED_TRACE(std::string(row.name) + " in " + format.name);
      ASSERT_EQ(write(sample.instance(), format), STATUS_SUCCESS);
      if (row.isObject) {
        const std::unique_ptr<const Object> read = readObject(format);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getDescriptor(), sample.descriptor());
        EXPECT_EQ(jsonOf(Instance(read.get())), expected);
      } else {
        Made read(row);
        EXPECT_EQ(readValue(format, read.instance()), STATUS_SUCCESS);
        EXPECT_EQ(read.json(), expected);
      }
    }
  }
}

TEST_F(RootClassFormats, AForeignJsonReaderFindsTheClassAndEveryFieldWritten) {
  for (const RootServiceClass& row : kRootServiceClasses) {
    SCOPED_TRACE(row.name);
    Made sample(row);
    sample.fill(&mWriting);
    ASSERT_EQ(write(sample.instance(), kFormats[0]), STATUS_SUCCESS);
    nlohmann::json fields;
    ASSERT_NO_FATAL_FAILURE(expectJsonOfClass(mFiles.text(), row.name, sample.descriptor(), fields));
    if (Object* object = sample.object()) {
      EXPECT_EQ(fields["name"], object->getName().getFullName().get());
    }
  }
  // A few values as a foreign reader sees them.
  Made simulation("Simulation");
  simulation.fill(&mWriting);
  ASSERT_EQ(write(simulation.instance(), kFormats[0]), STATUS_SUCCESS);
  const nlohmann::json fields = nlohmann::json::parse(mFiles.text())[1]["Simulation"];
  EXPECT_EQ(fields["duration"], 12.5);
  EXPECT_EQ(fields["stimuliDelay"], -1.5e-3);
  EXPECT_EQ(fields["text"], "step \"response\", 10 %");
  EXPECT_EQ(fields["measurements"], nlohmann::json::array({"root/m1", "root/m2"}));
  EXPECT_EQ(fields["result"], "root/result");
}

// The MAT file's one variable is a structure of the class ("type__class") with a member for
// every field.
TEST_F(RootClassFormats, MatioReadsEachClassAsAStructureOfItsFields) {
  const Format& mat = kFormats[3];
  for (const RootServiceClass& row : kRootServiceClasses) {
    SCOPED_TRACE(row.name);
    Made sample(row);
    sample.fill(&mWriting);
    ASSERT_EQ(write(sample.instance(), mat), STATUS_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(expectMatStructureOfClass(mFiles.path(), row.name, sample.descriptor()));
  }
}

}  // namespace
