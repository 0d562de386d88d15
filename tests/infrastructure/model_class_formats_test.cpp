// Every simulation-model, parameter, processing, user-interface, category, measurement, preset
// and solver class written in the text, JSON, tiny binary and MAT formats and read back by the
// object decoder into a second tree gives the JSON text it was written from, and none of its
// unreflected members; the JSON is read by nlohmann-json and the MAT files by matio, peers we
// did not write.
#include <gtest/gtest.h>
#include <matio.h>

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
#include "tests/infrastructure/model_class_members.h"
#include "tests/infrastructure/model_class_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

struct Format {
  const char* name;
  Serializer::Format::Type type;
  bool toFile;
};

const Format kFormats[] = {
    {"json", Serializer::Format::JSON, false},
    {"text", Serializer::Format::TEXT, false},
    {"tiny_bin", Serializer::Format::TINY_BINARY, false},
    {"mat", Serializer::Format::MATLAB, true},
};

class ModelClassFormats : public ::testing::Test {
 protected:
  // The instance written in the format: into mBytes, or into the file mPath. Links are written
  // by name, so that they read back into the other tree's objects.
  Status write(const Instance& instance, const Format& format) {
    Serializer serializer;
    serializer.setFormat(format.type);
    serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
    if (format.toFile) return serializer.save(instance, mPath, nullptr);
    mBytes = String();
    StringStream stream(&mBytes);
    return serializer.save(instance, &stream, nullptr);
  }

  // An object read back into the reading tree: the object decoder's new top-level instance.
  const Object* readObject(const Format& format) {
    Context context(&mReading);
    if (format.toFile) return ObjectLoader::loadWithDecoder<Path, MatDecoder>(mPath, &context);
    StringStream stream(&mBytes);
    return ObjectLoader::loadWithFormat<StreamProvider*>(&stream, String(format.name), &context);
  }

  LogCapture mLog;
  TempDir mFolder;
  Path mPath{Path(mFolder.file("sample.mat").c_str())};
  String mBytes;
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
      const std::unique_ptr<const Object> read(readObject(format));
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
          const std::unique_ptr<const Object> read(readObject(format));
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
      const std::unique_ptr<const Object> read(readObject(format));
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
  const std::string json(mBytes.get(), static_cast<size_t>(mBytes.getCount()));
  EXPECT_EQ(json.find("\"parameters\""), json.rfind("\"parameters\"")) << "one key of that name: " << json;
}

// The names of every reflected field of the class and its superclasses.
std::vector<std::string> fieldNames(const Descriptor* type) {
  std::vector<std::string> names;
  for (Descriptor::Accessor each(type); each.item != nullptr; ++each) names.emplace_back(each->getName().get());
  return names;
}

TEST_F(ModelClassFormats, AForeignJsonReaderFindsTheClassAndEveryFieldWritten) {
  for (const ModelClass& row : kModelClasses) {
    SCOPED_TRACE(row.name);
    MadeModel sample(row);
    sample.fill(mWriting);
    ASSERT_EQ(write(sample.instance(), kFormats[0]), STATUS_SUCCESS);
    const nlohmann::json document =
        nlohmann::json::parse(std::string(mBytes.get(), static_cast<size_t>(mBytes.getCount())), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << mBytes.get();
    ASSERT_TRUE(document.is_array());
    ASSERT_EQ(document.size(), 2u);
    EXPECT_EQ(document[0]["version"], 1);
    ASSERT_TRUE(document[1].contains(row.name));
    const nlohmann::json& fields = document[1][row.name];
    for (const std::string& field : fieldNames(sample.descriptor())) EXPECT_TRUE(fields.contains(field)) << field;
    EXPECT_EQ(fields["name"], sample.object().getName().getFullName().get());
  }
  // A few values as a foreign reader sees them.
  MadeModel result(*modelClass("Result"));
  result.fill(mWriting);
  ASSERT_EQ(write(result.instance(), kFormats[0]), STATUS_SUCCESS);
  const nlohmann::json fields = nlohmann::json::parse(mBytes.get())[1]["Result"];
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
    mat_t* file = Mat_Open(mPath.get(), MAT_ACC_RDONLY);
    ASSERT_NE(file, nullptr);
    matvar_t* variable = Mat_VarReadNext(file);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->class_type, MAT_C_STRUCT);
    matvar_t* typeClass = Mat_VarGetStructFieldByName(variable, "type__class", 0);
    ASSERT_NE(typeClass, nullptr);
    ASSERT_EQ(typeClass->class_type, MAT_C_CHAR);
    std::string text;
    if (typeClass->data_type == MAT_T_UINT16 || typeClass->data_type == MAT_T_UTF16) {
      const auto* units = static_cast<const unsigned short*>(typeClass->data);
      for (size_t i = 0; i < typeClass->nbytes / 2; ++i) text.push_back(static_cast<char>(units[i]));
    } else {
      text.assign(static_cast<const char*>(typeClass->data), typeClass->nbytes);
    }
    EXPECT_EQ(text, row.name);
    for (const std::string& field : fieldNames(sample.descriptor())) {
      EXPECT_NE(Mat_VarGetStructFieldByName(variable, field.c_str(), 0), nullptr) << field;
    }
    Mat_VarFree(variable);
    EXPECT_EQ(Mat_VarReadNextInfo(file), nullptr);
    Mat_Close(file);
  }
}

}  // namespace
