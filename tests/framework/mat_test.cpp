// MAT files: the matio wrapper (modes, classification, members, structure array items), the
// layout the writer gives an object tree as plain matio calls read it, the reader's events, and
// objects saved and loaded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <matio.h>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "framework/serialization/Loaders.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "framework/serialization/mat/MatFileEncoder.h"
#include "tests/framework/recording_translator.h"
#include "tests/framework/serialization_fixtures.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

class MatNode : public Object {
 public:
  MatNode() = default;
  explicit MatNode(const char* nodeName) : Object(String(nodeName)) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<MatNode>::get("MatNode", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("number", VORN_FIELD_PLACE(MatNode, number));
      d.addField("ratio", VORN_FIELD_PLACE(MatNode, ratio));
      d.addField("label", VORN_FIELD_PLACE(MatNode, label));
      d.addField("range", VORN_FIELD_PLACE(MatNode, range));
      d.addField("ranges", VORN_FIELD_PLACE(MatNode, ranges));
      d.addField("next", VORN_FIELD_PLACE(MatNode, next));
      d.addField("parts", VORN_FIELD_PLACE(MatNode, parts));
      d.addField("values", VORN_FIELD_PLACE(MatNode, values));
    });
  }
  I32 number = 0;
  F64 ratio = 0;
  String label;
  Range range;
  List<Range> ranges;
  Link<MatNode> next;
  List<Link<MatNode>> parts;
  List<I32> values;
};

const bool kRegistered = [] {
  Descriptors::registerBaseTypes();
  MatNode::getClassDescriptor();
  Range::getClassDescriptor();
  return true;
}();

std::string names(matvar_t* structure) {
  std::string text;
  const unsigned count = Mat_VarGetNumberOfFields(structure);
  char* const* fields = Mat_VarGetStructFieldnames(structure);
  for (unsigned i = 0; i < count; ++i) text += std::string(i > 0 ? "," : "") + fields[i];
  return text;
}

std::string textOf(matvar_t* variable) {
  if (variable == nullptr || variable->class_type != MAT_C_CHAR || variable->data == nullptr) return "?";
  const size_t count = variable->nbytes / static_cast<size_t>(variable->data_size);
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += variable->data_size == 1 ? static_cast<const char*>(variable->data)[i]
                                     : static_cast<char>(static_cast<const U16*>(variable->data)[i]);
  }
  return text;
}

double numberOf(matvar_t* variable) {
  return variable != nullptr && variable->class_type == MAT_C_DOUBLE && variable->data != nullptr
             ? *static_cast<const double*>(variable->data)
             : -12345;
}

// A sparse matrix of two entries over 2 columns, its arrays the caller's (rows 2 long, column
// starts 3, values 2).
mat_sparse_t twoEntrySparse(mat_uint32_t* rows, mat_uint32_t* columnStarts, double* values) {
  mat_sparse_t sparse{};
  sparse.nzmax = 2;
  sparse.ir = rows;
  sparse.nir = 2;
  sparse.jc = columnStarts;
  sparse.njc = 3;
  sparse.ndata = 2;
  sparse.data = values;
  return sparse;
}

// A 1x1 structure of two members: "alpha", the number at first, and "bravo", member.
matvar_t* alphaBravo(const char* name, double* first, matvar_t* member) {
  size_t one[2] = {1, 1};
  const char* fields[2] = {"alpha", "bravo"};
  matvar_t* made = Mat_VarCreateStruct(name, 2, one, fields, 2);
  Mat_VarSetStructFieldByName(made, "alpha", 0, Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, first, 0));
  Mat_VarSetStructFieldByName(made, "bravo", 0, member);
  return made;
}

// A file matio wrote passes the check, opens, and gives back every variable written.
void expectEveryVariableRead(const std::string& file, int written) {
  EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
  Matio::File read;
  ASSERT_EQ(read.open(Path(file.c_str()), Matio::FileModes::READ), STATUS_SUCCESS);
  int count = 0;
  while (Matio::Variable* variable = read.getNextVar()) {
    ++count;
    delete variable;
  }
  EXPECT_EQ(count, written);
}

class MatFiles : public ::testing::Test {
 protected:
  MatFiles() : top("top"), target("target"), other("other") {
    top.number = 7;
    top.ratio = 0.25;
    top.label = "a label";
    top.range.low = -3;
    Range one;
    one.low = 1;
    Range two;
    two.low = 2;
    top.ranges.pushBackItem(one);
    top.ranges.pushBackItem(two);
    target.number = 9;
    top.next = &target;
    top.parts.pushBackItem(Link<MatNode>(&target));
    top.parts.pushBackItem(Link<MatNode>(&other));
    top.values.pushBackItem(4);
    top.values.pushBackItem(5);
  }
  std::string path(const char* name) const { return folder.file(name); }
  Status save(const Object& object, const std::string& file) {
    Serializer serializer;
    serializer.setFormat(Serializer::Format::MATLAB);
    return serializer.save(Instance(&object, object.getDescriptor()), Path(file.c_str()), nullptr);
  }
  TempDir folder;
  MatNode top, target, other;
};

// ---- the wrapper ----

