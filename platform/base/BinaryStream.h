// Writer and Reader: the binary form of values over a stream. Each native type is written as
// its bytes in the machine's order (little endian here): 1, 2, 4 or 8 bytes, Boolean one byte 0
// or 1. A String is its count (a 32-bit int) followed by its characters.
// Both keep a sticky status: after the first failure getStatus() stays STATUS_FAILURE.
#pragma once

#include "platform/base/Stream.h"

// A Writer made with a buffer size collects what it writes and hands it to the stream in pieces
// of that size, when the buffer is full and when flushBuffer() or close() runs; one made without
// writes through at once. A failed write of the stream is sticky too.
class Writer {
 public:
  explicit Writer(StreamProvider* stream) : mStream(stream), mStatus(STATUS_SUCCESS) {}
  Writer(StreamProvider* stream, int bufferSize);
  // Hands what is buffered to the stream (its status is then lost: call close() to see it).
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Status writeItem(char value) { return writeBytes(&value, sizeof value); }
  Status writeItem(signed char value) { return writeBytes(&value, sizeof value); }
  Status writeItem(unsigned char value) { return writeBytes(&value, sizeof value); }
  Status writeItem(short value) { return writeBytes(&value, sizeof value); }
  Status writeItem(unsigned short value) { return writeBytes(&value, sizeof value); }
  Status writeItem(int value) { return writeBytes(&value, sizeof value); }
  Status writeItem(unsigned int value) { return writeBytes(&value, sizeof value); }
  Status writeItem(long value) { return writeBytes(&value, sizeof value); }
  Status writeItem(unsigned long value) { return writeBytes(&value, sizeof value); }
  Status writeItem(long long value) { return writeBytes(&value, sizeof value); }
  Status writeItem(unsigned long long value) { return writeBytes(&value, sizeof value); }
  Status writeItem(float value) { return writeBytes(&value, sizeof value); }
  Status writeItem(double value) { return writeBytes(&value, sizeof value); }
  Status writeItem(bool value) {
    const unsigned char byte = value ? 1 : 0;
    return writeBytes(&byte, 1);
  }
  // The count (a 32-bit int), then the characters.
  Status writeItem(const String& value);
  // The characters alone, without a count.
  Status writeText(const String& text) { return writeText(text.get(), text.getCount()); }
  Status writeText(const char* text, int count) {
    if (count < 0) return fail();
    const MemSize size = static_cast<MemSize>(count);
    if (size <= mCapacity - mFill) {
      // Texts are mostly a few bytes: copied here rather than through a call.
      char* to = mBuffer + mFill;
      for (MemSize i = 0; i < size; ++i) to[i] = text[i];
      mFill += size;
      return mStatus;
    }
    return writeBytes(text, size);
  }
  Status writeText(char c) {
    if (mFill < mCapacity) {
      mBuffer[mFill++] = c;
      return mStatus;
    }
    return writeBytes(&c, 1);
  }

  // count items of a native type, one after the other.
  template <class T>
  Status writeItems(const T* items, int count) {
    static_assert(!std::is_same_v<T, bool>, "Boolean items are written one by one");
    if (count < 0) return fail();
    return writeBytes(items, static_cast<MemSize>(count) * sizeof(T));
  }

  // Hands the buffered bytes to the stream, then flushes the stream.
  Status flushBuffer();
  // flushBuffer(), then the writer lets go of its stream (later writes fail); the status.
  Status close();
  // Marks the writer failed: for a writer that found what it was given unwritable.
  void setFailed() { mStatus = STATUS_FAILURE; }
  Status getStatus() const { return mStatus; }
  StreamProvider* getStream() const { return mStream; }
  Status writeBytes(const void* data, MemSize size);

 private:
  Status writeThrough(const void* data, MemSize size);
  Status drain();
  Status fail() {
    mStatus = STATUS_FAILURE;
    return STATUS_FAILURE;
  }
  StreamProvider* mStream;
  Status mStatus;
  char* mBuffer = nullptr;
  MemSize mCapacity = 0;
  MemSize mFill = 0;
};

// A Reader made with a buffer size reads the stream in pieces of that size ahead of what it
// hands out (for a stream read to its end by this reader alone); one made without reads
// exactly what each item needs.
class Reader {
 public:
  explicit Reader(StreamProvider* stream) : mStream(stream), mStatus(STATUS_SUCCESS) {}
  Reader(StreamProvider* stream, int bufferSize);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // STATUS_FAILURE when the stream ends first (a short read); the value is then unchanged.
  template <class T>
  Status readItem(T& value) {
    static_assert(Meta::isNativeElement<T> && !std::is_pointer_v<T>, "a native value");
    T read;
    if (readBytes(&read, sizeof read) != STATUS_SUCCESS) return STATUS_FAILURE;
    value = read;
    return STATUS_SUCCESS;
  }
  Status readItem(bool& value);
  // The count is checked against what the stream holds before any room is made.
  Status readItem(String& value);

