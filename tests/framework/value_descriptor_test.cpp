// Value-type descriptors: the conversion table of String, Name, Path, Guid, Status, DateTime
// and ObjectPtr, new values, and the binary form of String.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/reflection/NativeDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "platform/base/BinaryStream.h"
#include "tests/framework/reflection_support.h"

namespace {

using VornTest::of;
using VornTest::store;

// Reads value through the get of its own type's descriptor, so the source decides which
// destinations it accepts. Taking value by copy drops const from T and gives temporaries such as
// String("12") a named object that of can wrap.
template <class T, class U>
Status fetch(T value, U& destination) {
  return DescriptorHelper<T>::getDescriptor()->get(of(value), of(destination));
}

// Each row gives the expected answers of one descriptor. Only String is expected to binarize, and
// only ObjectPtr to count as a pointer.
TEST(ValueDescriptorTest, NamesKindsAndNewValues) {
  struct Case {
    const Descriptor* descriptor;
    const char* name;
    bool native;
    bool binary;
    bool pointer;
  };
  const Case cases[] = {
      {DescriptorHelper<String>::getDescriptor(), "String", true, true, false},
      {DescriptorHelper<Name>::getDescriptor(), "Name", false, false, false},
      {DescriptorHelper<Path>::getDescriptor(), "Path", true, false, false},
      {DescriptorHelper<Guid>::getDescriptor(), "Guid", false, false, false},
      {DescriptorHelper<Status>::getDescriptor(), "Status", false, false, false},
      {DescriptorHelper<DateTime>::getDescriptor(), "DateTime", false, false, false},
      {DescriptorHelper<ObjectPtr>::getDescriptor(), "ObjectPtr", false, false, true},
  };
  for (const Case& c : cases) {
    // A null descriptor ends the test here, since the checks below dereference it.
    ASSERT_NE(c.descriptor, nullptr) << c.name;
    // Lookup by name must give the very same descriptor object, so comparing descriptors by
    // address works.
    EXPECT_EQ(Descriptors::get(c.name), c.descriptor);
    EXPECT_EQ(c.descriptor->getSuperclass(), nullptr);
    EXPECT_EQ(c.descriptor->isNative(), c.native) << c.name;
    EXPECT_EQ(c.descriptor->canBinarize(), c.binary) << c.name;
    EXPECT_EQ(c.descriptor->isPointer(), c.pointer) << c.name;
    EXPECT_TRUE(c.descriptor->isGenericDescriptor()) << c.name;
    EXPECT_FALSE(c.descriptor->isNumeric()) << c.name;
    String text;
    // With no instance to read from, getValue must report failure.
    EXPECT_EQ(c.descriptor->getValue(nullptr, nullptr, text), STATUS_FAILURE);
  }
  // The cast must name the type the descriptor creates, and the instance goes back to that same
  // descriptor for deletion.
  Status* status = static_cast<Status*>(DescriptorHelper<Status>::getDescriptor()->createInstance());
  EXPECT_EQ(status->data, -1);
  DescriptorHelper<Status>::getDescriptor()->deleteInstance(status);
  Guid* guid = static_cast<Guid*>(DescriptorHelper<Guid>::getDescriptor()->createInstance());
  EXPECT_EQ(guid->toString(), "00000000-0000-0000-0000-000000000000");
  DescriptorHelper<Guid>::getDescriptor()->deleteInstance(guid);
  String* text = static_cast<String*>(DescriptorHelper<String>::getDescriptor()->createInstance());
  EXPECT_TRUE(text->isEmpty());
  DescriptorHelper<String>::getDescriptor()->deleteInstance(text);
}

// One string is written over and over, so a set that appended would show: 42 after "new" must give
// "42", not "new42".
TEST(ValueDescriptorTest, StringsCopyAndTakeWhatOtherTypesWriteOfThemselves) {
  String text("old");
  EXPECT_EQ(store(text, String("new")), STATUS_SUCCESS);
  EXPECT_EQ(text, "new");
  EXPECT_EQ(store(text, I32(42)), STATUS_SUCCESS);
  EXPECT_EQ(text, "42");
  EXPECT_EQ(store(text, Path("a/b")), STATUS_SUCCESS);
  EXPECT_EQ(text, "a/b");
  EXPECT_EQ(store(text, Name("root/x")), STATUS_SUCCESS);
  EXPECT_EQ(text, "root/x");
  EXPECT_EQ(store(text, Status(-1)), STATUS_SUCCESS);
  EXPECT_EQ(text, "-1");
  // Only the return value is checked here; the resulting text is left open.
  EXPECT_EQ(store(text, ObjectPtr()), STATUS_SUCCESS);  // JSON through the serializer: none here
  // A string is never converted into another type by get.
  I32 number = 3;
  // The source's descriptor is asked, and String's get refuses a number even when the text is
  // numeric. The destination keeps its 3.
  EXPECT_EQ(fetch(String("12"), number), STATUS_FAILURE);
  EXPECT_EQ(number, 3);
  // A type that cannot write itself refuses.
  Descriptor mute("Mute");
  I32 storage = 0;
  // The Instance is built by hand to pair valid I32 storage with the mute descriptor. An I32 under
  // its own descriptor was accepted above, so the refusal comes from the descriptor and not from
  // the data.
  EXPECT_EQ(DescriptorHelper<String>::getDescriptor()->set(of(text), Instance(&storage, &mute)), STATUS_FAILURE);
}

TEST(ValueDescriptorTest, GetIntoAStringReplacesItsContent) {
  String text("stale");
  EXPECT_EQ(fetch(Name("a/b"), text), STATUS_SUCCESS);
  EXPECT_EQ(text, "a/b");
  EXPECT_EQ(fetch(Path("/p"), text), STATUS_SUCCESS);
  EXPECT_EQ(text, "/p");
  // Lower-case digits come back in upper case, so text read from a Guid can differ from the text
  // it was built from.
  EXPECT_EQ(fetch(Guid(String("0d3b8f2e-6c1a-4f7b-9e2d-5a4c3b2a1f0e")), text), STATUS_SUCCESS);
  EXPECT_EQ(text, "0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E");
  EXPECT_EQ(fetch(Status(0), text), STATUS_SUCCESS);
  EXPECT_EQ(text, "0");
  // 86400 seconds is 24 * 3600, exactly one day after the epoch.
  EXPECT_EQ(fetch(DateTime(86400), text), STATUS_SUCCESS);
  EXPECT_EQ(text, "1970-01-02 00:00:00");
  EXPECT_EQ(fetch(String("s"), text), STATUS_SUCCESS);
  EXPECT_EQ(text, "s");
}

TEST(ValueDescriptorTest, PathsTakeForwardSlashesAndRefuseNames) {
  Path path;
  EXPECT_EQ(store(path, String("a\\b\\c")), STATUS_SUCCESS);
  EXPECT_EQ(path, "a/b/c");
  EXPECT_EQ(store(path, String("a/b/c")), STATUS_SUCCESS);
  EXPECT_EQ(path, "a/b/c");
  EXPECT_EQ(store(path, Path("x\\y")), STATUS_SUCCESS);
  EXPECT_EQ(path, "x/y");
  // A Name is refused although String accepts one, and the failed set leaves the path as it was.
  EXPECT_EQ(store(path, Name("n")), STATUS_FAILURE);
  EXPECT_EQ(path, "x/y");
  Path other;
  EXPECT_EQ(fetch(Path("q"), other), STATUS_SUCCESS);
  EXPECT_EQ(other, "q");
}

TEST(ValueDescriptorTest, GuidsAreUpperCasedAndCopied) {
  Guid guid;
  EXPECT_EQ(store(guid, String("0d3b8f2e-6c1a-4f7b-9e2d-5a4c3b2a1f0e")), STATUS_SUCCESS);
  EXPECT_EQ(guid.toString(), "0D3B8F2E-6C1A-4F7B-9E2D-5A4C3B2A1F0E");
  // The text is not checked for Guid form: it is upper-cased and stored, so success does not mean
  // a well-formed Guid.
  EXPECT_EQ(store(guid, String("not a guid")), STATUS_SUCCESS);
  EXPECT_EQ(guid.toString(), "NOT A GUID");
  const Guid other = Guid::getNew();
  EXPECT_EQ(store(guid, other), STATUS_SUCCESS);
  EXPECT_EQ(guid, other);
  Guid copy;
  EXPECT_EQ(fetch(other, copy), STATUS_SUCCESS);
  EXPECT_EQ(copy, other);
  EXPECT_EQ(store(guid, I32(1)), STATUS_FAILURE);
}

TEST(ValueDescriptorTest, NamesStatusesAndDatesConvertThroughTheirTextForms) {
  Name name;
  // The port is the number after the colon, and the version is the text after the semicolon.
  EXPECT_EQ(store(name, String("host:80/root/a;3")), STATUS_SUCCESS);
  EXPECT_EQ(name.getOwnerHostPort(), 80);
  EXPECT_EQ(name.getVersion(), "3");
  Name copied;
  EXPECT_EQ(fetch(name, copied), STATUS_SUCCESS);
  EXPECT_EQ(copied, name);
  EXPECT_EQ(store(name, Path("p")), STATUS_FAILURE);

  Status status;
  EXPECT_EQ(store(status, String("0")), STATUS_SUCCESS);
  EXPECT_EQ(status.data, 0);
  // Unparsable text still returns success and stores -1, so the return value alone does not reveal
  // it. Starting from 0 makes the change visible.
  EXPECT_EQ(store(status, String("garbage")), STATUS_SUCCESS);
  EXPECT_EQ(status.data, -1);
  EXPECT_EQ(store(status, Status(7)), STATUS_SUCCESS);
  EXPECT_EQ(status.data, 7);

  DateTime date;
  EXPECT_EQ(store(date, String("1970-01-02 00:00:01")), STATUS_SUCCESS);
  // One day plus one second: 86400 + 1.
  EXPECT_EQ(date.data, 86401u);
  // Unlike Status, a date that cannot be parsed is reported as a failure and the old value stays.
  EXPECT_EQ(store(date, String("yesterday")), STATUS_FAILURE);
  EXPECT_EQ(date.data, 86401u);
  DateTime other;
  EXPECT_EQ(fetch(date, other), STATUS_SUCCESS);
  EXPECT_EQ(other.data, 86401u);
  EXPECT_EQ(store(date, I32(3)), STATUS_FAILURE);
}

// ObjectPtr is the exception among these types: set accepts its own type, but get refuses even
// another ObjectPtr and leaves it empty.
TEST(ValueDescriptorTest, ObjectHandlesAreSharedBySetAndRefusedByGet) {
  const Object reached(String("root/target"));
  ObjectPtr source(&reached);
  ObjectPtr target;
  EXPECT_EQ(store(target, source), STATUS_SUCCESS);
  // Comparing the raw pointers shows that both handles reach one object, not an equal copy.
  EXPECT_EQ(target.ptrInterface.get(), source.ptrInterface.get());
  EXPECT_FALSE(target != source);
  ObjectPtr other;
  EXPECT_EQ(fetch(source, other), STATUS_FAILURE);
  EXPECT_FALSE(static_cast<bool>(other));
}

// ---- the binary form of String ----

TEST(StringBinaryTest, ACountThenExactlyTheBytes) {
  const Descriptor* d = DescriptorHelper<String>::getDescriptor();
  // The explicit length 9 keeps the embedded zero and the four characters after it, which shows
  // that the format relies on the count and not on a terminator.
  for (const String& value : {String(""), String("x"), String("hello world"), String("with\0zero", 9)}) {
    MemoryStream stream;
    Writer writer(&stream);
    ASSERT_EQ(d->binarize(of(value), &writer), STATUS_SUCCESS);
    // Four bytes of count plus the content, with no terminator: "hello world" takes 4 + 11 = 15
    // bytes.
    ASSERT_EQ(stream.getSize(), 4 + value.getCount());
    Integer count = -1;
    std::memcpy(&count, stream.getData(), 4);
    EXPECT_EQ(count, value.getCount());
    Reader reader(&stream);
    // Old content makes the empty case meaningful: reading a count of 0 must clear the string, not
    // leave it alone.
    String back("previous");
    EXPECT_EQ(d->unbinarize(&reader, of(back)), STATUS_SUCCESS);
    EXPECT_EQ(back, value);
  }
}

TEST(StringBinaryTest, ACorruptCountOrAShortStreamIsRefused) {
  const Descriptor* d = DescriptorHelper<String>::getDescriptor();
  struct Case {
    Integer count;
    int bytes;
  };
  // Negative counts, then counts larger than the bytes that follow; {6, 5} is short by just one.
  // The lowest value is written as a subtraction because 2147483648 does not fit an int before the
  // minus sign applies.
  const Case cases[] = {{-1, 0}, {-2147483647 - 1, 0}, {6, 5}, {1 << 30, 3}, {2147483647, 0}};
  for (const Case& c : cases) {
    MemoryStream stream;
    stream.write(&c.count, 4);
    const char bytes[8] = "abcdefg";
    stream.write(bytes, c.bytes);
    Reader reader(&stream);
    String value("kept");
    EXPECT_EQ(d->unbinarize(&reader, of(value)), STATUS_FAILURE) << c.count;
    // A refused read must not touch the target, even when some of the promised bytes were present.
    EXPECT_EQ(value, "kept");
  }
  // Here even the four bytes of the count are absent.
  MemoryStream empty;
  Reader reader(&empty);
  String value("kept");
  EXPECT_EQ(d->unbinarize(&reader, of(value)), STATUS_FAILURE);
  EXPECT_EQ(value, "kept");
}

}  // namespace