TEST_F(MatFiles, ModesReplaceKeepOrRefuseAndNewFilesCarryTheHeader) {
  const std::string file = path("sub/dir/modes.mat");
  Matio::File mat;
  ASSERT_EQ(mat.open(Path(file.c_str()), Matio::FileModes::WRITE), STATUS_SUCCESS);
  Matio::Variable* one = mat.createVariable(String("one"), 1.0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->save(), STATUS_SUCCESS);
  delete one;
  EXPECT_EQ(mat.close(), STATUS_SUCCESS);
  {
    FILE* raw = std::fopen(file.c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    char header[117] = {};
    ASSERT_EQ(std::fread(header, 1, 116, raw), 116u);
    std::fclose(raw);
    EXPECT_EQ(std::string(header).rfind("MATLAB 5.0 MAT-file, Created By: Corvane on ", 0), 0u) << header;
  }
  ASSERT_EQ(mat.open(Path(file.c_str()), Matio::FileModes::APPEND), STATUS_SUCCESS);
  Matio::Variable* two = mat.createVariable(String("two"), 2.0);
  EXPECT_EQ(two->save(), STATUS_SUCCESS);
  delete two;
  EXPECT_EQ(mat.close(), STATUS_SUCCESS);
  ASSERT_EQ(mat.open(Path(file.c_str()), Matio::FileModes::READ), STATUS_SUCCESS);
  std::vector<std::string> read;
  while (Matio::Variable* variable = mat.getNextVar()) {
    read.push_back(toStd(variable->getName()));
    delete variable;
  }
  EXPECT_EQ(read, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(mat.open(Path(file.c_str()), Matio::FileModes::WRITE), STATUS_SUCCESS);
  EXPECT_EQ(mat.close(), STATUS_SUCCESS);
  ASSERT_EQ(mat.open(Path(file.c_str()), Matio::FileModes::READ), STATUS_SUCCESS);
  EXPECT_EQ(mat.getNextVar(), nullptr);
  EXPECT_EQ(mat.close(), STATUS_SUCCESS);
  EXPECT_EQ(mat.open(Path(path("missing.mat").c_str()), Matio::FileModes::READ), STATUS_FAILURE);
}

TEST_F(MatFiles, VariablesAreClassifiedAndStructureArrayItemsFollowColumnOrder) {
  Matio::File mat;
  ASSERT_EQ(mat.open(Path(path("kinds.mat").c_str()), Matio::FileModes::WRITE), STATUS_SUCCESS);
  Matio::Variable* character = mat.createVariable(String("c"), String("x"));
  EXPECT_EQ(character->getDataType(), Matio::VariableTypes::String);
  double five[5] = {1, 2, 3, 4, 5};
  Matio::Variable* doubles = mat.createVariable(String("d"), five, MAT_C_DOUBLE, MAT_T_DOUBLE, 1, 5, 0);
  EXPECT_EQ(doubles->getDataType(), Matio::VariableTypes::DoubleArray);
  I32 integer = 5;
  Matio::Variable* whole = mat.createVariable(String("i"), &integer, MAT_C_INT32, MAT_T_INT32, 1, 1, 0);
  EXPECT_EQ(whole->getDataType(), Matio::VariableTypes::Double);
  double value = 0;
  EXPECT_EQ(whole->getData(value), STATUS_FAILURE);
  EXPECT_EQ(whole->getNumber(value), STATUS_SUCCESS);
  EXPECT_EQ(value, 5);
  // A 1 x 3 double array has three items, none of which can be made.
  double three[3] = {1, 2, 3};
  Matio::Variable* array = mat.createVariable(String("a"), three, MAT_C_DOUBLE, MAT_T_DOUBLE, 1, 3, 0);
  Matio::Variable* const& arrayRef = array;
  Matio::VarVarsEnumerable items(arrayRef);
  int yielded = 0;
  Matio::Variable* item = nullptr;
  while (items.getNext(item)) {
    EXPECT_EQ(item, nullptr);
    ++yielded;
  }
  EXPECT_EQ(yielded, 3);

  // Structure arrays of five elements, 1 x 5 and 5 x 1.
  for (const bool row : {true, false}) {
    matvar_t* elements[5 * 1 + 1] = {};
    for (int k = 0; k < 5; ++k) {
      size_t dims[2] = {1, 1};
      double number = k * 10;
      elements[k] = Mat_VarCreate("v", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &number, 0);
    }
    Matio::Variable* structures =
        mat.createVariable(String("s"), elements, MAT_C_STRUCT, MAT_T_STRUCT, row ? 1 : 5, row ? 5 : 1, 0);
    ASSERT_NE(structures, nullptr);
    EXPECT_EQ(structures->getDataType(), Matio::VariableTypes::StructureArray);
    EXPECT_EQ(structures->getArrayItemsCount(), 5);
    Matio::Variable* third = structures->getArrayItem(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->getDataType(), Matio::VariableTypes::Structure);
    Matio::Variable* first = third->getStructField(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "v");
    EXPECT_EQ(first->getData(value), STATUS_SUCCESS);
    EXPECT_EQ(value, 30);
    delete first;
    delete third;
    delete structures;
  }
  // Elements that differ in members share the union of the names; a missing one is empty.
  List<List<Matio::Variable*>> differing;
  differing.pushBackItem(List<Matio::Variable*>());
  differing.pushBackItem(List<Matio::Variable*>());
  differing[0].pushBackItem(mat.createVariable(String("a"), 1.0));
  differing[1].pushBackItem(mat.createVariable(String("b"), String("t")));
  differing[1].pushBackItem(mat.createVariable(String("a"), 2.0));
  Matio::Variable* union_ = mat.createVariable(String("u"), differing);
  ASSERT_NE(union_, nullptr);
  EXPECT_EQ(union_->getStructFieldsCount(), 2);
  EXPECT_EQ(names(union_->handle), "a,b");
  Matio::Variable* second = union_->getArrayItem(1);
  Matio::Variable* a = second->getStructField(String("a"));
  EXPECT_EQ(a->getData(value), STATUS_SUCCESS);
  EXPECT_EQ(value, 2);
  Matio::Variable* firstElement = union_->getArrayItem(0);
  Matio::Variable* missing = firstElement->getStructField(String("b"));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->getArrayItemsCount(), 0);
  for (Matio::Variable* v : {a, second, missing, firstElement, union_}) delete v;
  for (Integer e = 0; e < differing.getCount(); ++e) {
    for (Integer f = 0; f < differing[e].getCount(); ++f) delete differing[e][f];
  }
  Matio::Variable* empty = mat.createVariable(String("e"), List<List<Matio::Variable*>>());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->getDataType(), Matio::VariableTypes::Structure);
  EXPECT_EQ(empty->getStructFieldsCount(), 0);
  for (Matio::Variable* v : {character, doubles, whole, array, empty}) delete v;
}

// ---- the writer ----

TEST_F(MatFiles, AnObjectTreeIsOneStructureVariableThatPlainMatioReads) {
  EXPECT_EQ(top.setName(Name("models/top")), STATUS_SUCCESS);
  ASSERT_EQ(save(top, path("tree.mat")), STATUS_SUCCESS);
  mat_t* mat = Mat_Open(path("tree.mat").c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  matvar_t* variable = Mat_VarReadNext(mat);
  ASSERT_NE(variable, nullptr);
  EXPECT_STREQ(variable->name, "top");
  EXPECT_EQ(variable->class_type, MAT_C_STRUCT);
  EXPECT_EQ(variable->compression, MAT_COMPRESSION_NONE);
  const std::string members = names(variable);
  EXPECT_EQ(members.rfind("type__class,", 0), 0u) << members;
  EXPECT_EQ(textOf(Mat_VarGetStructField(variable, const_cast<char*>("type__class"), MAT_BY_NAME, 0)), "MatNode");
  EXPECT_EQ(numberOf(Mat_VarGetStructField(variable, const_cast<char*>("number"), MAT_BY_NAME, 0)), 7);
  EXPECT_EQ(numberOf(Mat_VarGetStructField(variable, const_cast<char*>("ratio"), MAT_BY_NAME, 0)), 0.25);
  EXPECT_EQ(textOf(Mat_VarGetStructField(variable, const_cast<char*>("label"), MAT_BY_NAME, 0)), "a label");
  matvar_t* range = Mat_VarGetStructField(variable, const_cast<char*>("range"), MAT_BY_NAME, 0);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(names(range), "low");
  matvar_t* ranges = Mat_VarGetStructField(variable, const_cast<char*>("ranges"), MAT_BY_NAME, 0);
  ASSERT_NE(ranges, nullptr);
  EXPECT_EQ(ranges->dims[0] * ranges->dims[1], 2u);
  EXPECT_EQ(names(ranges), "low");
  matvar_t* next = Mat_VarGetStructField(variable, const_cast<char*>("next"), MAT_BY_NAME, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(names(next).rfind("type__class,", 0), 0u);
  matvar_t* parts = Mat_VarGetStructField(variable, const_cast<char*>("parts"), MAT_BY_NAME, 0);
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->dims[0] * parts->dims[1], 2u);
  EXPECT_EQ(names(parts), "item");
  matvar_t* values = Mat_VarGetStructField(variable, const_cast<char*>("values"), MAT_BY_NAME, 0);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->class_type, MAT_C_DOUBLE);
  EXPECT_EQ(values->dims[1], 2u);
  Mat_VarFree(variable);
  EXPECT_EQ(Mat_VarReadNext(mat), nullptr);
  Mat_Close(mat);
}

