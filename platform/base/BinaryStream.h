// Writer and Reader: the binary form of values over a stream. Each native type is written as
// its bytes in the machine's order (little endian here): 1, 2, 4 or 8 bytes, Boolean one byte 0
// or 1. A String is its count (a 32-bit int) followed by its characters.
// Both keep a sticky status: after the first failure getStatus() stays STATUS_FAILURE.
#pragma once

#include "platform/base/Stream.h"

class Writer {
 public:
  explicit Writer(StreamProvider* stream) : mStream(stream), mStatus(STATUS_SUCCESS) {}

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
  Status writeItem(const String& value);

  // count items of a native type, one after the other.
  template <class T>
  Status writeItems(const T* items, int count) {
    static_assert(!std::is_same_v<T, bool>, "Boolean items are written one by one");
    if (count < 0) return fail();
    return writeBytes(items, static_cast<MemSize>(count) * sizeof(T));
  }

  Status flushBuffer();
  Status getStatus() const { return mStatus; }
  StreamProvider* getStream() const { return mStream; }

 private:
  Status writeBytes(const void* data, MemSize size);
  Status fail() {
    mStatus = STATUS_FAILURE;
    return STATUS_FAILURE;
  }
  StreamProvider* mStream;
  Status mStatus;
};

class Reader {
 public:
  explicit Reader(StreamProvider* stream) : mStream(stream), mStatus(STATUS_SUCCESS) {}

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

  Status getStatus() const { return mStatus; }
  StreamProvider* getStream() const { return mStream; }

 private:
  Status readBytes(void* buffer, MemSize size);
  Status fail() {
    mStatus = STATUS_FAILURE;
    return STATUS_FAILURE;
  }
  StreamProvider* mStream;
  Status mStatus;
};

// Characters from a stream, with characters given back (push) read again first, last pushed
// first. At the end of the stream readItem gives the character 0 and STATUS_FAILURE.
class TextReader {
 public:
  explicit TextReader(StreamProvider* stream) : mStream(stream), mStart(0), mEnd(0) {}

  Status readItem(char& c);
  void push(char c) { mPushed.pushBackItem(c); }
  bool isEnd();
  // A line without its "\n" (and "\r\n"); STATUS_FAILURE when nothing was left to read.
  Status readLine(String& line);

 private:
  bool fill();
  StreamProvider* mStream;
  List<char> mPushed;
  char mBuffer[1024];
  int mStart;
  int mEnd;
};
