#include "platform/base/BinaryStream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr MemSize kChunk = 4096;

}  // namespace

Writer::Writer(StreamProvider* stream, int bufferSize) : mStream(stream), mStatus(STATUS_SUCCESS) {
  if (bufferSize > 0) {
    mBuffer = new char[static_cast<MemSize>(bufferSize)];
    mCapacity = static_cast<MemSize>(bufferSize);
  }
}

Writer::~Writer() {
  (void)drain();
  delete[] mBuffer;
}

Status Writer::writeBytes(const void* data, MemSize size) {
  if (mCapacity == 0) return writeThrough(data, size);
  if (mStream == nullptr) return fail();
  if (size <= mCapacity - mFill) {
    std::memcpy(mBuffer + mFill, data, size);
    mFill += size;
    return mStatus;
  }
  if (drain() != STATUS_SUCCESS) return STATUS_FAILURE;
  if (size >= mCapacity) return writeThrough(data, size);
  std::memcpy(mBuffer, data, size);
  mFill = size;
  return mStatus;
}

Status Writer::drain() {
  if (mFill == 0) return mStatus;
  const MemSize pending = mFill;
  mFill = 0;
  return writeThrough(mBuffer, pending);
}

Status Writer::writeThrough(const void* data, MemSize size) {
  if (mStream == nullptr) return fail();
  const Byte* p = static_cast<const Byte*>(data);
  while (size > 0) {
    const int piece = static_cast<int>(std::min<MemSize>(size, 1 << 30));
    const int n = mStream->write(p, piece);
    if (n <= 0) return fail();
    p += n;
    size -= static_cast<MemSize>(n);
  }
  return STATUS_SUCCESS;
}

Status Writer::writeItem(const String& value) {
  const int count = value.getCount();
  if (writeItem(count) != STATUS_SUCCESS) return STATUS_FAILURE;
  return writeBytes(value.get(), static_cast<MemSize>(count));
}

Status Writer::flushBuffer() {
  if (drain() != STATUS_SUCCESS) return STATUS_FAILURE;
  if (mStream == nullptr || mStream->flush() != STATUS_SUCCESS) return fail();
  return mStatus;
}

Status Writer::close() {
  if (mStream == nullptr) return mStatus;
  (void)flushBuffer();
  mStream = nullptr;
  mCapacity = 0;  // later writes go to the missing stream and fail
  return mStatus;
}

Reader::Reader(StreamProvider* stream, int bufferSize) : mStream(stream), mStatus(STATUS_SUCCESS) {
  if (bufferSize > 0) {
    mBuffer = new char[static_cast<MemSize>(bufferSize)];
    mCapacity = static_cast<MemSize>(bufferSize);
  }
}

Reader::~Reader() { delete[] mBuffer; }

Status Reader::readBytesSlow(void* buffer, MemSize size) {
  if (mStream == nullptr) return fail();
  Byte* p = static_cast<Byte*>(buffer);
  if (mCapacity > 0) {
    for (;;) {
      const MemSize buffered = mFill - mStart;
      const MemSize piece = std::min(size, buffered);
      std::memcpy(p, mBuffer + mStart, piece);
      mStart += piece;
      p += piece;
      size -= piece;
      if (size == 0) return STATUS_SUCCESS;
      const int n = mStream->read(mBuffer, static_cast<int>(mCapacity));
      if (n <= 0) return fail();
      mStart = 0;
      mFill = static_cast<MemSize>(n);
    }
  }
  while (size > 0) {
    const int piece = static_cast<int>(std::min<MemSize>(size, 1 << 30));
    const int n = mStream->read(p, piece);
    if (n <= 0) return fail();
    p += n;
    size -= static_cast<MemSize>(n);
  }
  return STATUS_SUCCESS;
}

Status Reader::readItem(bool& value) {
  unsigned char byte = 0;
  if (readBytes(&byte, 1) != STATUS_SUCCESS) return STATUS_FAILURE;
  value = byte != 0;
  return STATUS_SUCCESS;
}

Status Reader::readCount(Integer& count, Natural itemSize) {
  Integer read = 0;
  if (readItem(read) != STATUS_SUCCESS) return STATUS_FAILURE;
  if (read < 0 || static_cast<Natural>(read) > ListBase<Byte>::MAX_COUNT) return fail();
  S64 remaining = mStream->getRemaining();
  if (remaining >= 0) remaining += static_cast<S64>(mFill - mStart);
  if (remaining >= 0 && static_cast<S64>(read) * itemSize > remaining) return fail();
  count = read;
  return STATUS_SUCCESS;
}