TEST_F(MatFiles, AnUnwritablePathOrATopThatIsNoStructureFailsAndLeavesNoVariable) {
  {
    LogCapture unwritable;
    EXPECT_EQ(save(top, "/proc/vorn/cannot.mat"), STATUS_FAILURE);
    EXPECT_TRUE(unwritable.contains("MAT file /proc/vorn/cannot.mat cannot be created"));
  }
  List<String> texts;
  texts.pushBackItem(String("a"));
  Serializer serializer;
  serializer.setFormat(Serializer::Format::MATLAB);
  LogCapture log;
  EXPECT_EQ(serializer.save(&texts, static_cast<StreamProvider*>(nullptr), nullptr), STATUS_FAILURE);
  EXPECT_EQ(serializer.save(Instance(&texts, DescriptorHelper<List<String>>::getDescriptor()),
                            Path(path("list.mat").c_str()), nullptr),
            STATUS_FAILURE);
  mat_t* mat = Mat_Open(path("list.mat").c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(Mat_VarReadNextInfo(mat), nullptr);
  Mat_Close(mat);
  EXPECT_TRUE(log.contains("A MAT file holds structures"));
}

// A full disk cuts the file short while the library reports every write as done: the save
// fails, and no partial file is left.
TEST_F(MatFiles, ASaveThatTheDiskCannotHoldFailsAndLeavesNoFile) {
  if (!ScopedMount::possible()) GTEST_SKIP() << "needs a mount namespace of this test's own (root)";
  TempDir small;
  const ScopedMount disk = ScopedMount::tmpfs(small.path(), "64k");
  ASSERT_TRUE(disk.ok()) << disk.error();
  for (I32 i = 0; i < 40000; ++i) top.values.pushBackItem(i);  // some 320 KB of doubles
  LogCapture log;
  EXPECT_EQ(save(top, small.file("large.mat")), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("MAT file " + small.file("large.mat") + " could not be written whole"));
  EXPECT_FALSE(std::ifstream(small.file("large.mat")).good()) << "no partial file";
  // What fits is saved, and reads back.
  top.values.setCount(2);
  ASSERT_EQ(save(top, small.file("small.mat")), STATUS_SUCCESS);
  mat_t* mat = Mat_Open(small.file("small.mat").c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  matvar_t* variable = Mat_VarReadNext(mat);
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(std::string(variable->name), "top");
  Mat_VarFree(variable);
  Mat_Close(mat);
}

// The check of a file on disk: whole data elements, counted; a file cut anywhere is not whole.
TEST_F(MatFiles, AFileIsWholeOnlyWithEveryElementItsTagAnnounces) {
  ASSERT_EQ(save(top, path("whole.mat")), STATUS_SUCCESS);
  EXPECT_EQ(Matio::wholeVariables(Path(path("whole.mat").c_str())), 1);
  std::ifstream in(path("whole.mat"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 200u);
  for (size_t cut : {size_t{0}, size_t{100}, size_t{128} + 4, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    std::ofstream(path("cut.mat"), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(cut));
    EXPECT_EQ(Matio::wholeVariables(Path(path("cut.mat").c_str())), -1);
  }
  std::ofstream(path("header.mat"), std::ios::binary | std::ios::trunc).write(bytes.data(), 128);
  EXPECT_EQ(Matio::wholeVariables(Path(path("header.mat").c_str())), 0) << "a header alone is a file without variables";
  EXPECT_EQ(Matio::wholeVariables(Path(path("missing.mat").c_str())), -1);
}

// Files of every kind matio writes pass the check of their claims and open; a version 5 file
// whose variable, or a matrix's element inside one, claims more than the file holds is refused
// before the library allocates what it claims.
TEST_F(MatFiles, AClaimBeyondTheFileIsRefusedAndEveryFileMatioWritesOpens) {
  struct Kind {
    const char* what;
    mat_ft version;
    matio_compression compression;
  };
  const Kind kinds[] = {{"version 5", MAT_FT_MAT5, MAT_COMPRESSION_NONE},
                        {"version 5, compressed", MAT_FT_MAT5, MAT_COMPRESSION_ZLIB},
                        {"version 7.3", MAT_FT_MAT73, MAT_COMPRESSION_NONE},
                        {"version 4", MAT_FT_MAT4, MAT_COMPRESSION_NONE}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const std::string file = path("kinds.mat");
    std::remove(file.c_str());
    mat_t* mat = Mat_CreateVer(file.c_str(), nullptr, kind.version);
    if (mat == nullptr) {
      ASSERT_EQ(kind.version, MAT_FT_MAT73) << "only HDF5 support may be missing from the library";
      continue;
    }
    size_t one[2] = {1, 1};
    size_t three[2] = {1, 3};
    size_t five[2] = {1, 5};
    double array[3] = {1.5, -2, 3};
    int written = 0;
    matvar_t* numbers = Mat_VarCreate("numbers", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, three, array, 0);
    ASSERT_EQ(Mat_VarWrite(mat, numbers, kind.compression), 0);
    Mat_VarFree(numbers);
    ++written;
    if (kind.version != MAT_FT_MAT4) {
      I32 number = 42;
      matvar_t* fields[4] = {};
      fields[0] = Mat_VarCreate("label", MAT_C_CHAR, MAT_T_UINT8, 2, five, const_cast<char*>("hello"), 0);
      fields[1] = Mat_VarCreate("number", MAT_C_INT32, MAT_T_INT32, 2, one, &number, 0);
      matvar_t* cells[2] = {Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, three, array, 0), nullptr};
      fields[2] = Mat_VarCreate("cell", MAT_C_CELL, MAT_T_CELL, 2, one, cells, 0);
      matvar_t* structure = Mat_VarCreate("node", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0);
      ASSERT_EQ(Mat_VarWrite(mat, structure, kind.compression), 0);
      Mat_VarFree(structure);
      ++written;
      // Nested structures, one with a member never set (written as an empty matrix), in a 1 x 2
      // array beside a cell of a structure, and a structure without members.
      const char* names[2] = {"inner", "empty"};
      size_t two[2] = {1, 2};
      matvar_t* outer = Mat_VarCreateStruct("outer", 2, two, names, 2);
      ASSERT_NE(outer, nullptr);
      const char* innerNames[1] = {"number"};
      matvar_t* inner = Mat_VarCreateStruct(nullptr, 2, one, innerNames, 1);
      Mat_VarSetStructFieldByName(inner, "number", 0,
                                  Mat_VarCreate(nullptr, MAT_C_INT32, MAT_T_INT32, 2, one, &number, 0));
      Mat_VarSetStructFieldByName(outer, "inner", 0, inner);
      matvar_t* boxed[2] = {Mat_VarCreateStruct(nullptr, 2, one, innerNames, 1), nullptr};
      Mat_VarSetStructFieldByName(outer, "inner", 1, Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, one, boxed, 0));
      ASSERT_EQ(Mat_VarWrite(mat, outer, kind.compression), 0);
      Mat_VarFree(outer);
      ++written;
      matvar_t* memberless = Mat_VarCreateStruct("memberless", 2, one, nullptr, 0);
      ASSERT_EQ(Mat_VarWrite(mat, memberless, kind.compression), 0);
      Mat_VarFree(memberless);
      ++written;
    }
    Mat_Close(mat);
    expectEveryVariableRead(file, written);
  }

  // The damage, on an uncompressed version 5 file: the offset of a 32-bit size word, its value.
  std::remove(path("kinds.mat").c_str());
  mat_t* mat = Mat_CreateVer(path("kinds.mat").c_str(), nullptr, MAT_FT_MAT5);
  ASSERT_NE(mat, nullptr);
  size_t four[2] = {1, 4};
  double values[4] = {1, 2, 3, 4};
  for (const char* name : {"first", "second"}) {
    matvar_t* variable = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, four, values, 0);
    ASSERT_EQ(Mat_VarWrite(mat, variable, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(variable);
  }
  Mat_Close(mat);
  std::ifstream in(path("kinds.mat"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 200u);
  U32 firstSize = 0;
  std::memcpy(&firstSize, whole.data() + 132, 4);
  struct Damage {
    const char* what;
    size_t at;
    U32 value;
  };
  const Damage damages[] = {
      {"the first variable claims the whole file", 132, static_cast<U32>(whole.size())},
      {"its dimensions claim 2 GB", 128 + 8 + 16 + 4, 0x7FFFFFF0u},
      {"the last variable claims 8 bytes more than it has", 128 + 8 + firstSize + 4, 0},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string bytes = whole;
    U32 value = damage.value;
    if (value == 0) {
      std::memcpy(&value, bytes.data() + damage.at, 4);
      value += 8;
    }
    std::memcpy(bytes.data() + damage.at, &value, 4);
    const std::string file = path("damaged.mat");
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
    LogCapture log;
    EXPECT_EQ((ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()))), nullptr);
    EXPECT_TRUE(log.contains("MAT file " + file + " claims more data than it holds"));
  }
}

// The bytes of a file that matio wrote with the one variable (freed here), or empty.
std::string writtenByMatio(const std::string& file, mat_ft version, matvar_t* variable,
                           matio_compression compression = MAT_COMPRESSION_NONE) {
  std::remove(file.c_str());
  mat_t* mat = Mat_CreateVer(file.c_str(), nullptr, version);
  const bool written = mat != nullptr && variable != nullptr && Mat_VarWrite(mat, variable, compression) == 0;
  Mat_VarFree(variable);
  if (mat != nullptr) Mat_Close(mat);
  if (!written) return {};
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void rewrite(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A matrix whose dimensions claim more than it holds is refused before the library allocates by
// them (some 85 GB for a file of 728 bytes that the fuzz target found): a numeric or text array
// with more elements than its data, a structure or cell array with more members than could
// follow, a version 4 matrix with more rows or columns than its data. Each file opens as matio
// wrote it.
TEST_F(MatFiles, DimensionsClaimingMoreThanTheMatrixHoldsAreRefused) {
  size_t one[2] = {1, 1};
  size_t two[2] = {1, 2};
  size_t four[2] = {1, 4};
  size_t five[2] = {1, 5};
  double values[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    U32 claimed;  // the second dimension the damage gives
    std::function<matvar_t*()> make;
  };
  const Case cases[] = {
      {"a numeric array one element longer", 5,
       [&] { return Mat_VarCreate("numbers", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, four, values, 0); }},
      {"a text 2^31 characters long", 0x7FFFFFF0u,
       [&] { return Mat_VarCreate("label", MAT_C_CHAR, MAT_T_UINT8, 2, five, const_cast<char*>("hello"), 0); }},
      {"a structure array of 2^31 elements", 0x7FFFFFF0u,
       [&] {
         matvar_t* fields[3] = {Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[0], 0),
                                Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[1], 0), nullptr};
         return Mat_VarCreate("node", MAT_C_STRUCT, MAT_T_STRUCT, 2, two, fields, 0);
       }},
      {"a cell array of 2^31 cells", 0x7FFFFFF0u,
       [&] {
         matvar_t* cells[3] = {Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[0], 0),
                               Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[1], 0), nullptr};
         return Mat_VarCreate("cells", MAT_C_CELL, MAT_T_CELL, 2, two, cells, 0);
       }},
  };
  // The second dimension: after the header, the matrix's tag, its flags element and the
  // dimensions' tag and first word.
  const size_t secondDimension = 128 + 8 + 16 + 8 + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("claims.mat");
    std::string bytes = writtenByMatio(file, MAT_FT_MAT5, c.make());
    EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
    ASSERT_GT(bytes.size(), secondDimension + 4);
    std::memcpy(bytes.data() + secondDimension, &c.claimed, 4);
    rewrite(file, bytes);
    EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
    LogCapture log;
    EXPECT_EQ((ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()))), nullptr);
    EXPECT_TRUE(log.contains("MAT file " + file + " claims more data than it holds"));
  }
  // A function handle, which the library reads as it reads a cell array (an array of the claimed
  // count of members first: 6 and 15 GB for files of 729 and 730 bytes that the fuzz target
  // found): a cell array written by matio and made one by its class.
  {
    const std::string file = path("function.mat");
    matvar_t* cells[3] = {Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[0], 0),
                          Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[1], 0), nullptr};
    std::string bytes = writtenByMatio(file, MAT_FT_MAT5, Mat_VarCreate("cells", MAT_C_CELL, MAT_T_CELL, 2, two, cells, 0));
    // The class: the low byte of the flags' first word, after the matrix's tag and the flags' tag.
    const size_t classByte = 128 + 8 + 8;
    ASSERT_GT(bytes.size(), secondDimension + 4);
    ASSERT_EQ(static_cast<unsigned char>(bytes[classByte]), MAT_C_CELL);
    bytes[classByte] = static_cast<char>(MAT_C_FUNCTION);
    rewrite(file, bytes);
    EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str()))) << "two members, both there";
    const U32 claimed = 0x7FFFFFF0u;
    std::memcpy(bytes.data() + secondDimension, &claimed, 4);
    rewrite(file, bytes);
    EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
    LogCapture log;
    EXPECT_EQ((ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()))), nullptr);
    EXPECT_TRUE(log.contains("MAT file " + file + " claims more data than it holds"));
  }
  // A version 4 file (which has no header: anything that is neither version 5 nor 7.3 the library
  // reads as one) whose matrix claims more rows or columns than its data holds.
  for (const size_t at : {size_t{4}, size_t{8}}) {
    SCOPED_TRACE(at == 4 ? "version 4, rows" : "version 4, columns");
    const std::string file = path("claims4.mat");
    std::string bytes =
        writtenByMatio(file, MAT_FT_MAT4, Mat_VarCreate("numbers", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, four, values, 0));
    EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
    ASSERT_EQ(bytes.size(), 20u + 8 + 4 * 8) << "a 20-byte header, the name, the data";
    const U32 claimed = at == 4 ? 2 : 0x7FFFFFF0u;
    std::memcpy(bytes.data() + at, &claimed, 4);
    rewrite(file, bytes);
    EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
    LogCapture log;
    EXPECT_EQ((ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()))), nullptr);
  }
}

