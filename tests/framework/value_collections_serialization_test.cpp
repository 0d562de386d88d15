// An object with a field of every collection type that method arguments and mementos carry, and
// a thread mode, written and read back by each format's real encoder and decoder; and the
// entries of a map field, which are read from their structures only.
#include <gtest/gtest.h>

#include <matio.h>
#include <string>
#include <vector>

#include "framework/collections/ValueCollections.h"
#include "framework/objects/Memento.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ThreadModes.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "tests/framework/value_text.h"
#include "tests/support/test_support.h"

namespace {

class Courier : public Object {
 public:
  Courier() = default;
  explicit Courier(const char* courierName) : Object(String(courierName)) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Courier>::get("Courier", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("words", VORN_FIELD_PLACE(Courier, words));
      d.addField("numbers", VORN_FIELD_PLACE(Courier, numbers));
      d.addField("guids", VORN_FIELD_PLACE(Courier, guids));
      d.addField("notes", VORN_FIELD_PLACE(Courier, notes));
      d.addField("entry", VORN_FIELD_PLACE(Courier, entry));
      d.addField("mode", VORN_FIELD_PLACE(Courier, mode));
    });
  }

  List<String> words;
  List<U32> numbers;
  List<Guid> guids;
  Vorn::MementoData notes;
  Pair<String, String> entry;
  ThreadModes mode;
};

const bool kRegistered = [] {
  Descriptors::registerBaseTypes();
  return Courier::getClassDescriptor() != nullptr;
}();

// The fields of the courier, each as value_text.h names its value.
std::vector<std::string> fieldsOf(const Courier& courier) {
  std::vector<std::string> values;
  const Descriptor* type = Courier::getClassDescriptor();
  for (const char* name : {"words", "numbers", "guids", "notes", "entry", "mode"}) {
    const Field* field = type->getField(name);
    values.push_back(std::string(name) + " " +
                     VornTest::describe(field->getType(), field->getInstance(const_cast<Courier*>(&courier))));
  }
  return values;
}

struct Format {
  const char* name;
  Serializer::Format::Type format;
  // Saves the courier and loads it back: the loaded object, or null.
  const Courier* (*roundTrip)(const Courier& courier, Serializer& serializer, const VornTest::TempDir& folder);
};

template <class D>
const Courier* throughStream(const Courier& courier, Serializer& serializer, const VornTest::TempDir&) {
  MemoryStream stream;
  if (serializer.save(Instance(&courier, courier.getDescriptor()), &stream, nullptr) != STATUS_SUCCESS) return nullptr;
  return ObjectLoader::loadFromStream<Courier, D>(&stream);
}

const Courier* throughMatFile(const Courier& courier, Serializer& serializer, const VornTest::TempDir& folder) {
  const Path path(folder.file("courier.mat").c_str());
  if (serializer.save(Instance(&courier, courier.getDescriptor()), path, nullptr) != STATUS_SUCCESS) return nullptr;
  return ObjectLoader::loadFromFile<Courier, MatDecoder>(path);
}

const Format kFormats[] = {
    {"json", Serializer::Format::JSON, &throughStream<JsonDecoder>},
    {"json_noversion", Serializer::Format::JSON_NOVERSION, &throughStream<JsonDecoder>},
    {"text", Serializer::Format::TEXT, &throughStream<TextDecoder>},
    {"tiny_bin", Serializer::Format::TINY_BINARY, &throughStream<TinyBinaryDecoder>},
    {"mat", Serializer::Format::MATLAB, &throughMatFile},
};

// Every field away from its default; then lists of one item each, which a MAT file holds as a
// scalar or a one-cell array (the map keeps two entries: a MAT file cannot tell a one-element
// structure array from a structure, and reads one entry as the map's own fields); then empty
// lists.
std::vector<Courier*> couriers() {
  Courier* full = new Courier("full");
  for (const char* word : {"plain", "", "two words", "say \"hi\"", "[open", "tab\there"}) {
    full->words.pushBackItem(String(word));
  }
  for (U32 number : {0u, 7u, 4294967295u}) full->numbers.pushBackItem(number);
  full->guids.pushBackItem(Guid(String("0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E")));
  full->guids.pushBackItem(Guid());
  full->notes.insertItem(String("state"), String("2"));
  full->notes.insertItem(String("a key"), String("a value"));
  full->notes.insertItem(String("empty"), String(""));
  full->entry = Pair<String, String>(String("pair key"), String("pair value"));
  full->mode = ThreadModes(ThreadModes::UHP);
  Courier* single = new Courier("single");
  single->words.pushBackItem(String("only"));
  single->numbers.pushBackItem(12);
  single->guids.pushBackItem(Guid::getNew());
  single->notes.insertItem(String("k"), String("v"));
  single->notes.insertItem(String("k2"), String("v2"));
  single->mode = ThreadModes(ThreadModes::NON_UHP);
  Courier* empty = new Courier("empty");
  empty->entry = Pair<String, String>(String("k"), String(""));
  return {full, single, empty};
}

