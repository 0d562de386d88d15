// Byte streams: the providers that Writer, Reader, TextReader, the decoders and the encoders
// work on. Reads and writes return the bytes moved (0 at the end of a read stream) or -1.
#pragma once

#include <cstdio>

#include "platform/base/List.h"
#include "platform/base/Path.h"
#include "platform/base/String.h"

class StreamProvider {
 public:
  virtual ~StreamProvider() = default;
  virtual int read(void* buffer, int size) = 0;
  virtual int write(const void* data, int size) = 0;
  virtual Status flush() { return STATUS_SUCCESS; }
  // Bytes still to be read, or -1 when the stream cannot know (a socket, a pipe).
  virtual S64 getRemaining() const { return -1; }
  // Moves the read position back by count bytes, so they are read again (a request body sent
  // once more); false, and nothing moved, when the stream cannot go back that far (a socket).
  virtual bool rewind(S64 count) { return count == 0; }
};

// Over a String: reads from its start, writes append to its end (earlier content stays).
// Made over a const String, the stream only reads. bufferSize reserves room for writing.
class StringStream : public StreamProvider {
 public:
  StringStream(String* text, int bufferSize = 1024);
  StringStream(const String* text, int bufferSize = 1024);

  int read(void* buffer, int size) override;
  int write(const void* data, int size) override;
  S64 getRemaining() const override;
  bool rewind(S64 count) override;

 private:
  const String* mSource;
  String* mTarget;  // null for a read-only stream
  int mPosition;
};

// A growable buffer of bytes in memory: writes append, reads follow from the read position.
class MemoryStream : public StreamProvider {
 public:
  MemoryStream() : mPosition(0) {}
  // Empty, with room for capacity bytes before it grows.
  explicit MemoryStream(int capacity);
  MemoryStream(const void* data, int size);

  int read(void* buffer, int size) override;
  int write(const void* data, int size) override;
  S64 getRemaining() const override { return mBytes.getCount() - mPosition; }
  bool rewind(S64 count) override;

  int getSize() const { return mBytes.getCount(); }
  const Byte* getData() const { return mBytes.getBegin(); }
  bool canSeek() const { return true; }
  // Moves the read position (clipped to the data).
  void seek(int position);
  void clear();

 private:
  List<Byte> mBytes;
  int mPosition;
};

// A file. Files are created with mode 0644 (then the umask).
class FileStream : public StreamProvider {
 public:
  enum Mode { READ, WRITE, APPEND };

  FileStream() : mFile(nullptr), mMode(READ) {}
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  Status open(const Path& path, Mode mode);
  void close();
  bool isOpen() const { return mFile != nullptr; }

  int read(void* buffer, int size) override;
  int write(const void* data, int size) override;
  Status flush() override;
  S64 getRemaining() const override;
  bool rewind(S64 count) override;

 private:
  std::FILE* mFile;
  Mode mMode;
};