// Files whose every claim fits as the elements lay out, but which the library reads another way
// (found by the fuzz target): a matrix not a whole number of 8-byte elements, which the library
// steps over by its size alone; a variable of no bytes, whose header the library reads from what
// follows; header elements of other types than the format gives them; a version 4 matrix whose
// type reads only byte-swapped, whose other words the library reads in the order the type's
// digit names (little-endian here), not swapped; a version 4 sparse matrix without its columns
// of row, column and value; a version 5 sparse matrix whose indices are not 32-bit integers; a
// structure whose field names are no whole number of name lengths.
TEST_F(MatFiles, AFileTheLibraryWouldReadOtherwiseThanItsElementsLayOutIsRefused) {
  const std::string file = path("otherwise.mat");
  size_t four[2] = {1, 4};
  double values[4] = {1, 2, 3, 4};
  const std::string whole =
      writtenByMatio(file, MAT_FT_MAT5, Mat_VarCreate("numbers", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, four, values, 0));
  ASSERT_GT(whole.size(), 136u);
  U32 size = 0;
  std::memcpy(&size, whole.data() + 132, 4);
  ASSERT_EQ(size % 8, 0u);
  for (const U32 claimed : {size - 1, U32{0}}) {
    SCOPED_TRACE(claimed);
    std::string bytes = whole;
    std::memcpy(bytes.data() + 132, &claimed, 4);
    rewrite(file, bytes);
    EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
  }
  // The header's elements of another type than the format gives: the name (after the matrix's
  // tag, flags and dimensions) and a structure's length of field names (after its short name).
  std::string renamed = whole;
  const U32 doubles = MAT_T_DOUBLE;
  std::memcpy(renamed.data() + 128 + 8 + 16 + 16, &doubles, 4);
  rewrite(file, renamed);
  EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
  size_t one[2] = {1, 1};
  matvar_t* fields[2] = {Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, values, 0), nullptr};
  std::string structure =
      writtenByMatio(file, MAT_FT_MAT5, Mat_VarCreate("node", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0));
  EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
  const size_t nameLength = 128 + 8 + 16 + 16 + 8;
  ASSERT_GT(structure.size(), nameLength + 8);
  U16 lengthType = 0;
  std::memcpy(&lengthType, structure.data() + nameLength, 2);
  ASSERT_EQ(lengthType, MAT_T_INT32);
  const U16 doubleType = MAT_T_DOUBLE;
  std::memcpy(structure.data() + nameLength, &doubleType, 2);
  rewrite(file, structure);
  EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
  // Version 4: a single-precision 1 x 1 matrix with a name of 121 bytes, every word big-endian
  // but for the type's digit, which says little-endian.
  const auto big = [](U32 word) { return __builtin_bswap32(word); };
  const U32 header[5] = {big(10), big(1), big(1), 0, big(121)};
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  bytes += std::string(120, 'n') + '\0' + std::string(4, '\0');
  rewrite(file, bytes);
  EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str()))) << "read little-endian, the name claims 2 GB";
  LogCapture log;
  EXPECT_EQ((ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()))), nullptr);
  // A version 4 sparse matrix is rows of row, column and value, as matio writes it; one of fewer
  // columns is refused (the library sizes its indices by the rows alone).
  mat_uint32_t rowsOf[2] = {0, 2};
  mat_uint32_t columnStarts[3] = {0, 1, 2};
  double entries[2] = {1.5, -2.5};
  mat_sparse_t sparse = twoEntrySparse(rowsOf, columnStarts, entries);
  size_t shape[2] = {3, 2};
  std::string written = writtenByMatio(file, MAT_FT_MAT4,
                                       Mat_VarCreate("sparse", MAT_C_SPARSE, MAT_T_DOUBLE, 2, shape, &sparse, 0));
  ASSERT_GE(written.size(), 20u);
  EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
  const U32 noColumns = 0;
  std::memcpy(written.data() + 8, &noColumns, 4);
  rewrite(file, written);
  EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
  // Version 5: a sparse matrix's row indices are 32-bit integers, as matio writes them; ones of
  // another type are refused.
  written = writtenByMatio(file, MAT_FT_MAT5, Mat_VarCreate("sparse", MAT_C_SPARSE, MAT_T_DOUBLE, 2, shape, &sparse, 0));
  EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
  // After the header: the matrix's tag, its flags, dimensions and name (small, "sparse" padded).
  const size_t rowIndices = 128 + 8 + 16 + 16 + 16;
  ASSERT_GT(written.size(), rowIndices + 8);
  U32 indexType = 0;
  std::memcpy(&indexType, written.data() + rowIndices, 4);
  ASSERT_TRUE(indexType == MAT_T_INT32 || indexType == MAT_T_UINT32) << indexType;
  const U32 text = MAT_T_UTF8;
  std::memcpy(written.data() + rowIndices, &text, 4);
  rewrite(file, written);
  EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
  // A structure's names that are no whole number of name lengths: the library reads the whole
  // names that fit and the next element right after them, inside the names (a file of 728 bytes
  // then claimed 5.5 GB). One byte less than two names, the padding as long as before.
  matvar_t* pair[3] = {Mat_VarCreate("alpha", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[0], 0),
                       Mat_VarCreate("bravo", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[1], 0), nullptr};
  written = writtenByMatio(file, MAT_FT_MAT5, Mat_VarCreate("node", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, pair, 0));
  EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
  // After the header: the matrix's tag, its flags, dimensions, name ("node", small) and length
  // of field names (small).
  const size_t namesTag = 128 + 8 + 16 + 16 + 8 + 8;
  ASSERT_GT(written.size(), namesTag + 8);
  U32 lengthWord = 0, namesType = 0, namesSize = 0;
  std::memcpy(&lengthWord, written.data() + namesTag - 4, 4);
  std::memcpy(&namesType, written.data() + namesTag, 4);
  std::memcpy(&namesSize, written.data() + namesTag + 4, 4);
  ASSERT_EQ(namesType, MAT_T_INT8);
  ASSERT_EQ(namesSize, 2 * lengthWord);
  const U32 shorter = namesSize - 1;
  std::memcpy(written.data() + namesTag + 4, &shorter, 4);
  rewrite(file, written);
  EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
}

