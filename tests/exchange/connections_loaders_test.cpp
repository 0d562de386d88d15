// The exchange core's loaders over one table (tests/exchange/loader_cases.h): the connections
// file in its four formats, the modifier a remote party sends, an exchanger's configuration file
// and a peer's extra data. Each is read back from what the project's own writers give; a
// top-level value of another type is never made; the first kept value of a file wins; a
// decoding error gives none, also after an accepted value, and leaks nothing.
#include <gtest/gtest.h>
#include <matio.h>
#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "exchange/modifiers/Modifiers.h"
#include "exchange_types/StepTimings.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/collections/UniquePtrDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/InstanceText.h"
#include "framework/serialization/Loaders.h"
#include "tests/exchange/loader_cases.h"
#include "tests/infrastructure/format_round_trip.h"
#include "tests/support/test_support.h"

namespace LoadersTest {
namespace {

// Binary mode keeps the bytes of the MAT and tiny_bin files as they are. A file that cannot be
// opened gives an empty string and no error.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

// These two formats can hold several top-level values in one file; tests that need that skip the
// rest.
bool isTextFormat(const std::string& format) { return format == "json" || format == "text"; }

struct Param {
  // An index into loaderCases(), so a parameter stays small and copyable and the case is looked up
  // when the test runs.
  size_t row;
  const char* format;
};

// Makes one parameter for each format a case lists, so a case with two formats runs through the
// tests twice, and a new row in the table needs no change here.
std::vector<Param> allParams() {
  std::vector<Param> params;
  for (size_t row = 0; row < loaderCases().size(); ++row) {
    for (const char* format : loaderCases()[row].formats) params.push_back({row, format});
  }
  return params;
}

// The table's cases differ in how they write, load and build their values; the tests see only
// row() and format(), and must hold for every combination.
class Loaders : public ::testing::TestWithParam<Param> {
 protected:
  const LoaderCase& row() const { return loaderCases()[GetParam().row]; }
  std::string format() const { return GetParam().format; }
  Path path(const std::string& name) const { return Path(folder.file(name).c_str()); }

  // The text of value in the case's format, written by its writer.
  std::string textOf(const Instance& value) {
    const Path piece = path("piece");
    // EXPECT and not ASSERT, because a fatal assertion may only stand in a function returning
    // void. The file "piece" is overwritten by the next call, so its content is read out at once.
    EXPECT_EQ(row().write(value, piece, GetParam().format), STATUS_SUCCESS);
    return readFile(piece.get());
  }
  // One file of several top-level values, as the format strings them together.
  std::string joined(const std::vector<std::string>& pieces) {
    if (format() == "json") {
      // The version, then one body object whose members are the values (a type may repeat).
      std::string body;
      for (const std::string& piece : pieces) {
        // A piece looks like [{"version":1},{"A":{}}]; element 1 is the body, and ordered_json
        // keeps its members in the order written.
        const std::string members = nlohmann::ordered_json::parse(piece)[1].dump();
        // The outer braces are stripped, leaving "A":{}, and the members are joined as text. A
        // JSON object of the library would keep only one member per name and lose the second value
        // of a repeated type.
        body += (body.empty() ? "" : ",") + members.substr(1, members.size() - 2);
      }
      return "[{\"version\":1},{" + body + "}]";
    }
    // The text format: one header line, then the values.
    std::string out = pieces[0];
    // The first piece keeps its header line; from the others everything up to the first line break
    // is dropped. At least one piece is required.
    for (size_t k = 1; k < pieces.size(); ++k) out += pieces[k].substr(pieces[k].find('\n') + 1);
    return out;
  }
  // Writes the bytes unchanged and loads them in the format of the case, so a test can pass
  // damaged content.
  Owned loadText(const std::string& content) {
    writeFile(folder.file("file"), content);
    return row().load(path("file"), GetParam().format);
  }