  // count items of a native type; a short read fails (the items read so far are written).
  template <class T>
  Status readItems(T* items, int count) {
    static_assert(Meta::isNativeElement<T> && !std::is_pointer_v<T>, "native items");
    if (count < 0) return fail();
    return readBytes(items, static_cast<MemSize>(count) * sizeof(T));
  }

  // Reads a count of items of itemSize bytes each and checks it: not negative, within the
  // largest list, and within what the stream still holds when the stream knows that.
  Status readCount(Integer& count, Natural itemSize);
  // Appends the rest of the stream to text, as characters (a command's answer written into a
  // memory stream). STATUS_FAILURE when the stream fails or the text would pass the largest
  // list; the characters read so far stay appended.
  Status readText(String& text);

  Status getStatus() const { return mStatus; }
  StreamProvider* getStream() const { return mStream; }

 private:
  Status readBytes(void* buffer, MemSize size) {
    if (size <= mFill - mStart) {
      // Items are mostly a few bytes: copied here rather than through a call.
      const char* from = mBuffer + mStart;
      char* to = static_cast<char*>(buffer);
      for (MemSize i = 0; i < size; ++i) to[i] = from[i];
      mStart += size;
      return STATUS_SUCCESS;
    }
    return readBytesSlow(buffer, size);
  }
  Status readBytesSlow(void* buffer, MemSize size);
  Status fail() {
    mStatus = STATUS_FAILURE;
    return STATUS_FAILURE;
  }
  StreamProvider* mStream;
  Status mStatus;
  char* mBuffer = nullptr;
  MemSize mCapacity = 0;
  MemSize mStart = 0;  // the first buffered byte not handed out
  MemSize mFill = 0;   // the end of the buffered bytes
};

// Characters from a stream, with characters given back (push) read again first, last pushed
// first. At the end of the stream readItem gives the character 0 and STATUS_FAILURE, and the
// end-of-input flag is set from then on.
class TextReader {
 public:
  explicit TextReader(StreamProvider* stream)
      : mStream(stream), mStart(0), mEnd(0), mEndReached(false), mLastFromPushed(false) {}

  Status readItem(char& c) {
    if (mStart < mEnd && mPushed.isEmpty()) {
      c = mBuffer[mStart++];
      return STATUS_SUCCESS;
    }
    return readItemSlow(c);
  }
  // count characters into text (replacing it); STATUS_FAILURE when the input ends first (text
  // then holds those that were there).
  Status readItem(String& text, int count);
  // Appends to text the characters before the first one whose stop entry is true (that one stays
  // unread) or before the end of the input; none while characters given back wait. Sets no flag.
  void readRun(String& text, const bool (&stop)[256]);
  // Reads past the characters whose skip entry is true (the first other one stays unread); none
  // while characters given back wait (false then, as when the input ends; true once a character
  // that is not skipped is next).
  bool skipRun(const bool (&skip)[256]);
  void push(char c) { mPushed.pushBackItem(c); }
  // Gives back c, the character the last read took: a character of the buffer is read again from
  // there, so the runs that follow stay on the fast path; otherwise it is pushed.
  void unread(char c) {
    if (!mLastFromPushed && mPushed.isEmpty() && mStart > 0) {
      --mStart;
      return;
    }
    push(c);
  }
  // Whether no character is left (looks ahead; sets no flag).
  bool isEnd();
  // Whether a read has found the input at its end.
  bool isEndReached() const { return mEndReached; }
  // Whether characters wait in the reader itself (read from the stream, or pushed back), so that
  // a wait on the stream would miss them.
  bool hasBuffered() const { return !mPushed.isEmpty() || mStart < mEnd; }
  // A line without its "\n" (and "\r\n"); STATUS_FAILURE when nothing was left to read.
  Status readLine(String& line);

 private:
  bool fill();
  Status readItemSlow(char& c);
  StreamProvider* mStream;
  List<char> mPushed;
  char mBuffer[1024];
  int mStart;
  int mEnd;
  bool mEndReached;
  // The last read of the slow path took a pushed character (the fast path never does).
  bool mLastFromPushed;
};