// A structure's or cell array's member that is no matrix, which the library never writes and
// reads no other way, is refused. As matio writes them, the files open; a member given another
// type (a number's, or one no type has) is refused, also deep in nested ones.
TEST_F(MatFiles, AMemberOfAStructureOrCellThatIsNoMatrixIsRefused) {
  size_t one[2] = {1, 1};
  size_t two[2] = {1, 2};
  double values[2] = {1, 2};
  const auto number = [&](double* value) { return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, value, 0); };
  const auto structure = [&](const char* name, matvar_t* member) { return alphaBravo(name, &values[0], member); };
  struct Case {
    const char* what;
    std::function<matvar_t*()> make;
    int member;  // which matrix tag after the variable's own is damaged, counting from 0
  };
  const Case cases[] = {
      {"a structure's first member", [&] { return structure("node", number(&values[1])); }, 0},
      {"a structure's second member", [&] { return structure("node", number(&values[1])); }, 1},
      {"a cell", [&] {
         matvar_t* cells[3] = {number(&values[0]), number(&values[1]), nullptr};
         return Mat_VarCreate("cells", MAT_C_CELL, MAT_T_CELL, 2, two, cells, 0);
       }, 1},
      {"a member of a structure in a cell in a structure", [&] {
         matvar_t* cells[2] = {structure(nullptr, number(&values[1])), nullptr};
         return structure("node", Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, one, cells, 0));
       }, 4},
  };
  const std::string file = path("members.mat");
  for (const Case& c : cases) {
    std::string bytes = writtenByMatio(file, MAT_FT_MAT5, c.make());
    ASSERT_FALSE(bytes.empty());
    // The matrix tags after the variable's own, as they stand in the file.
    std::vector<size_t> tags;
    const U32 matrix = MAT_T_MATRIX;
    for (size_t at = 128 + 8; at + 8 <= bytes.size(); at += 8) {
      if (std::memcmp(bytes.data() + at, &matrix, 4) == 0) tags.push_back(at);
    }
    ASSERT_GT(tags.size(), static_cast<size_t>(c.member)) << c.what;
    for (const U32 type : {U32{MAT_T_DOUBLE}, U32{35}}) {
      SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(type));
      rewrite(file, bytes);
      EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
      std::string damaged = bytes;
      std::memcpy(damaged.data() + tags[static_cast<size_t>(c.member)], &type, 4);
      rewrite(file, damaged);
      EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
      LogCapture log;
      EXPECT_EQ((ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()))), nullptr);
      EXPECT_TRUE(log.contains("MAT file " + file + " claims more data than it holds"));
    }
  }
}

// A zlib stream's bytes, inflated whole (empty when it is none).
std::string inflatedStream(const std::string& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  int result = Z_OK;
  while (result == Z_OK) {
    char piece[65536];
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(piece, sizeof piece - z.avail_out);
  }
  inflateEnd(&z);
  return result == Z_STREAM_END ? out : std::string();
}

// The first variable of a file that matio wrote compressed: its matrix, inflated.
std::string compressedMatrix(const std::string& bytes) {
  U32 tag[2] = {};
  if (bytes.size() < 136) return {};
  std::memcpy(tag, bytes.data() + 128, sizeof tag);
  if (tag[0] != MAT_T_COMPRESSED || tag[1] > bytes.size() - 136) return {};
  return inflatedStream(bytes.substr(136, tag[1]));
}

// A file of the header given and one variable, the matrix given compressed.
std::string withCompressed(const std::string& bytes, const std::string& matrix) {
  uLongf size = compressBound(static_cast<uLong>(matrix.size()));
  std::string stream(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(matrix.data()),
               static_cast<uLong>(matrix.size())) != Z_OK) {
    return {};
  }
  const U32 tag[2] = {MAT_T_COMPRESSED, static_cast<U32>(size)};
  return bytes.substr(0, 128) + std::string(reinterpret_cast<const char*>(tag), sizeof tag) + stream.substr(0, size);
}

// Where each matrix tag stands in an inflated matrix, its own first.
std::vector<size_t> matrixTags(const std::string& matrix) {
  std::vector<size_t> tags;
  const U32 type = MAT_T_MATRIX;
  for (size_t at = 0; at + 8 <= matrix.size(); at += 8) {
    if (std::memcmp(matrix.data() + at, &type, 4) == 0) tags.push_back(at);
  }
  return tags;
}