TEST(ValueCollectionsSerialization, AnObjectWithEveryKindOfFieldComesBackUnchangedThroughEveryFormat) {
  const std::vector<Courier*> sent = couriers();
  EXPECT_NE(fieldsOf(*sent[0]), fieldsOf(Courier()));
  VornTest::TempDir folder;
  for (const Courier* courier : sent) {
    SCOPED_TRACE(courier->getName().toString().get());
    const std::vector<std::string> expected = fieldsOf(*courier);
    for (const Format& format : kFormats) {
      SCOPED_TRACE(format.name);
      Serializer serializer;
      serializer.setFormat(format.format);
      const Courier* loaded = format.roundTrip(*courier, serializer, folder);
      ASSERT_NE(loaded, nullptr);
      EXPECT_EQ(fieldsOf(*loaded), expected);
      delete loaded;
    }
  }
  for (Courier* courier : sent) delete courier;
}

// A file made by plain matio calls: a list of numbers of an integer class, and a cell array of
// texts whose elements that are no text or real number are left out.
TEST(ValueCollectionsSerialization, ArraysOfAPlainMatFileBecomeListItems) {
  VornTest::TempDir folder;
  const std::string file = folder.file("plain.mat");
  mat_t* mat = Mat_CreateVer(file.c_str(), nullptr, MAT_FT_MAT5);
  ASSERT_NE(mat, nullptr);
  size_t one[2] = {1, 1};
  size_t three[2] = {1, 3};
  size_t four[2] = {1, 4};
  size_t seven[2] = {1, 7};
  U32 numbers[3] = {4000000000u, 0, 9};
  double five = 5;
  double parts[2] = {1, 2};  // re, im
  mat_complex_split_t complex{&parts[0], &parts[1]};
  matvar_t* cells[4] = {
      Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT8, 2, seven, const_cast<char*>("a words"), 0),
      Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &five, 0),
      Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &complex, MAT_F_COMPLEX),
      Mat_VarCreate(nullptr, MAT_C_STRUCT, MAT_T_STRUCT, 2, one, nullptr, 0),
  };
  size_t classLength[2] = {1, 7};
  matvar_t* fields[4] = {
      Mat_VarCreate("type__class", MAT_C_CHAR, MAT_T_UINT8, 2, classLength, const_cast<char*>("Courier"), 0),
      Mat_VarCreate("numbers", MAT_C_UINT32, MAT_T_UINT32, 2, three, numbers, 0),
      Mat_VarCreate("words", MAT_C_CELL, MAT_T_CELL, 2, four, cells, 0),
      nullptr,
  };
  matvar_t* structure = Mat_VarCreate("courier", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0);
  ASSERT_NE(structure, nullptr);
  ASSERT_EQ(Mat_VarWrite(mat, structure, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(structure);
  Mat_Close(mat);

  const Courier* loaded = ObjectLoader::loadFromFile<Courier, MatDecoder>(Path(file.c_str()));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->numbers.getCount(), 3);
  EXPECT_EQ(loaded->numbers[0], 4000000000u);
  EXPECT_EQ(loaded->numbers[2], 9u);
  ASSERT_EQ(loaded->words.getCount(), 2);
  EXPECT_EQ(loaded->words[0], "a words");
  EXPECT_EQ(loaded->words[1], "5");
  delete loaded;
}

TEST(ValueCollectionsSerialization, MapEntriesAreReadFromTheirStructuresAndAnUnnamedTextInAMapIsRefused) {
  Courier courier("courier");
  courier.notes.insertItem(String("b"), String("2"));
  courier.notes.insertItem(String("a"), String("1"));
  Serializer serializer;
  serializer.setFormat(Serializer::Format::TEXT);
  MemoryStream written;
  ASSERT_EQ(serializer.save(Instance(&courier, courier.getDescriptor()), &written, nullptr), STATUS_SUCCESS);
  const std::string text(reinterpret_cast<const char*>(written.getData()), static_cast<size_t>(written.getSize()));
  // Each entry is a structure of its two fields, in key order.
  const size_t a = text.find("key=a");
  const size_t b = text.find("key=b");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b);

  auto load = [](const std::string& document) {
    MemoryStream stream(document.data(), static_cast<int>(document.size()));
    return ObjectLoader::loadFromStream<Courier, TextDecoder>(&stream);
  };
  const Courier* read = load(text);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(fieldsOf(*read), fieldsOf(courier));
  delete read;

  const std::string stray = "\nCourier {\nname=stray\nnotes {\nb 2\n}\n}\n";
  EXPECT_EQ(load(stray), nullptr);
}

}  // namespace
