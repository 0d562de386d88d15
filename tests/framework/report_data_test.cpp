// Report lines: field order up the superclasses, empty and unconvertible values, the quoting
// of values that hold separators, and a report file that Python's csv module reads back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/serialization/ReportData.h"
#include "tests/framework/serialization_fixtures.h"
#include "tests/support/test_support.h"

using namespace VornTest;

namespace {

// End of the superclass chain: the null superclass getter means its single field "c" supplies the
// last cell of a Derived line, and the only cell of a Base line.
struct Base {
  String c;
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Base>::get("ReportBase", nullptr, [](Descriptor& d) { d.addField("c", VORN_FIELD_PLACE(Base, c)); });
  }
};

// The fields are described as b, a, computed, yet the expected header is a,b,computed,c. Columns
// of a class are sorted by name, so neither the order of the addField calls nor that of the
// members decides them, and the superclass follows after its subclass.
struct Derived : Base {
  String b;
  I32 a = 0;
  I32 stored = 0;
  // Read through its getter: ten times a, and no value for a negative a.
  Status tenfold(I32& value) {
    // Returning before value is written is what makes the cell empty: for a = -4 the line has
    // nothing where "-40" would otherwise stand.
    if (a < 0) return STATUS_FAILURE;
    value = a * 10;
    return STATUS_SUCCESS;
  }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Derived>::get("ReportDerived", &Base::getClassDescriptor, [](Descriptor& d) {
      d.addField("b", VORN_FIELD_PLACE(Derived, b));
      d.addField("a", VORN_FIELD_PLACE(Derived, a));
      // The place given is that of stored, but a read goes through the getter: with a = 3 the cell
      // is 30 while stored is still 0.
      d.addField("computed", VORN_FIELD_PLACE(Derived, stored))->setCustomGetter(&Derived::tenfold);
    });
  }
};

struct NoFields {
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<NoFields>::get("ReportNoFields", nullptr, [](Descriptor&) {});
  }
};

// A plain function pointer, so a lambda passed here must capture nothing; what it needs comes in
// through item. The writer and the stream end with the inner block, before out is turned into the
// result.
std::string written(void (*write)(Writer&, const Derived&), const Derived& item) {
  String out;
  {
    StringStream stream(&out, 256);
    Writer writer(&stream);
    write(writer, item);
    EXPECT_EQ(writer.close(), STATUS_SUCCESS);
  }
  return toStd(out);
}

std::string header(const Descriptor* descriptor) {
  String out;
  StringStream stream(&out, 256);
  Writer writer(&stream);
  ReportData::writeHeader(writer, descriptor);
  EXPECT_EQ(writer.close(), STATUS_SUCCESS);
  return toStd(out);
}

std::string item(const Derived& value) {
  return written([](Writer& w, const Derived& d) { ReportData::writeItem(w, Instance(&d, Derived::getClassDescriptor()), Derived::getClassDescriptor()); },
                 value);
}

TEST(ReportData, TheHeaderNamesOwnFieldsByNameThenTheSuperclasses) {
  EXPECT_EQ(header(Derived::getClassDescriptor()), "a,b,computed,c\n");
  EXPECT_EQ(header(Base::getClassDescriptor()), "c\n");
}

TEST(ReportData, ADescriptorWithoutFieldsWritesALineEndAlone) {
  EXPECT_EQ(header(NoFields::getClassDescriptor()), "\n");
  EXPECT_EQ(header(nullptr), "\n");
}

// With a = -4 the cells are -4, an empty b, an empty computed and z, hence "-4,,,z". With a = 3
// they are 3, t, 30 and z.
TEST(ReportData, ItemLinesFollowTheHeaderOrderWithEmptyAndUnconvertibleValuesEmpty) {
  Derived value;
  value.a = -4;
  value.b = "";
  value.c = "z";
  // An empty text gives two adjacent commas; the getter that fails gives the empty text too.
  EXPECT_EQ(item(value), "-4,,,z\n");
  value.a = 3;
  value.b = "t";
  EXPECT_EQ(item(value), "3,t,30,z\n");
}

TEST(ReportData, ValuesHoldingSeparatorsOrQuotesAreQuotedWithInnerQuotesDoubled) {
  const struct {
    const char* value;
    const char* cell;
  } rows[] = {{"plain text", "plain text"},
              {"a,b", "\"a,b\""},
              {"say \"hi\"", "\"say \"\"hi\"\"\""},
              {"\"", "\"\"\"\""},
              {"two\nlines", "\"two\nlines\""},
              {"cr\rhere", "\"cr\rhere\""},
              {"'single' and ; stay", "'single' and ; stay"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    Derived value;
    value.b = row.value;
    // Only b varies: a is 0, computed is 0 * 10 and c is empty, which gives the fixed "0," before
    // the cell and ",0," after it. A lone quote becomes four: the outer pair around the doubled
    // one.
    EXPECT_EQ(item(value), std::string("0,") + row.cell + ",0,\n");
  }
}

TEST(ReportData, AReportFileReadsBackThroughPythonsCsvModule) {
  TempDir dir;
  const std::string file = dir.file("report.csv");
  {
    FileStream stream;
    ASSERT_EQ(ReportData::openFile(Path(file.c_str()), stream), STATUS_SUCCESS);
    Writer writer(&stream);
    ReportData::writeHeader(writer, Derived::getClassDescriptor());
    Derived first;
    first.a = 1;
    first.b = "with, comma and \"quotes\"";
    first.c = "multi\r\nline";
    ReportData::writeItem(writer, Instance(&first, Derived::getClassDescriptor()), Derived::getClassDescriptor());
    Derived second;
    second.a = 2;
    second.b = "plain";
    ReportData::writeItem(writer, Instance(&second, Derived::getClassDescriptor()), Derived::getClassDescriptor());
    ASSERT_EQ(writer.close(), STATUS_SUCCESS);
    stream.close();
  }
  const std::string script = dir.file("read.py");
  // newline='' keeps Python from translating line ends, so the \r\n inside the quoted cell of the
  // first item reaches the csv module unchanged. The stream was closed above, so the script reads
  // the finished file.
  std::ofstream(script) << "import csv,sys,json\n"
                           "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                           "print(json.dumps(rows))\n";
  ChildProcess python({"/usr/bin/python3", script, file});
  ASSERT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.output();
  EXPECT_EQ(python.output(),
            "[[\"a\", \"b\", \"computed\", \"c\"], [\"1\", \"with, comma and \\\"quotes\\\"\", \"10\", \"multi\\r\\nline\"], "
            "[\"2\", \"plain\", \"20\", \"\"]]\n");
}

// The old text is longer than the two characters written over it; if opening did not cut the file,
// its tail would follow "c\n" in the content read back.
TEST(ReportData, OpenFileReplacesTheFileAndFailsOnAMissingFolder) {
  TempDir dir;
  const std::string file = dir.file("old.csv");
  std::ofstream(file) << "old content that is longer than the new";
  {
    FileStream stream;
    ASSERT_EQ(ReportData::openFile(Path(file.c_str()), stream), STATUS_SUCCESS);
    Writer writer(&stream);
    ReportData::writeHeader(writer, Base::getClassDescriptor());
    ASSERT_EQ(writer.close(), STATUS_SUCCESS);
    stream.close();
  }
  std::stringstream content;
  content << std::ifstream(file).rdbuf();
  EXPECT_EQ(content.str(), "c\n");
  FileStream missing;
  EXPECT_EQ(ReportData::openFile(Path((dir.path() + "/no/such/folder.csv").c_str()), missing), STATUS_FAILURE);
}

}  // namespace