// A compressed variable is inflated and its matrix checked as an uncompressed one is, before the
// library allocates what it claims: each file, as matio compressed it, opens; its matrix, or one
// inside it, given dimensions of more than it holds, is refused with the message, whatever
// little the file takes (the library would allocate 16 GB for one of them).
TEST_F(MatFiles, AClaimInsideACompressedVariableIsRefusedAsAnUncompressedOneIs) {
  size_t one[2] = {1, 1};
  size_t two[2] = {1, 2};
  size_t four[2] = {1, 4};
  size_t five[2] = {1, 5};
  double values[4] = {1, 2, 3, 4};
  const auto number = [&](double* value) { return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, value, 0); };
  const auto cellOf = [&](matvar_t* member) {
    matvar_t* cells[2] = {member, nullptr};
    return Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, one, cells, 0);
  };
  const auto structureOf = [&](const char* name, matvar_t* member) { return alphaBravo(name, &values[0], member); };
  struct Case {
    const char* what;
    std::function<matvar_t*()> make;
    size_t matrix;  // which matrix tag of the inflated variable, its own first
    U32 claimed;    // the second dimension the damage gives
    bool function;  // the damage also makes the matrix a function handle
  };
  const Case cases[] = {
      {"a numeric array one element longer", [&] {
         return Mat_VarCreate("numbers", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, four, values, 0);
       }, 0, 5, false},
      {"a text 2^31 characters long", [&] {
         return Mat_VarCreate("label", MAT_C_CHAR, MAT_T_UINT8, 2, five, const_cast<char*>("hello"), 0);
       }, 0, 0x7FFFFFF0u, false},
      {"a structure array of 2^31 elements", [&] {
         matvar_t* fields[3] = {Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[0], 0),
                                Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &values[1], 0), nullptr};
         return Mat_VarCreate("node", MAT_C_STRUCT, MAT_T_STRUCT, 2, two, fields, 0);
       }, 0, 0x7FFFFFF0u, false},
      {"a cell array of 2^31 cells", [&] {
         matvar_t* cells[3] = {number(&values[0]), number(&values[1]), nullptr};
         return Mat_VarCreate("cells", MAT_C_CELL, MAT_T_CELL, 2, two, cells, 0);
       }, 0, 0x7FFFFFF0u, false},
      {"a function handle of 2^31 members", [&] {
         matvar_t* cells[3] = {number(&values[0]), number(&values[1]), nullptr};
         return Mat_VarCreate("cells", MAT_C_CELL, MAT_T_CELL, 2, two, cells, 0);
       }, 0, 0x7FFFFFF0u, true},
      {"a numeric member of a structure", [&] { return structureOf("node", number(&values[1])); }, 2, 0x7FFFFFF0u,
       false},
      {"a cell array in a structure", [&] { return structureOf("node", cellOf(number(&values[1]))); }, 2, 0x7FFFFFF0u,
       false},
      {"a structure in a cell in a structure", [&] {
         return structureOf("node", cellOf(structureOf(nullptr, number(&values[2]))));
       }, 3, 0x7FFFFFF0u, false},
  };
  const std::string file = path("compressed.mat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = writtenByMatio(file, MAT_FT_MAT5, c.make(), MAT_COMPRESSION_ZLIB);
    std::string matrix = compressedMatrix(bytes);
    ASSERT_FALSE(matrix.empty());
    const std::vector<size_t> tags = matrixTags(matrix);
    ASSERT_GT(tags.size(), c.matrix);
    ASSERT_EQ(tags[0], 0u);
    const size_t at = tags[c.matrix];
    EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str()))) << "as matio wrote it";
    // Made again from its inflated matrix, it still opens.
    rewrite(file, withCompressed(bytes, matrix));
    EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
    {
      Matio::File read;
      ASSERT_EQ(read.open(Path(file.c_str()), Matio::FileModes::READ), STATUS_SUCCESS);
      std::unique_ptr<Matio::Variable> variable(read.getNextVar());
      EXPECT_NE(variable, nullptr);
    }
    // After the matrix's tag: its flags' tag, their first word (the class in its low byte), the
    // dimensions' tag and first word.
    ASSERT_GT(matrix.size(), at + 40);
    if (c.function) matrix[at + 16] = static_cast<char>(MAT_C_FUNCTION);
    std::memcpy(matrix.data() + at + 36, &c.claimed, 4);
    rewrite(file, withCompressed(bytes, matrix));
    EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
    LogCapture log;
    EXPECT_EQ((ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()))), nullptr);
    EXPECT_TRUE(log.contains("MAT file " + file + " claims more data than it holds"));
  }
}

// A compressed variable's tags are trusted only as far as its stream inflates: one whose tags
// all claim 2 GB of numbers, consistent with each other, in a stream of four numbers is refused;
// so is a stream that holds more than its tag says (a megabyte of zeros after the matrix) and a
// stream that is no zlib stream at all.
TEST_F(MatFiles, ACompressedVariableHoldsOnlyWhatItsStreamInflatesTo) {
  size_t four[2] = {1, 4};
  double values[4] = {1, 2, 3, 4};
  const std::string file = path("stream.mat");
  // A one-letter name, which the tag holds: the real part's tag follows at 48.
  const std::string bytes = writtenByMatio(
      file, MAT_FT_MAT5, Mat_VarCreate("x", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, four, values, 0), MAT_COMPRESSION_ZLIB);
  const std::string matrix = compressedMatrix(bytes);
  ASSERT_EQ(matrix.size(), 8u + 16 + 16 + 8 + 8 + 4 * 8);
  U32 real[2] = {};
  std::memcpy(real, matrix.data() + 48, sizeof real);
  ASSERT_EQ(real[0], static_cast<U32>(MAT_T_DOUBLE));
  ASSERT_EQ(real[1], 32u);
  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
  };
  const Damage damages[] = {
      {"2^28 numbers claimed, four there", [](std::string m) {
         const U32 count = 1u << 28;
         const U32 size = 8 * count;
         const U32 whole = static_cast<U32>(m.size()) - 8 - 32 + size;
         std::memcpy(m.data() + 4, &whole, 4);
         std::memcpy(m.data() + 36, &count, 4);
         std::memcpy(m.data() + 52, &size, 4);
         return m;
       }},
      {"a megabyte more than the tag says", [](std::string m) { return m + std::string(1 << 20, '\0'); }},
  };
  rewrite(file, withCompressed(bytes, matrix));
  EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    rewrite(file, withCompressed(bytes, damage.apply(matrix)));
    EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str())));
    LogCapture log;
    EXPECT_EQ((ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()))), nullptr);
    EXPECT_TRUE(log.contains("MAT file " + file + " claims more data than it holds"));
  }
  std::string garbage = bytes;
  std::fill(garbage.begin() + 136, garbage.end(), '\x5a');
  rewrite(file, garbage);
  EXPECT_FALSE(Matio::claimsFitTheFile(Path(file.c_str()))) << "no zlib stream";
}

