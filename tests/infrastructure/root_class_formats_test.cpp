// Every root, session and service class written in the text, JSON, tiny binary and MAT formats
// and read back (objects by the object decoder, value classes by a single-value translator)
// gives the JSON text it was written from; the JSON is read by nlohmann-json and the MAT files
// by matio, peers we did not write.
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
#include "tests/infrastructure/root_class_samples.h"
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

  // A value decoded into target by a single-value translator.
  Status readValue(const Format& format, const Instance& target) {
    SingleValueTranslatorBase translator(target);
    std::unique_ptr<Decoder> decoder = decoderFor(format, &translator);
    if (format.toFile) return decoder->parse(mPath);
    StringStream stream(&mBytes);
    return decoder->parse(&stream);
  }

  LogCapture mLog;  // the roots' "state" is read back through a setter that takes only 2
  TempDir mFolder;
  Path mPath{Path(mFolder.file("sample.mat").c_str())};
  String mBytes;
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
        const std::unique_ptr<const Object> read(readObject(format));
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

// The names of every reflected field of the class and its superclasses.
std::vector<std::string> fieldNames(const Descriptor* type) {
  std::vector<std::string> names;
  for (Descriptor::Accessor each(type); each.item != nullptr; ++each) names.emplace_back(each->getName().get());
  return names;
}

TEST_F(RootClassFormats, AForeignJsonReaderFindsTheClassAndEveryFieldWritten) {
  for (const RootServiceClass& row : kRootServiceClasses) {
    SCOPED_TRACE(row.name);
    Made sample(row);
    sample.fill(&mWriting);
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
    if (Object* object = sample.object()) {
      EXPECT_EQ(fields["name"], object->getName().getFullName().get());
    }
  }
  // A few values as a foreign reader sees them.
  Made simulation("Simulation");
  simulation.fill(&mWriting);
  ASSERT_EQ(write(simulation.instance(), kFormats[0]), STATUS_SUCCESS);
  const nlohmann::json fields = nlohmann::json::parse(mBytes.get())[1]["Simulation"];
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
