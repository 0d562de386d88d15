// Every simulation-model, parameter, processing, user-interface, category, measurement, preset
// and solver class written in the text, JSON, tiny binary and MAT formats and read back by the
// object decoder into a second tree gives the JSON text it was written from, and none of its
// unreflected members; the JSON is read by nlohmann-json and the MAT files by matio, peers we
// did not write.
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
#include "tests/infrastructure/model_class_members.h"
#include "tests/infrastructure/model_class_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

class ModelClassFormats : public ::testing::Test {
 protected:
  // The instance written in the format; links by name, so that they read back into the other
  // tree's objects.
  Status write(const Instance& instance, const Format& format) { return mFiles.write(instance, format); }

  // An object read back into the reading tree: the object decoder's new top-level instance.
  std::unique_ptr<const Object> readObject(const Format& format) { return mFiles.read(format, &mReading); }

  LogCapture mLog;
  FormatRoundTrip mFiles{"sample.mat"};
  ModelTargets mWriting;
  ModelTargets mReading;
};

TEST_F(ModelClassFormats, EveryClassReadsBackIntoTheJsonItWasWrittenFrom) {
  for (const ModelClass& row : kModelClasses) {
    MadeModel sample(row);
    sample.fill(mWriting);
    const std::string expected = sample.json();
    MadeModel plain(row);
    EXPECT_NE(expected, plain.json()) << row.name << ": the sample differs from a new instance";
    for (const Format& format : kFormats) {
      SCOPED_TRACE(std::string(row.name) + " in " + format.name);
      ASSERT_EQ(write(sample.instance(), format), STATUS_SUCCESS);
      const std::unique_ptr<const Object> read = readObject(format);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->getDescriptor(), sample.descriptor());
      EXPECT_EQ(modelJsonOf(Instance(read.get())), expected);
    }
  }
}

// The members no text carries, set apart in the sample, read back as a new instance holds them.
TEST_F(ModelClassFormats, NoFormatCarriesAnUnreflectedMember) {
  using namespace VornTest::ModelMembers;
  forEachClass([&](const auto& tag) {
    using C = typename std::decay_t<decltype(tag)>::Type;
    forEachMemberOf<C>([&](const auto& row) {
      using Row = std::decay_t<decltype(row)>;
      using T = typename Row::Class;
      if constexpr (!Row::readFromText && Row::kind != Kind::Scratch) {
        MadeModel sample(*modelClass(tag.name));
        sample.fill(mWriting);
        Made<C> other;
        T& written = sample.as<C>();
        const MemberCase<Row> member(written.*row.pointer, other.object->*row.pointer, &written, other.object);
        const Made<C> fresh;
        for (const Format& format : kFormats) {
          SCOPED_TRACE(std::string(tag.name) + "." + row.name + " in " + format.name);
          ASSERT_EQ(write(sample.instance(), format), STATUS_SUCCESS);
          const std::unique_ptr<const Object> read = readObject(format);
          const auto* const back = dynamic_cast<const C*>(read.get());
          ASSERT_NE(back, nullptr);
          expectAsNew<Row>(static_cast<const T&>(*back).*row.pointer, fresh.object->*row.pointer);
        }
      }
    });
  });
}

// A preset's own "parameters" hides the inherited link of that name: the text form carries the
// own one only, so that what is read back into it is what was written from it.
TEST_F(ModelClassFormats, APresetCarriesItsOwnParametersNotTheInheritedLinkOfThatName) {
  const struct {
    bool inheritedSet;
    bool ownSet;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& each : cases) {
    for (const Format& format : kFormats) {
      SCOPED_TRACE(std::string(format.name) + (each.inheritedSet ? " inherited" : "") + (each.ownSet ? " own" : ""));
      Preset preset;
      placeModel(preset, mWriting, "preset3");
      if (each.inheritedSet) preset.Parametrizable::parameters = mWriting.parameters;
      if (each.ownSet) preset.parameters = mWriting.parameters;
      ASSERT_EQ(write(Instance(&preset), format), STATUS_SUCCESS);
      const std::unique_ptr<const Object> read = readObject(format);
      ASSERT_NE(read, nullptr);
      const auto* const back = dynamic_cast<const Preset*>(read.get());
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->getParameters().get(), each.ownSet ? mReading.parameters : nullptr);
      EXPECT_EQ(back->Parametrizable::parameters.get(), nullptr);
    }
  }
  Preset preset;
  placeModel(preset, mWriting, "preset3");
  preset.Parametrizable::parameters = mWriting.inherited != nullptr ? mWriting.parameters : nullptr;
  ASSERT_EQ(write(Instance(&preset), kFormats[0]), STATUS_SUCCESS);
  const std::string json = mFiles.text();
  EXPECT_EQ(json.find("\"parameters\""), json.rfind("\"parameters\"")) << "one key of that name: " << json;
}

TEST_F(ModelClassFormats, AForeignJsonReaderFindsTheClassAndEveryFieldWritten) {
  for (const ModelClass& row : kModelClasses) {
    SCOPED_TRACE(row.name);
    MadeModel sample(row);
    sample.fill(mWriting);
    ASSERT_EQ(write(sample.instance(), kFormats[0]), STATUS_SUCCESS);
    nlohmann::json fields;
    ASSERT_NO_FATAL_FAILURE(expectJsonOfClass(mFiles.text(), row.name, sample.descriptor(), fields));
    EXPECT_EQ(fields["name"], sample.object().getName().getFullName().get());
  }
  // A few values as a foreign reader sees them.
  MadeModel result(*modelClass("Result"));
  result.fill(mWriting);
  ASSERT_EQ(write(result.instance(), kFormats[0]), STATUS_SUCCESS);
  const nlohmann::json fields = nlohmann::json::parse(mFiles.text())[1]["Result"];
  EXPECT_EQ(fields["files"], nlohmann::json::array({"/var/bench/results/a.mat", "/var/bench/results/b.mat"}));
  EXPECT_EQ(fields["run"], "root/run");
  EXPECT_EQ(fields["analysisTemplatePath"], "/opt/bench/templates/step.tpl");
}

// The MAT file's one variable is a structure of the class ("type__class") with a member for
// every field.
TEST_F(ModelClassFormats, MatioReadsEachClassAsAStructureOfItsFields) {
  const Format& mat = kFormats[3];
  for (const ModelClass& row : kModelClasses) {
    SCOPED_TRACE(row.name);
    MadeModel sample(row);
    sample.fill(mWriting);
    ASSERT_EQ(write(sample.instance(), mat), STATUS_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(expectMatStructureOfClass(mFiles.path(), row.name, sample.descriptor()));
  }
}

}  // namespace