// Every kind of variable matio writes compressed passes the check and reads back as many
// variables: numbers of every class, complex, logical, three-dimensional, empty and highly
// compressed ones, texts long and short (matio's tag gives a compressed text two bytes a
// character, and the matrices around it as much more), alone and as members before others,
// cells of texts, structure arrays, sparse arrays.
TEST_F(MatFiles, EveryVariableMatioWritesCompressedOpens) {
  size_t one[2] = {1, 1};
  size_t three[2] = {1, 3};
  size_t cube[3] = {2, 3, 4};
  size_t none[2] = {0, 0};
  size_t wide[2] = {1, 300};
  size_t many[2] = {1000, 1000};
  size_t pair[2] = {1, 2};
  const std::string text(300, 'x');
  std::vector<double> zeros(1000 * 1000, 0.0);
  double numbers[24] = {};
  for (int i = 0; i < 24; ++i) numbers[i] = i * 0.5;
  I32 integers[3] = {-1, 2, 3};
  U16 shorts[3] = {1, 2, 65535};
  S64 longs[3] = {-5, 0, 5};
  float singles[3] = {0.5f, 1.5f, 2.5f};
  unsigned char flags[3] = {1, 0, 1};
  double imaginary[3] = {-1, -2, -3};
  mat_complex_split_t complex{numbers, imaginary};
  mat_uint32_t rowsOf[2] = {0, 2};
  mat_uint32_t columnStarts[3] = {0, 1, 2};
  mat_sparse_t sparse = twoEntrySparse(rowsOf, columnStarts, numbers);
  size_t shape[2] = {3, 2};
  const auto textOf = [&](const char* name, size_t* dims, const std::string& value) {
    return Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT8, 2, dims, const_cast<char*>(value.data()), 0);
  };
  const std::function<matvar_t*()> makes[] = {
      [&] { return Mat_VarCreate("doubles", MAT_C_DOUBLE, MAT_T_DOUBLE, 3, cube, numbers, 0); },
      [&] { return Mat_VarCreate("integers", MAT_C_INT32, MAT_T_INT32, 2, three, integers, 0); },
      [&] { return Mat_VarCreate("shorts", MAT_C_UINT16, MAT_T_UINT16, 2, three, shorts, 0); },
      [&] { return Mat_VarCreate("longs", MAT_C_INT64, MAT_T_INT64, 2, three, longs, 0); },
      [&] { return Mat_VarCreate("singles", MAT_C_SINGLE, MAT_T_SINGLE, 2, three, singles, 0); },
      [&] { return Mat_VarCreate("logical", MAT_C_UINT8, MAT_T_UINT8, 2, three, flags, MAT_F_LOGICAL); },
      [&] { return Mat_VarCreate("complex", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, three, &complex, MAT_F_COMPLEX); },
      [&] { return Mat_VarCreate("empty", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, none, nullptr, 0); },
      [&] { return Mat_VarCreate("zeros", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, many, zeros.data(), 0); },
      [&] { return Mat_VarCreate("sparse", MAT_C_SPARSE, MAT_T_DOUBLE, 2, shape, &sparse, 0); },
      [&] { return textOf("short", three, "abc"); },
      [&] { return textOf("long", wide, text); },
      [&] {
        const char* fields[3] = {"label", "number", "list"};
        matvar_t* made = Mat_VarCreateStruct("node", 2, one, fields, 3);
        Mat_VarSetStructFieldByName(made, "label", 0, textOf(nullptr, wide, text));
        Mat_VarSetStructFieldByName(made, "number", 0,
                                    Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, numbers, 0));
        matvar_t* cells[3] = {textOf(nullptr, three, "abc"), textOf(nullptr, wide, text), nullptr};
        Mat_VarSetStructFieldByName(made, "list", 0, Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, pair, cells, 0));
        return made;
      },
      [&] {
        const char* fields[2] = {"a", "b"};
        matvar_t* made = Mat_VarCreateStruct("array", 2, three, fields, 2);
        for (size_t i = 0; i < 3; ++i) {
          Mat_VarSetStructFieldByName(made, "a", i,
                                      Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, numbers + i, 0));
          Mat_VarSetStructFieldByName(made, "b", i, textOf(nullptr, three, "abc"));
        }
        return made;
      },
  };
  const std::string file = path("every.mat");
  std::remove(file.c_str());
  mat_t* mat = Mat_CreateVer(file.c_str(), nullptr, MAT_FT_MAT5);
  ASSERT_NE(mat, nullptr);
  int written = 0;
  for (const auto& make : makes) {
    matvar_t* variable = make();
    ASSERT_NE(variable, nullptr) << written;
    EXPECT_EQ(Mat_VarWrite(mat, variable, MAT_COMPRESSION_ZLIB), 0) << written;
    Mat_VarFree(variable);
    ++written;
  }
  Mat_Close(mat);
  expectEveryVariableRead(file, written);
}

// An array of structures without members, which takes no bytes of the file however many its
// dimensions claim, has no items to read (the reader stepped through 2^28 empty ones: minutes).
TEST_F(MatFiles, AnArrayOfStructuresWithoutMembersHasNoItemsToRead) {
  const std::string file = path("memberless.mat");
  size_t dims[2] = {1, size_t{1} << 28};
  ASSERT_FALSE(writtenByMatio(file, MAT_FT_MAT5, Mat_VarCreateStruct("many", 2, dims, nullptr, 0)).empty());
  EXPECT_TRUE(Matio::claimsFitTheFile(Path(file.c_str())));
  Matio::File read;
  ASSERT_EQ(read.open(Path(file.c_str()), Matio::FileModes::READ), STATUS_SUCCESS);
  std::unique_ptr<Matio::Variable> variable(read.getNextVar());
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->getDataType(), Matio::VariableTypes::StructureArray);
  Matio::VarVarsEnumerable items(variable.get());
  Matio::Variable* item = nullptr;
  EXPECT_FALSE(items.getNext(item));
}

// ---- the reader ----

// A loaded tree's inline linked objects have no container: the caller frees them with the tree.
void deleteTree(const MatNode* loaded) {
  std::vector<const Object*> targets;
  if (loaded->next.get() != nullptr) targets.push_back(loaded->next.get());
  for (Integer i = 0; i < loaded->parts.getCount(); ++i) {
    const Object* part = loaded->parts[i].get();
    if (part != nullptr && std::find(targets.begin(), targets.end(), part) == targets.end()) targets.push_back(part);
  }
  delete loaded;
  for (const Object* target : targets) delete target;
}

std::vector<std::string> eventsOf(const std::string& file, bool recurse, Status* status = nullptr, int failAt = -1) {
  RecordingTranslator translator(recurse);
  translator.failAt(failAt);
  MatDecoder decoder(&translator);
  const Status result = decoder.parse(Path(file.c_str()));
  if (status != nullptr) *status = result;
  return translator.events;
}

TEST_F(MatFiles, TheWrittenTreeReadsAsTheEventsOfItsLayout) {
  EXPECT_EQ(top.setName(Name("top")), STATUS_SUCCESS);
  ASSERT_EQ(save(top, path("events.mat")), STATUS_SUCCESS);
  Status status = STATUS_FAILURE;
  const std::vector<std::string> events = eventsOf(path("events.mat"), true, &status);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(events, eventsOf(path("events.mat"), false));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "begin MatNode");
  EXPECT_EQ(events.back(), "completed");
  for (const std::string& event : events) EXPECT_EQ(event.find("type__class"), std::string::npos) << event;
  auto has = [&](const std::vector<std::string>& run) {
    return std::search(events.begin(), events.end(), run.begin(), run.end()) != events.end();
  };
  EXPECT_TRUE(has({"number number=7.000000"}));
  EXPECT_TRUE(has({"value label=a label"}));
  EXPECT_TRUE(has({"begin range", "number low=-3.000000", "end"}));
  EXPECT_TRUE(has({"begin ranges", "begin ranges", "number low=1.000000", "end", "begin ranges",
                   "number low=2.000000", "end", "end"}));
  EXPECT_TRUE(has({"begin next", "begin MatNode"}));
  // Lists of numbers are written for MAT users; their items are not read back.
  EXPECT_TRUE(has({"begin values", "end"}));
}