  // Created anew for every test, so files of one test are not found by another.
  VornTest::TempDir folder;
};

TEST_P(Loaders, TheProjectsOwnWritingReadsBackAsTheSameValueOfItsActualType) {
  const Owned value = row().fixture(0);
  ASSERT_EQ(row().write(value.instance, path("file"), GetParam().format), STATUS_SUCCESS);
  // Capturing starts after the writing, so the check for an empty log below covers the loading
  // only.
  VornTest::LogCapture log;
  const Owned loaded = row().load(path("file"), GetParam().format);
  ASSERT_FALSE(loaded.empty());
  // The descriptor must be that of the actual class, which may derive from the kept type; the next
  // check covers that relation.
  EXPECT_EQ(loaded.instance.descriptor, value.instance.descriptor);
  EXPECT_TRUE(loaded.instance.descriptor->isADescriptor(row().kept()));
  // Both values are turned into JSON text for the comparison, whatever the format of the file, so
  // one check serves types without a comparison of their own.
  EXPECT_EQ(jsonOf(loaded.instance), jsonOf(value.instance));
  EXPECT_TRUE(log.entries().empty()) << ::testing::PrintToString(log.texts());
}

TEST_P(Loaders, ATopLevelValueOfAnotherClassGivesNoneAndIsNeverMade) {
  Counted other;
  other.value = 7.0;
  ASSERT_EQ(row().write(Instance(&other, Counted::getClassDescriptor()), path("file"), GetParam().format),
            STATUS_SUCCESS);
  // Reset after other was built, so that only objects made during the load are counted.
  Counted::made = 0;
  const Owned loaded = row().load(path("file"), GetParam().format);
  EXPECT_TRUE(loaded.empty());
  // An empty result alone would also come from making the object and dropping it; the count rules
  // that out.
  EXPECT_EQ(Counted::made, 0);
}

TEST_P(Loaders, OfSeveralTopLevelValuesTheFirstOfTheKeptTypeWins) {
  if (!isTextFormat(format())) GTEST_SKIP() << "one value per file in " << format();
  Counted other;
  const Owned first = row().fixture(0);
  const Owned second = row().fixture(1);
  // The foreign value stands first, so the loader has to pass over it and go on instead of giving
  // up at the first mismatch.
  const std::string content = joined({textOf(Instance(&other, Counted::getClassDescriptor())), textOf(first.instance),
                                      textOf(second.instance)});
  Counted::made = 0;
  const Owned loaded = loadText(content);
  ASSERT_FALSE(loaded.empty()) << content;
  // This tells first from second only as long as the two fixtures differ in their JSON text.
  EXPECT_EQ(jsonOf(loaded.instance), jsonOf(first.instance));
  EXPECT_EQ(Counted::made, 0);
}

TEST_P(Loaders, ADecodingErrorAfterAnAcceptedValueGivesNone) {
  if (!isTextFormat(format())) GTEST_SKIP() << "one value per file in " << format();
  const Owned first = row().fixture(0);
  const Owned second = row().fixture(1);
  std::string content = joined({textOf(first.instance), textOf(second.instance)});
  if (format() == "json") {
    // The last two characters are the closing }] of the file and the other six belong to the
    // second value, so the first value is still complete when decoding fails.
    content.resize(content.size() - 8);
  } else {
    content += "{\n";  // a structure without a name
  }
  VornTest::LogCapture log;
  // The first value had been accepted by then, yet it must be released and not returned: a damaged
  // file gives nothing rather than a part.
  EXPECT_TRUE(loadText(content).empty()) << content;
}

TEST_P(Loaders, AMissingFileAnEmptyOneAndACutOneGiveNone) {
  VornTest::LogCapture log;
  EXPECT_TRUE(row().load(path("absent"), GetParam().format).empty());
  // An empty file exists and opens, so unlike the absent one it fails in the decoding.
  EXPECT_TRUE(loadText("").empty());
  // The text reader takes a missing "}" at the end for the end of the structures.
  if (format() == "text") return;
  const Owned value = row().fixture(0);
  const std::string whole = textOf(value.instance);
  // Half of the bytes leaves the value unfinished. The string carries binary formats as well,
  // since its length does not depend on zero bytes.
  EXPECT_TRUE(loadText(whole.substr(0, whole.size() / 2)).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Loaders, ::testing::ValuesIn(allParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so a case's name and its format are joined by an underscore.
                           return std::string(loaderCases()[info.param.row].name) + "_" + info.param.format;
                         });

// ---- the connections file ----

const char* const kFormats[] = {"text", "json", "mat", "tiny_bin"};

TEST(ConnectionsFileLoader, ListsOfNoneOneAndTwoRecordsReadBackWithEveryFieldInEachFormat) {
  VornTest::TempDir folder;
  for (int count : {0, 1, 2}) {
    for (const char* format : kFormats) {
      SCOPED_TRACE(std::string(format) + " with " + std::to_string(count));
      // The second argument goes into the generated values: with 3, the record at index 1 has the
      // item "name 3_1".
      const Owned records = makeRecords(count, 3);
      const Path file(folder.file(std::string("c.") + format).c_str());
      ASSERT_EQ(writeSerialized(records.instance, file, format), STATUS_SUCCESS);
      const Records* loaded = InstanceLoader<Records>::loadFromFile(file, String(format));
      // Null is kept for failure; a file with no records must still give a list, with a count of
      // 0.
      ASSERT_NE(loaded, nullptr) << "an empty list is a list";
      // The loader returns a plain pointer, so it is handed to its owner right after the null
      // check, before a later assertion can leave the test.
      const Owned held(Instance(loaded, recordsType()));
      ASSERT_EQ(loaded->getCount(), count);
      EXPECT_EQ(jsonOf(held.instance), jsonOf(records.instance));
      // Record 1 exists only with a count of 2, which is why the details wait for that round.
      if (count == 2) {
        // Field by field, beside the comparison of the texts.
        const SyncExchangerConnections& second = (*loaded)[1];
        ASSERT_EQ(second.id.getCount(), 2);
        // The item contains a space, which must survive in each format, the line-based text
        // included.
        EXPECT_STREQ(second.id[1].get(), "name 3_1");
        EXPECT_TRUE(second.configFile.isEmpty());
        ASSERT_EQ(second.inputs.getCount(), 2);
        ASSERT_TRUE(second.inputs[0].modifier);
        // The factor is read through a cast to Scale, so the actual class is checked first.
        EXPECT_EQ(second.inputs[0].modifier->getDescriptor(), Vorn::Modifiers::Scale::getClassDescriptor());
        EXPECT_EQ(static_cast<const Vorn::Modifiers::Scale&>(*second.inputs[0].modifier).factor, 5.5);
        // One input with a modifier and one without show that an empty pointer is kept in its
        // place between filled ones.
        EXPECT_FALSE(second.inputs[1].modifier);
        ASSERT_EQ(second.outputs.getCount(), 2);
        EXPECT_STREQ(second.outputs[0].dataInProcess.get(), "VnOutput:o3_1");
        const auto& limits = static_cast<const Vorn::Modifiers::Saturation&>(*second.outputs[1].modifier);
        EXPECT_EQ(limits.minimum, -2.0);
        EXPECT_EQ(limits.maximum, 5.0);
        // The first record has a configuration file and the second has none, so both states occur
        // in one list.
        EXPECT_STREQ((*loaded)[0].configFile.get(), "configs/3_0.vorn");
      }
    }
  }
}

// What matio, a reader we did not write, sees in our MAT connections file.
TEST(ConnectionsFileLoader, TheMatFileIsOneStructureOfTheListClassWithItsRecordsAsAStructureArray) {
  VornTest::TempDir folder;
  const Owned records = makeRecords(2, 0);
  const Path file(folder.file("c.mat").c_str());
  ASSERT_EQ(writeSerialized(records.instance, file, "mat"), STATUS_SUCCESS);
  // A fatal failure inside the helper would only leave the helper; the macro ends this test too.
  ASSERT_NO_FATAL_FAILURE(VornTest::expectMatStructureOfClass(file, "List<SyncExchangerConnections>", recordsType()));
  mat_t* mat = Mat_Open(file.get(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  matvar_t* top = Mat_VarReadNext(mat);
  ASSERT_NE(top, nullptr);
  // The structure found here, like the one below, belongs to top and must not be freed by itself.
  matvar_t* items = Mat_VarGetStructFieldByName(top, "item", 0);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->class_type, MAT_C_STRUCT);
  // The product of the dimensions gives the number of records, whether they are stored as a row or
  // as a column.
  EXPECT_EQ(items->dims[0] * items->dims[1], 2u);
  // Index 1 picks the second record of the array and its field "inputs", which again holds two
  // structures.
  const matvar_t* inputs = Mat_VarGetStructFieldByName(items, "inputs", 1);
  ASSERT_NE(inputs, nullptr);
  EXPECT_EQ(inputs->dims[0] * inputs->dims[1], 2u);
  // Frees the variable together with its fields, so items and inputs may not be used after this.
  Mat_VarFree(top);
  Mat_Close(mat);
}

// A name that is not exactly one of the four opens nothing: the file here is a pipe, whose
// opening for reading would wait for a writer.
TEST(ConnectionsFileLoader, AFormatNameOutsideTheFourOpensNoFile) {
  VornTest::TempDir folder;
  const std::string pipe = folder.file("connections.json");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The names differ from valid ones in case, a trailing space or a missing underscore, or are
  // other words; matching must be exact.
  for (const char* name : {"JSON", "Json", "json_noversion", "xml", "", "text ", "tinybin", "MAT"}) {
    SCOPED_TRACE(name);
    // The load runs in its own thread, so an opening that blocks shows up as a timeout and does
    // not hang the test. The captured references stay good because get() below waits for the
    // thread within the same round.
    std::future<const Records*> load = std::async(std::launch::async, [&] {
      return InstanceLoader<Records>::loadFromFile(Path(pipe.c_str()), String(name));
    });
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // It is waiting in the opening: a writer lets it go.
      const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      // O_NONBLOCK makes the opening fail at once when no reader is there, hence the test of the
      // result. Closing gives the reader the end of its input, so that get() below can return.
      if (writer >= 0) close(writer);
      ADD_FAILURE() << "the pipe was opened";
    }
    EXPECT_EQ(load.get(), nullptr);
  }
}

TEST(ConnectionsFileLoader, AnAbsentConfigFileOrModifierIsEmpty) {
  VornTest::TempDir folder;
  // Written by hand because the fields must be missing altogether; neither content names
  // configFile, outputs or modifier.
  const struct {
    const char* format;
    const char* content;
  } files[] = {
      {"json", R"([{"version":1},{"List<SyncExchangerConnections>":[{"SyncExchangerConnections":{"id":["self"],)"
               R"("inputs":[{"ConnectionDefinition":{"dataInProcess":"a","dataInExchanger":"b"}}]}}]}])"},
      {"text",
       "VORN-1.0 Object\nList<SyncExchangerConnections> {\n  item {\n    id {\n      self\n    }\n    inputs {\n"
       "      item {\n        dataInProcess=a\n        dataInExchanger=b\n      }\n    }\n  }\n}\n"},
  };
  for (const auto& each : files) {
    SCOPED_TRACE(each.format);
    writeFile(folder.file("c"), each.content);
    const Records* loaded = InstanceLoader<Records>::loadFromFile(Path(folder.file("c").c_str()), String(each.format));
    ASSERT_NE(loaded, nullptr);
    const Owned held(Instance(loaded, recordsType()));
    ASSERT_EQ(loaded->getCount(), 1);
    EXPECT_TRUE((*loaded)[0].configFile.isEmpty());
    // A missing list reads as an empty one, so code that walks the outputs needs no special case.
    EXPECT_TRUE((*loaded)[0].outputs.isEmpty());
    ASSERT_EQ((*loaded)[0].inputs.getCount(), 1);
    EXPECT_STREQ((*loaded)[0].inputs[0].dataInExchanger.get(), "b");
    // A missing modifier leaves the pointer empty, which users of a definition have to test before
    // following it.
    EXPECT_FALSE((*loaded)[0].inputs[0].modifier);
  }
}

// The types a connections file names, all there once its list's descriptor is fetched.
TEST(ConnectionsFileLoader, FetchingTheListDescriptorRegistersEveryTypeAFileNames) {
  // Must come before the lookups by name: fetching the list's descriptor leads on to the types of
  // its records and their fields.
  const Descriptor* list = DescriptorHelper<Records>::getDescriptor();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Descriptors::get("List<SyncExchangerConnections>"), list);
  const struct {
    const char* type;
    const char* field;
    const char* fieldType;
  } fields[] = {
      {"SyncExchangerConnections", "id", "List<String>"},
      {"SyncExchangerConnections", "configFile", "Path"},
      {"SyncExchangerConnections", "inputs", "List<ConnectionDefinition>"},
      {"SyncExchangerConnections", "outputs", "List<ConnectionDefinition>"},
      {"ConnectionDefinition", "dataInProcess", "String"},
      {"ConnectionDefinition", "dataInExchanger", "String"},
      {"ConnectionDefinition", "modifier", "UniquePtr<Vorn::Modifiers::Modifier>"},
  };
  for (const auto& each : fields) {
    SCOPED_TRACE(std::string(each.type) + "." + each.field);
    const Descriptor* type = Descriptors::get(each.type);
    ASSERT_NE(type, nullptr);
    const Field* field = type->getField(each.field);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->getType(), nullptr);
    EXPECT_STREQ(field->getType()->getClassName().get(), each.fieldType);
    // The type reached through the field and the one found by name must be the same object, or
    // comparisons of descriptors by address would fail.
    EXPECT_EQ(Descriptors::get(each.fieldType), field->getType());
  }
  // The cast gives access to child, the descriptor of the list's elements.
  EXPECT_EQ(static_cast<const ListBasedDescriptor*>(list)->child, Descriptors::get("SyncExchangerConnections"));
  // No field is declared with these classes; a file names them only as the actual class of a
  // modifier. They therefore have to be registered along with the base, or the lookup by name
  // would find nothing.
  for (const char* modifier : {"Vorn::Modifiers::None", "Vorn::Modifiers::Copy", "Vorn::Modifiers::Scale",
                               "Vorn::Modifiers::Threshold", "Vorn::Modifiers::Saturation",
                               "Vorn::Modifiers::ModifierList"}) {
    const Descriptor* type = Descriptors::get(modifier);
    ASSERT_NE(type, nullptr) << modifier;
    EXPECT_TRUE(type->isADescriptor(Vorn::Modifiers::Modifier::getClassDescriptor())) << modifier;
  }
}

// ---- the modifier, the extra data ----

TEST(StreamLoaders, NoStreamOrAnEmptyOneGivesNone) {
  // A null stream is an accepted argument and gives the same result as a stream without content.
  EXPECT_EQ(InstanceLoader<Vorn::Modifiers::Modifier>::loadFromStream<JsonDecoder>(nullptr), nullptr);
  EXPECT_EQ(InstanceLoader<Vorn::DataPoint::ExtraData>::loadFromStream<JsonDecoder>(nullptr), nullptr);
  const String empty;
  // The stream is given the string's address, so the string is declared first and outlives it.
  StringStream modifierStream(&empty, 1024);
  EXPECT_EQ(InstanceLoader<Vorn::Modifiers::Modifier>::loadFromStream<JsonDecoder>(&modifierStream), nullptr);
  StringStream extraStream(&empty, 1024);
  EXPECT_EQ(InstanceLoader<Vorn::DataPoint::ExtraData>::loadFromStream<JsonDecoder>(&extraStream), nullptr);
}

TEST(StreamLoaders, AStepTimingsTextIsNoExtraData) {
  StepTimings timings;
  timings.stepTime = 50000;
  timings.simulationTime = 7;
  String text;
  instanceToString(Instance(&timings, StepTimings::getClassDescriptor()), text);
  StringStream stream(&text, 1024);
  // The text is complete and correctly written, so it is the class that makes the loader refuse
  // it: StepTimings is not a kind of ExtraData.
  EXPECT_EQ(InstanceLoader<Vorn::DataPoint::ExtraData>::loadFromStream<JsonDecoder>(&stream), nullptr);
}

}  // namespace
}  // namespace LoadersTest
