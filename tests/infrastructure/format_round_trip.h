// What the format tests of the infrastructure classes share: the four formats, one place to
// write an instance in a format and read it back by the object decoder, and the checks a
// foreign JSON reader (nlohmann-json) and matio make of a written class.
#pragma once

#include <gtest/gtest.h>
#include <matio.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/objects/Context.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptor.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "tests/support/test_support.h"

namespace VornTest {

struct Format {
  const char* name;
  Serializer::Format::Type type;
  bool toFile;
};

inline const Format kFormats[] = {
    {"json", Serializer::Format::JSON, false},
    {"text", Serializer::Format::TEXT, false},
    {"tiny_bin", Serializer::Format::TINY_BINARY, false},
    {"mat", Serializer::Format::MATLAB, true},
};

// Where a format writes: the MAT format into a file of a temporary folder, the others into a
// text held here.
class FormatRoundTrip {
 public:
  explicit FormatRoundTrip(const char* fileName) : mPath(Path(mFolder.file(fileName).c_str())) {}

  // Links are written by name, so that they read back into the reading tree's objects.
  Status write(const Instance& instance, const Format& format, Context* context = nullptr) {
    Serializer serializer;
    serializer.setFormat(format.type);
    serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
    if (format.toFile) return serializer.save(instance, mPath, context);
    mBytes = String();
    StringStream stream(&mBytes);
    return serializer.save(instance, &stream, context);
  }

  // What was written last in the format, read back into the tree below root: the object
  // decoder's new top-level instance.
  std::unique_ptr<const Object> read(const Format& format, const Object* root) {
    Context context(root);
    if (format.toFile) {
      return std::unique_ptr<const Object>(ObjectLoader::loadWithDecoder<Path, MatDecoder>(mPath, &context));
    }
    StringStream stream(&mBytes);
    return std::unique_ptr<const Object>(
        ObjectLoader::loadWithFormat<StreamProvider*>(&stream, String(format.name), &context));
  }

  const Path& path() const { return mPath; }
  String& bytes() { return mBytes; }
  std::string text() const { return std::string(mBytes.get(), static_cast<size_t>(mBytes.getCount())); }

 private:
  TempDir mFolder;
  Path mPath;
  String mBytes;
};

// The tree "root" with the objects a test links to, made on first use as "<prefix><i>".
class NamedTargets : public Objects {
 public:
  NamedTargets() : Objects(String("root")) {}
  ~NamedTargets() override { deleteAllObjects(); }

  template <class T>
  T* child(const char* prefix, int i) {
    const std::string name = prefix + std::to_string(i);
    Object*& made = mMade[name];
    if (made == nullptr) made = createChildObject<T>(Name(name.c_str()));
    return static_cast<T*>(made);
  }

 private:
  std::map<std::string, Object*> mMade;
};

// The names of every reflected field of the class and its superclasses that a format writes
// (all but the computed ones).
inline std::vector<std::string> fieldNames(const Descriptor* type) {
  std::vector<std::string> names;
  for (Descriptor::Accessor each(type); each.item != nullptr; ++each) {
    if (each->shadow == 0) names.emplace_back(each->getName().get());
  }
  return names;
}

// The text of a MAT character array.
inline std::string matChars(const matvar_t* variable) {
  std::string text;
  if (variable == nullptr || variable->class_type != MAT_C_CHAR) return "<not text>";
  if (variable->data_type == MAT_T_UINT16 || variable->data_type == MAT_T_UTF16) {
    const auto* units = static_cast<const unsigned short*>(variable->data);
    for (size_t i = 0; i < variable->nbytes / 2; ++i) text.push_back(static_cast<char>(units[i]));
  } else {
    text.assign(static_cast<const char*>(variable->data), variable->nbytes);
  }
  return text;
}

// The JSON text is a version header and one object of the class with every field of type;
// fields is that object. Call it under ASSERT_NO_FATAL_FAILURE.
inline void expectJsonOfClass(const std::string& text, const char* className, const Descriptor* type,
                              nlohmann::json& fields) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << text;
  ASSERT_TRUE(document.is_array());
  ASSERT_EQ(document.size(), 2u);
  EXPECT_EQ(document[0]["version"], 1);
  ASSERT_TRUE(document[1].contains(className));
  fields = document[1][className];
  for (const std::string& field : fieldNames(type)) EXPECT_TRUE(fields.contains(field)) << field;
}

// The MAT file's one variable is a structure of the class ("type__class") with a member for
// every field of type; with member, the fields are those of that member of the structure (a
// value that an object of the class holds). Call it under ASSERT_NO_FATAL_FAILURE.
inline void expectMatStructureOfClass(const Path& path, const char* className, const Descriptor* type,
                                      const char* member = nullptr) {
  mat_t* file = Mat_Open(path.get(), MAT_ACC_RDONLY);
  ASSERT_NE(file, nullptr);
  matvar_t* variable = Mat_VarReadNext(file);
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->class_type, MAT_C_STRUCT);
  const matvar_t* typeClass = Mat_VarGetStructFieldByName(variable, "type__class", 0);
  ASSERT_NE(typeClass, nullptr);
  ASSERT_EQ(typeClass->class_type, MAT_C_CHAR);
  EXPECT_EQ(matChars(typeClass), className);
  matvar_t* const fields = member != nullptr ? Mat_VarGetStructFieldByName(variable, member, 0) : variable;
  ASSERT_NE(fields, nullptr);
  for (const std::string& field : fieldNames(type)) {
    EXPECT_NE(fields->class_type == MAT_C_STRUCT ? Mat_VarGetStructFieldByName(fields, field.c_str(), 0) : nullptr,
              nullptr)
        << field;
  }
  Mat_VarFree(variable);
  EXPECT_EQ(Mat_VarReadNextInfo(file), nullptr);
  Mat_Close(file);
}

}  // namespace VornTest