TEST_F(MatFiles, EmptyFilesStreamsAndFilesWithoutAClassedStructure) {
  Matio::File mat;
  ASSERT_EQ(mat.open(Path(path("empty.mat").c_str()), Matio::FileModes::WRITE), STATUS_SUCCESS);
  EXPECT_EQ(mat.close(), STATUS_SUCCESS);
  EXPECT_EQ(eventsOf(path("empty.mat"), true), std::vector<std::string>{"completed"});

  ASSERT_EQ(mat.open(Path(path("double.mat").c_str()), Matio::FileModes::WRITE), STATUS_SUCCESS);
  Matio::Variable* number = mat.createVariable(String("x"), 1.5);
  EXPECT_EQ(number->save(), STATUS_SUCCESS);
  delete number;
  EXPECT_EQ(mat.close(), STATUS_SUCCESS);
  Status status = STATUS_SUCCESS;
  LogCapture log;
  EXPECT_TRUE(eventsOf(path("double.mat"), true, &status).empty());
  EXPECT_EQ(status, STATUS_FAILURE);

  EXPECT_TRUE(eventsOf(path("missing.mat"), true, &status).empty());
  EXPECT_EQ(status, STATUS_FAILURE);
  RecordingTranslator translator;
  MatDecoder decoder(&translator);
  EXPECT_EQ(decoder.parseStream(nullptr), STATUS_FAILURE);
  const std::string corrupt = path("corrupt.mat");
  std::ofstream(corrupt) << "not a MAT file at all";
  EXPECT_EQ(decoder.parse(Path(corrupt.c_str())), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("matFile.open(path)"));

  EXPECT_EQ(top.setName(Name("top")), STATUS_SUCCESS);
  ASSERT_EQ(save(top, path("fail.mat")), STATUS_SUCCESS);
  const std::vector<std::string> failed = eventsOf(path("fail.mat"), true, &status, 3);
  EXPECT_EQ(status, STATUS_FAILURE);
  EXPECT_TRUE(std::find(failed.begin(), failed.end(), "completed") == failed.end());
}

// ---- round trips ----

TEST_F(MatFiles, ASavedTreeLoadsBackIntoEqualObjects) {
  EXPECT_EQ(top.setName(Name("top")), STATUS_SUCCESS);
  ASSERT_EQ(save(top, path("round.mat")), STATUS_SUCCESS);
  const MatNode* loaded = ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(path("round.mat").c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->number, 7);
  EXPECT_EQ(loaded->ratio, 0.25);
  EXPECT_EQ(loaded->label, "a label");
  EXPECT_EQ(loaded->range.low, -3);
  ASSERT_EQ(loaded->ranges.getCount(), 2);
  EXPECT_EQ(loaded->ranges[1].low, 2);
  ASSERT_NE(loaded->next.get(), nullptr);
  EXPECT_EQ(loaded->next.get()->number, 9);
  ASSERT_EQ(loaded->parts.getCount(), 2);
  EXPECT_EQ(loaded->parts[0].get(), loaded->next.get());
  deleteTree(loaded);
}

// MAT stores an array of one structure as that structure, and an empty list as a structure
// without members: the list's type tells them apart from a structure member.
TEST_F(MatFiles, AListOfOneStructureLoadsAsThatItemBesideAStructureMemberAndAnEmptyList) {
  ASSERT_EQ(top.setName(Name("top")), STATUS_SUCCESS);
  top.ranges.lessItems(top.ranges.getIterator(1), 1);
  ASSERT_EQ(save(top, path("one.mat")), STATUS_SUCCESS);
  const MatNode* loaded = ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(path("one.mat").c_str()));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->ranges.getCount(), 1);
  EXPECT_EQ(loaded->ranges[0].low, 1);
  EXPECT_EQ(loaded->range.low, -3);
  EXPECT_EQ(loaded->number, 7);
  deleteTree(loaded);

  ASSERT_EQ(other.setName(Name("other")), STATUS_SUCCESS);
  ASSERT_EQ(save(other, path("none.mat")), STATUS_SUCCESS);
  loaded = ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(path("none.mat").c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ranges.getCount(), 0);
  deleteTree(loaded);
}

TEST_F(MatFiles, AFileOfIntegerScalarsAndANumericArrayFromPlainMatioLoads) {
  mat_t* mat = Mat_CreateVer(path("plain.mat").c_str(), nullptr, MAT_FT_MAT5);
  ASSERT_NE(mat, nullptr);
  size_t one[2] = {1, 1};
  I32 number = 42;
  matvar_t* fields[4] = {};
  size_t seven[2] = {1, 7};
  size_t three[2] = {1, 3};
  fields[0] = Mat_VarCreate("type__class", MAT_C_CHAR, MAT_T_UINT8, 2, seven, const_cast<char*>("MatNode"), 0);
  fields[1] = Mat_VarCreate("number", MAT_C_INT32, MAT_T_INT32, 2, one, &number, 0);
  double array[3] = {1, 2, 3};
  fields[2] = Mat_VarCreate("values", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, three, array, 0);
  matvar_t* structure = Mat_VarCreate("node", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0);
  ASSERT_NE(structure, nullptr);
  Mat_VarWrite(mat, structure, MAT_COMPRESSION_NONE);
  Mat_VarFree(structure);
  Mat_Close(mat);
  const MatNode* loaded = ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(path("plain.mat").c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->number, 42);
  // The numeric array's elements are the list's items.
  ASSERT_EQ(loaded->values.getCount(), 3);
  EXPECT_EQ(loaded->values[0], 1);
  EXPECT_EQ(loaded->values[2], 3);
  delete loaded;
}

TEST_F(MatFiles, AComplexNumberIsReadByItsRealPartOrSkippedNeverAsItsStorage) {
  mat_t* mat = Mat_CreateVer(path("complex.mat").c_str(), nullptr, MAT_FT_MAT5);
  ASSERT_NE(mat, nullptr);
  size_t one[2] = {1, 1};
  size_t seven[2] = {1, 7};
  double re = 2.5, im = -1.0;
  mat_complex_split_t ratio = {&re, &im};
  I32 numberRe = 42, numberIm = 3;
  mat_complex_split_t number = {&numberRe, &numberIm};
  matvar_t* fields[4] = {};
  fields[0] = Mat_VarCreate("type__class", MAT_C_CHAR, MAT_T_UINT8, 2, seven, const_cast<char*>("MatNode"), 0);
  fields[1] = Mat_VarCreate("ratio", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &ratio, MAT_F_COMPLEX);
  fields[2] = Mat_VarCreate("number", MAT_C_INT32, MAT_T_INT32, 2, one, &number, MAT_F_COMPLEX);
  matvar_t* structure = Mat_VarCreate("node", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0);
  ASSERT_NE(structure, nullptr);
  ASSERT_EQ(Mat_VarWrite(mat, structure, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(structure);
  Mat_Close(mat);

  // The wrapper gives the first element: its real part.
  Matio::File file;
  ASSERT_EQ(file.open(Path(path("complex.mat").c_str()), Matio::FileModes::READ), STATUS_SUCCESS);
  Matio::Variable* node = file.getNextVar();
  ASSERT_NE(node, nullptr);
  Matio::Variable* member = node->getStructField(String("ratio"));
  ASSERT_NE(member, nullptr);
  double value = 0;
  EXPECT_EQ(member->getData(value), STATUS_SUCCESS);
  EXPECT_EQ(value, 2.5);
  delete member;
  delete node;
  EXPECT_EQ(file.close(), STATUS_SUCCESS);

  // The reader takes no complex number into a field, of whatever class.
  const MatNode* loaded = ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(path("complex.mat").c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ratio, 0.0);
  EXPECT_EQ(loaded->number, 0);
  delete loaded;
}

TEST_F(MatFiles, ManyWriteAndReadCyclesLeaveNothingBehind) {
  EXPECT_EQ(top.setName(Name("top")), STATUS_SUCCESS);
  const std::string file = path("cycle.mat");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(save(top, file), STATUS_SUCCESS);
    const MatNode* loaded = ObjectLoader::loadFromFile<MatNode, MatDecoder>(Path(file.c_str()));
    ASSERT_NE(loaded, nullptr);
    deleteTree(loaded);
  }
}

}  // namespace