Status Reader::readText(String& text) {
  if (mStream == nullptr) return fail();
  if (mFill > mStart) {
    text.append(mBuffer + mStart, static_cast<int>(mFill - mStart));
    mStart = mFill;
  }
  const S64 remaining = mStream->getRemaining();
  if (remaining > 0 && text.getCount() + remaining <= static_cast<S64>(ListBase<Byte>::MAX_COUNT)) {
    text.reserve(text.getCount() + static_cast<int>(remaining));
  }
  char chunk[kChunk];
  for (;;) {
    const int n = mStream->read(chunk, static_cast<int>(kChunk));
    if (n == 0) return STATUS_SUCCESS;
    if (n < 0 || static_cast<Natural>(text.getCount()) + static_cast<Natural>(n) > ListBase<Byte>::MAX_COUNT) {
      return fail();
    }
    text.append(chunk, n);
  }
}

Status Reader::readItem(String& value) {
  Integer count = 0;
  if (readCount(count, 1) != STATUS_SUCCESS) return STATUS_FAILURE;
  // When the stream cannot tell its length, room grows with the bytes that really arrive.
  String text;
  MemSize left = static_cast<MemSize>(count);
  char chunk[kChunk];
  while (left > 0) {
    const MemSize piece = std::min(left, kChunk);
    if (readBytes(chunk, piece) != STATUS_SUCCESS) return STATUS_FAILURE;
    text.append(chunk, static_cast<int>(piece));
    left -= piece;
  }
  value = text;
  return STATUS_SUCCESS;
}

bool TextReader::fill() {
  if (mStart < mEnd) return true;
  if (mStream == nullptr) return false;
  const int n = mStream->read(mBuffer, static_cast<int>(sizeof mBuffer));
  if (n <= 0) return false;
  mStart = 0;
  mEnd = n;
  return true;
}

Status TextReader::readItemSlow(char& c) {
  if (!mPushed.isEmpty()) {
    c = mPushed.getBackItem();
    mPushed.setCount(mPushed.getCount() - 1);
    mLastFromPushed = true;
    return STATUS_SUCCESS;
  }
  mLastFromPushed = false;
  if (!fill()) {
    c = '\0';
    mEndReached = true;
    return STATUS_FAILURE;
  }
  c = mBuffer[mStart++];
  return STATUS_SUCCESS;
}

void TextReader::readRun(String& text, const bool (&stop)[256]) {
  if (!mPushed.isEmpty()) return;
  while (fill()) {
    int end = mStart;
    while (end < mEnd && !stop[static_cast<unsigned char>(mBuffer[end])]) ++end;
    if (end > mStart) mLastFromPushed = false;
    text.append(mBuffer + mStart, end - mStart);
    const bool stopped = end < mEnd;
    mStart = end;
    if (stopped) return;
  }
}

bool TextReader::skipRun(const bool (&skip)[256]) {
  if (!mPushed.isEmpty()) return false;
  while (fill()) {
    int end = mStart;
    while (end < mEnd && skip[static_cast<unsigned char>(mBuffer[end])]) ++end;
    if (end > mStart) mLastFromPushed = false;
    mStart = end;
    if (end < mEnd) return true;
  }
  return false;
}

Status TextReader::readItem(String& text, int count) {
  text.clear();
  if (count <= 0) return STATUS_SUCCESS;
  // Room grows with what arrives: a count announced by a peer is not trusted up front.
  text.reserve(count < 65536 ? count : 65536);
  for (; count > 0 && !mPushed.isEmpty(); --count) {
    text.append(mPushed.getBackItem());
    mPushed.setCount(mPushed.getCount() - 1);
    mLastFromPushed = true;
  }
  while (count > 0) {
    if (!fill()) {
      mEndReached = true;
      return STATUS_FAILURE;
    }
    const int piece = mEnd - mStart < count ? mEnd - mStart : count;
    text.append(mBuffer + mStart, piece);
    mStart += piece;
    mLastFromPushed = false;
    count -= piece;
  }
  return STATUS_SUCCESS;
}

bool TextReader::isEnd() { return mPushed.isEmpty() && !fill(); }

Status TextReader::readLine(String& line) {
  line.clear();
  char c = 0;
  bool any = false;
  while (readItem(c) == STATUS_SUCCESS) {
    any = true;
    if (c == '\n') break;
    line.append(c);
  }
  if (line.endsWith('\r')) line.popBackItem();
  return any ? STATUS_SUCCESS : STATUS_FAILURE;
}
