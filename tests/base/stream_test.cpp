// Streams and the binary forms: round trips of every native type, short reads, checked counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/base/BinaryStream.h"
#include "platform/base/Socket.h"
#include "tests/support/test_support.h"

namespace {

// The bytes carry no type marks, so the reads below must repeat the order and types of the writes.
// The integers are extremes of their types, which makes a lost sign or a narrowed width show up as
// a wrong value.
TEST(Stream, NativeTypesRoundTripThroughWriterAndReader) {
  MemoryStream stream;
  Writer writer(&stream);
  EXPECT_EQ(writer.writeItem(I8(-128)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(U8(255)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(I16(-32768)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(U16(65535)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(I32(INT_MIN)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(U32(UINT_MAX)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(S64(LLONG_MIN)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(U64(ULLONG_MAX)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(F32(0.1f)), STATUS_SUCCESS);
  // NaN is unequal to itself, so this value is checked with std::isnan further down and not by
  // comparison.
  EXPECT_EQ(writer.writeItem(F64(std::nan(""))), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(Boolean(true)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(String("text")), STATUS_SUCCESS);
  const double doubles[] = {1.5, -2.25, 1e300};
  EXPECT_EQ(writer.writeItems(doubles, 3), STATUS_SUCCESS);
  ASSERT_EQ(writer.getStatus(), STATUS_SUCCESS);
  // The sum is 75 bytes, so there is no padding between items. The string takes 4 bytes of count
  // and 4 characters without a terminator, while the 24 bytes of the three doubles have no count
  // in front.
  EXPECT_EQ(stream.getSize(), 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 1 + (4 + 4) + 24);
  EXPECT_EQ(stream.getData()[0], 0x80);  // the machine's byte order, no header

  Reader reader(&stream);
  I8 i8 = 0;
  U8 u8 = 0;
  I16 i16 = 0;
  U16 u16 = 0;
  I32 i32 = 0;
  U32 u32 = 0;
  S64 s64 = 0;
  U64 u64 = 0;
  F32 f32 = 0;
  F64 f64 = 0;
  Boolean boolean = false;
  String text;
  // writeItems stores no count, so the reader has to be told the number of doubles, and it must
  // match the number written.
  double readDoubles[3] = {};
  EXPECT_EQ(reader.readItem(i8), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(u8), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(i16), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(u16), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(i32), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(u32), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(s64), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(u64), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(f32), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(f64), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(boolean), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(text), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItems(readDoubles, 3), STATUS_SUCCESS);
  EXPECT_EQ(reader.getStatus(), STATUS_SUCCESS);
  EXPECT_EQ(i8, -128);
  EXPECT_EQ(u8, 255);
  EXPECT_EQ(i16, -32768);
  EXPECT_EQ(u16, 65535);
  EXPECT_EQ(i32, INT_MIN);
  EXPECT_EQ(u32, UINT_MAX);
  EXPECT_EQ(s64, LLONG_MIN);
  EXPECT_EQ(u64, ULLONG_MAX);
  // Exact comparison is right for the float too: its bytes come back as they were written, with no
  // arithmetic or text form in between.
  EXPECT_EQ(f32, 0.1f);
  EXPECT_TRUE(std::isnan(f64));
  EXPECT_TRUE(boolean);
  EXPECT_STREQ(text.get(), "text");
  EXPECT_EQ(readDoubles[2], 1e300);
  EXPECT_EQ(stream.getRemaining(), 0);
}

// The target starts at 42 so that a partial copy would be seen: on a little-endian machine the two
// bytes of I16(7) written over it would turn 42 into 7.
TEST(Stream, AShortReadIsReportedAndLeavesTheValue) {
  MemoryStream stream;
  EXPECT_EQ(Writer(&stream).writeItem(I16(7)), STATUS_SUCCESS);
  Reader reader(&stream);
  I32 value = 42;
  EXPECT_EQ(reader.readItem(value), STATUS_FAILURE);  // two bytes for four
  EXPECT_EQ(value, 42);
  // The failure is kept by the reader as well as returned, so it can still be asked for after the
  // read that met it.
  EXPECT_EQ(reader.getStatus(), STATUS_FAILURE);
  double items[2] = {};
  MemoryStream empty;
  EXPECT_EQ(Reader(&empty).readItems(items, 2), STATUS_FAILURE);
}

TEST(Stream, CountsAreCheckedAgainstWhatTheStreamHolds) {
  // count is the length claimed in front of the characters, bytesAfter the number of characters
  // that really follow it. Where the two disagree the claim may be a lie that the reader has to
  // notice.
  struct Case {
    const char* name;
    I32 count;
    int bytesAfter;
    Integer status;
  };
  const Case cases[] = {
      {"fits", 3, 3, STATUS_SUCCESS},
      {"one too many", 4, 3, STATUS_FAILURE},
      {"negative", -1, 10, STATUS_FAILURE},
      {"huge", INT_MAX, 10, STATUS_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream;
    Writer writer(&stream);
    // The count is written by hand as a plain I32, the form a String's own count takes, so that it
    // can differ from the characters after it.
    EXPECT_EQ(writer.writeItem(c.count), STATUS_SUCCESS);
    for (int i = 0; i < c.bytesAfter; ++i) EXPECT_EQ(writer.writeItem(char('a' + i)), STATUS_SUCCESS);
    String text("unchanged");
    // Taken after the stream and the text have been built, so that their own allocations do not
    // enter the difference measured below.
    const uint64_t before = VornTest::allocationCount();
    EXPECT_EQ(Reader(&stream).readItem(text), c.status);
    if (c.status == STATUS_SUCCESS) {
      EXPECT_STREQ(text.get(), "abc");
    } else {
      EXPECT_STREQ(text.get(), "unchanged");
      EXPECT_LT(VornTest::allocationCount() - before, 3u);  // no room made for the claimed count
    }
  }
  MemoryStream stream;
  EXPECT_EQ(Writer(&stream).writeItem(I32(5)), STATUS_SUCCESS);
  Integer count = 0;
  EXPECT_EQ(Reader(&stream).readCount(count, 8), STATUS_FAILURE);  // 40 bytes claimed, none there
  EXPECT_EQ(count, 0);
}

// The hundred numbers fill 200 bytes. With pieces of 7, the number at index 3 lies at bytes 6 and
// 7, one in the first piece and one in the second, so the reader has to join it from two refills.
TEST(Stream, ABufferedReaderHandsOutItemsAcrossItsPiecesAndCountsWhatItHolds) {
  MemoryStream stream;
  Writer writer(&stream);
  for (U16 i = 0; i < 100; ++i) EXPECT_EQ(writer.writeItem(i), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(String("counted text")), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(char('z')), STATUS_SUCCESS);
  // Pieces of 7 bytes: items straddle them.
  Reader reader(&stream, 7);
  for (U16 i = 0; i < 100; ++i) {
    U16 value = 0;
    ASSERT_EQ(reader.readItem(value), STATUS_SUCCESS);
    EXPECT_EQ(value, i);
  }
  String text;
  EXPECT_EQ(reader.readItem(text), STATUS_SUCCESS);
  EXPECT_STREQ(text.get(), "counted text");
  char last = 0;
  EXPECT_EQ(reader.readItem(last), STATUS_SUCCESS);
  EXPECT_EQ(last, 'z');
  // A failed read from a buffered reader must leave its target alone too, hence a start value that
  // is neither zero nor a number the stream could still deliver.
  U16 beyond = 7;
  EXPECT_EQ(reader.readItem(beyond), STATUS_FAILURE);
  EXPECT_EQ(beyond, 7);

  // A count is checked against the stream and what the reader has read ahead of it.
  MemoryStream counted;
  EXPECT_EQ(Writer(&counted).writeItem(I32(3)), STATUS_SUCCESS);
  counted.write("abc", 3);
  // The stream holds 7 bytes, 4 of count and 3 of text, and a 64-byte buffer can take them all in
  // one refill. The stream itself then has nothing left, so a check against the stream alone would
  // refuse a count that is right.
  Reader ahead(&counted, 64);
  Integer count = 0;
  EXPECT_EQ(ahead.readCount(count, 1), STATUS_SUCCESS);
  EXPECT_EQ(count, 3);
}

// Writing goes to the end of the string while reading starts at its beginning: 6 characters were
// there and 4 are added, so the first read returns 10. At the end a read returns 0, not -1.
TEST(Stream, StringStreamAppendsAndReads) {
  String text("start:");
  {
    StringStream stream(&text, 1024);
    EXPECT_EQ(stream.write("more", 4), 4);
    char buffer[32] = {};
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 10);
    EXPECT_STREQ(buffer, "start:more");
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0);
  }
  EXPECT_STREQ(text.get(), "start:more");
  const String constant("read only");
  // Given a pointer to a const String the stream can be read but refuses writes, and the refused
  // write leaves the 9 characters to read as they were.
  StringStream reading(&constant, 1024);
  EXPECT_EQ(reading.write("x", 1), -1);
  EXPECT_EQ(reading.getRemaining(), 9);
}

// A write that would take the text or the bytes past the largest list is a failed write (-1):
// the stream and the process go on, and nothing of the write is kept.
TEST(Stream, WritesPastTheLargestListFailAndKeepTheStream) {
  const char byte = 'z';  // never read: the size is refused before the data is touched
  const int tooMany = 1 << 30;
  MemoryStream memory;
  EXPECT_EQ(memory.write(&byte, tooMany), -1);
  // The refusal does not stick to the stream: unlike a Writer that has failed, it takes the next
  // write that fits.
  EXPECT_EQ(memory.write("ab", 2), 2);
  // The 2 bytes held and the 2^30 - 2 offered come to 2^30 again. The limit is therefore on the
  // size that would result, not on the single write.
  EXPECT_EQ(memory.write(&byte, tooMany - 2), -1);
  EXPECT_EQ(memory.getSize(), 2);
  String text("x");
  StringStream stream(&text, 16);
  EXPECT_EQ(stream.write(&byte, tooMany - 1), -1);  // with its terminator the text would not fit
  EXPECT_EQ(stream.write("y", 1), 1);
  EXPECT_STREQ(text.get(), "xy");
}

TEST(Stream, FileStreamWritesAndReadsBack) {
  VornTest::TempDir directory;
  const Path path(directory.file("data.bin").c_str());
  FileStream file;
  ASSERT_EQ(file.open(path, FileStream::WRITE), STATUS_SUCCESS);
  Writer writer(&file);
  EXPECT_EQ(writer.writeItem(U64(0x0102030405060708ull)), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeItem(String("abc")), STATUS_SUCCESS);
  // The flush has to come before file.close(), while the file can still take whatever the writer
  // holds.
  EXPECT_EQ(writer.flushBuffer(), STATUS_SUCCESS);
  file.close();
  ASSERT_EQ(file.open(path, FileStream::APPEND), STATUS_SUCCESS);
  // The writer is a temporary that ends with this statement, so it is gone before the file is
  // closed.
  EXPECT_EQ(Writer(&file).writeItem(I32(9)), STATUS_SUCCESS);
  file.close();
  ASSERT_EQ(file.open(path, FileStream::READ), STATUS_SUCCESS);
  // The U64 takes 8 bytes, the string 4 of count and 3 of text, and the appended I32 another 4. A
  // total of 19 shows that APPEND kept what was there.
  EXPECT_EQ(file.getRemaining(), 8 + 4 + 3 + 4);
  Reader reader(&file);
  U64 value = 0;
  String text;
  I32 last = 0;
  EXPECT_EQ(reader.readItem(value), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(text), STATUS_SUCCESS);
  EXPECT_EQ(reader.readItem(last), STATUS_SUCCESS);
  EXPECT_EQ(reader.getStatus(), STATUS_SUCCESS);
  EXPECT_EQ(value, 0x0102030405060708ull);
  EXPECT_STREQ(text.get(), "abc");
  EXPECT_EQ(last, 9);
  EXPECT_EQ(file.write("x", 1), -1);  // opened for reading
  EXPECT_EQ(FileStream().open(Path("/nonexistent/dir/file"), FileStream::READ), STATUS_FAILURE);
}

TEST(Stream, ReadBytesAreReadAgainAfterARewindWhereTheStreamCanGoBack) {
  VornTest::TempDir directory;
  const Path path(directory.file("body.txt").c_str());
  {
    // The inner scope ends the writing stream before the same path is opened for reading.
    FileStream file;
    ASSERT_EQ(file.open(path, FileStream::WRITE), STATUS_SUCCESS);
    ASSERT_EQ(file.write("hello world", 11), 11);
  }
  const String text("hello world");
  StringStream string(&text);
  MemoryStream memory("hello world", 11);
  FileStream file;
  ASSERT_EQ(file.open(path, FileStream::READ), STATUS_SUCCESS);
  Socket socket;  // a stream that cannot go back
  StreamProvider* const streams[] = {&string, &memory, &file};
  for (StreamProvider* stream : streams) {
    char head[5];
    ASSERT_EQ(stream->read(head, 5), 5);
    // Five bytes have been read, so going back six would pass the beginning. The call must refuse
    // outright and not go back as far as it can, or the later read would start at the wrong place.
    EXPECT_FALSE(stream->rewind(6));  // more than was read: nothing moves
    EXPECT_FALSE(stream->rewind(-1));
    EXPECT_TRUE(stream->rewind(0));
    // Three back from offset 5 is offset 2, which leaves 9 of the 11 bytes, "llo world".
    ASSERT_TRUE(stream->rewind(3));
    char rest[16] = {};
    EXPECT_EQ(stream->read(rest, sizeof rest), 9);
    EXPECT_STREQ(rest, "llo world");
  }
  // Going back by nothing succeeds even where no step back is possible, so a caller with nothing
  // to return needs no special case.
  EXPECT_TRUE(socket.rewind(0));
  EXPECT_FALSE(socket.rewind(1));
}

TEST(Stream, TextReaderReadsCountedTextsAndFlagsTheEndOnlyOnceAReadFoundIt) {
  const String text("abcde");
  StringStream stream(&text, 1024);
  TextReader reader(&stream);
  String part;
  EXPECT_EQ(reader.readItem(part, 3), STATUS_SUCCESS);
  EXPECT_STREQ(part.get(), "abc");
  EXPECT_EQ(reader.readItem(part, 2), STATUS_SUCCESS);
  EXPECT_STREQ(part.get(), "de");
  // Every character has been read, but no read has found the end yet.
  EXPECT_TRUE(reader.isEnd());
  // isEnd tells that no character is left, while isEndReached waits for a read that asked for more
  // than there was. The two differ right after a read that took exactly the last character.
  EXPECT_FALSE(reader.isEndReached());
  reader.push('z');
  // One character is waiting and two are asked for. The read fails but still hands over the "z" it
  // got, unlike the binary Reader, which leaves its target untouched on a short read.
  EXPECT_EQ(reader.readItem(part, 2), STATUS_FAILURE);
  EXPECT_STREQ(part.get(), "z");
  EXPECT_TRUE(reader.isEndReached());
}

TEST(Stream, TextReaderGivesCharactersBackAndEndsWithZero) {
  const String text("ab\r\nline two\nlast");
  StringStream stream(&text, 1024);
  TextReader reader(&stream);
  char c = 0;
  EXPECT_EQ(reader.readItem(c), STATUS_SUCCESS);
  EXPECT_EQ(c, 'a');
  // Characters given back come out last in, first out, so whoever returns several must push them
  // in reverse order.
  reader.push('x');
  reader.push('y');
  EXPECT_EQ(reader.readItem(c), STATUS_SUCCESS);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(reader.readItem(c), STATUS_SUCCESS);
  EXPECT_EQ(c, 'x');
  String line;
  // The 'a' is already consumed, so the line is what remains of it, and the carriage return before
  // the newline is dropped with it. The last line counts as a line although no newline ends it.
  EXPECT_EQ(reader.readLine(line), STATUS_SUCCESS);
  EXPECT_STREQ(line.get(), "b");
  EXPECT_EQ(reader.readLine(line), STATUS_SUCCESS);
  EXPECT_STREQ(line.get(), "line two");
  EXPECT_EQ(reader.readLine(line), STATUS_SUCCESS);
  EXPECT_STREQ(line.get(), "last");
  EXPECT_TRUE(reader.isEnd());
  EXPECT_EQ(reader.readLine(line), STATUS_FAILURE);
  // At the end the character is set to zero, so a loop may test the character in place of the
  // status. A character pushed after that makes the reader readable again.
  EXPECT_EQ(reader.readItem(c), STATUS_FAILURE);
  EXPECT_EQ(c, '\0');
  reader.push('z');
  EXPECT_FALSE(reader.isEnd());
}

// A stream that hands out at most `piece` bytes per read, as a socket does.
class PieceReadStream : public StreamProvider {
 public:
  // The text is kept as a pointer and not copied, so it must be terminated and must outlive the
  // stream.
  PieceReadStream(const char* text, int piece) : mText(text), mPiece(piece) {}
  int read(void* buffer, int size) override {
    // Measured anew from the current position. At the terminator it is 0, so read returns 0, which
    // is how the end is told.
    const int left = static_cast<int>(std::strlen(mText + mAt));
    const int n = std::min({size, mPiece, left});
    std::memcpy(buffer, mText + mAt, static_cast<size_t>(n));
    mAt += n;
    return n;
  }
  int write(const void*, int) override { return -1; }

 private:
  const char* mText;
  int mPiece;
  int mAt = 0;
};

// Runs and skips go on across the reader's refills; a character given back with unread is read
// again first, from the buffer when it came from there (the runs then go on at once) or from the
// given-back characters when it came from those.
TEST(Stream, TextReaderRunsSkipsAndUnreadsAcrossRefills) {
  // The tables are indexed by character value. The cast to unsigned char is needed because char
  // may be signed, and a negative value would index in front of the table.
  static bool blank[256] = {};
  static bool stop[256] = {};
  blank[static_cast<unsigned char>(' ')] = true;
  stop[static_cast<unsigned char>(',')] = true;
  // Small pieces put refills inside the runs: with pieces of 2 the three leading blanks arrive as
  // two blanks, then one blank with the 'a'. A piece of 1024 delivers the whole text at once,
  // without a seam.
  for (int piece : {1, 2, 3, 1024}) {
    SCOPED_TRACE(piece);
    PieceReadStream stream("   ab cd,  ,x", piece);
    TextReader reader(&stream);
    EXPECT_TRUE(reader.skipRun(blank));
    char c = 0;
    ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
    EXPECT_EQ(c, 'a');
    reader.unread(c);
    String run;
    // readRun goes on until a character marked in its table and leaves that one unread. The blank
    // is not marked in stop and stays in the run, and the comma is what the next read returns.
    reader.readRun(run, stop);
    EXPECT_STREQ(run.get(), "ab cd") << "the unread character starts the run";
    ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
    EXPECT_EQ(c, ',');
    EXPECT_TRUE(reader.skipRun(blank));
    ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
    EXPECT_EQ(c, ',');
    reader.push('q');
    EXPECT_FALSE(reader.skipRun(blank)) << "nothing skipped while a character waits";
    ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
    EXPECT_EQ(c, 'q');
    reader.unread(c);
    ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
    EXPECT_EQ(c, 'q') << "given back to the given-back characters";
    ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
    EXPECT_EQ(c, 'x');
    reader.unread(c);
    ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
    EXPECT_EQ(c, 'x');
    EXPECT_FALSE(reader.skipRun(blank)) << "the input ends";
    EXPECT_EQ(reader.readItem(c), STATUS_FAILURE);
  }
  // A counted read that took only given-back characters: its last one is given back there.
  PieceReadStream stream("yz", 8);
  TextReader reader(&stream);
  char c = 0;
  ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
  reader.push('m');
  String part;
  ASSERT_EQ(reader.readItem(part, 1), STATUS_SUCCESS);
  EXPECT_STREQ(part.get(), "m");
  // The buffer's last consumed character is 'y', but the last one handed out is the pushed 'm'. If
  // unread stepped the buffer back here, the next read would give 'y' a second time.
  reader.unread('m');
  ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
  EXPECT_EQ(c, 'm');
  ASSERT_EQ(reader.readItem(c), STATUS_SUCCESS);
  EXPECT_EQ(c, 'z');
}

// A stream that takes at most `room` bytes, then refuses.
class ShortStream : public StreamProvider {
 public:
  explicit ShortStream(int room) : mRoom(room) {}
  int read(void*, int) override { return -1; }
  int write(const void* data, int size) override {
    // A write is taken whole or not at all, and a refused one leaves the room as it was. mWrites
    // therefore counts accepted writes, which is how the test sees when the buffer is handed over.
    if (size > mRoom) return -1;
    mRoom -= size;
    mBytes.append(static_cast<const char*>(data), size);
    ++mWrites;
    return size;
  }
  std::string bytes() const { return std::string(mBytes.get(), static_cast<size_t>(mBytes.getCount())); }
  int writes() const { return mWrites; }

 private:
  int mRoom;
  String mBytes;
  int mWrites = 0;
};

// Trace with a buffer of 8: "abcd" waits, and 6 more characters would make 10, so the 4 go out and
// the 6 wait. The 10 digits exceed the buffer, so the 6 waiting must go first to keep the order.
TEST(Stream, ABufferedWriterHandsItsBytesOverInPiecesAndOnCloseAndKeepsAFailure) {
  ShortStream stream(1 << 20);
  {
    Writer writer(&stream, 8);
    EXPECT_EQ(writer.writeText("abc", 3), STATUS_SUCCESS);
    EXPECT_EQ(writer.writeText('d'), STATUS_SUCCESS);
    EXPECT_EQ(stream.writes(), 0);
    EXPECT_EQ(writer.writeText(String("efghij")), STATUS_SUCCESS);  // the buffer fills: the first piece goes
    EXPECT_EQ(stream.bytes(), "abcd");
    EXPECT_EQ(writer.writeText("0123456789", 10), STATUS_SUCCESS);  // more than the buffer: written through
    EXPECT_EQ(stream.bytes(), "abcdefghij0123456789");
    EXPECT_EQ(writer.writeItem(I16(0x4142)), STATUS_SUCCESS);  // a native item, buffered like text
    EXPECT_EQ(writer.close(), STATUS_SUCCESS);
    // The low byte 0x42 comes first on a little-endian machine, so 0x4142 appears as "BA". These
    // two bytes were still in the buffer until close handed them over.
    EXPECT_EQ(stream.bytes(), "abcdefghij0123456789BA");
    // After close the writer has no stream.
    EXPECT_EQ(writer.writeText("x", 1), STATUS_FAILURE);
  }
  ShortStream tight(4);
  Writer writer(&tight, 4);
  EXPECT_EQ(writer.writeText("1234", 4), STATUS_SUCCESS);
  EXPECT_EQ(writer.writeText("5", 1), STATUS_SUCCESS);  // the buffer goes first, then "5" waits
  // The writer has accepted "5" but not yet offered it to the stream, so the status is still good.
  // The loss shows when close flushes, which is why the result of close has to be checked.
  EXPECT_EQ(writer.getStatus(), STATUS_SUCCESS);
  EXPECT_EQ(writer.close(), STATUS_FAILURE);  // the stream refuses the last byte
  EXPECT_EQ(tight.bytes(), "1234");
}

TEST(Stream, AWriterMarkedFailedStaysFailed) {
  MemoryStream stream;
  Writer writer(&stream, 64);
  // The stream has room for everything, so both failures below come from the mark alone. This lets
  // a producer that met an error of its own make the final close report it.
  writer.setFailed();
  EXPECT_EQ(writer.writeText("ok", 2), STATUS_FAILURE);
  EXPECT_EQ(writer.close(), STATUS_FAILURE);
}

}  // namespace
