#include "framework/pointers/PushStream.h"

#include <cstdint>

#include "platform/base/BinaryStream.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

static_assert(sizeof(Natural) == sizeof(uint32_t), "frame words are 32-bit");

PushStreamReader::Result PushStreamReader::readFrame(Reader& reader) {
  Natural id = 0;
  Natural count = 0;
  if (reader.readItem(id) != STATUS_SUCCESS) return Result::END;
  if (reader.readItem(count) != STATUS_SUCCESS || mManager == nullptr) return Result::CLOSE;
  if (id == PushConnectionsManager::PREVIOUS_CONNECTION) {
    if (!mHasCurrent) return Result::CLOSE;
    id = mCurrent;  // looked up again: the sweep may have taken it since the previous frame
  }
  const Descriptor* closedType = nullptr;
  PushConnectionsManager::Use use = mManager->use(id, &closedType);
  if (!use && closedType == nullptr) return Result::CLOSE;
  mCurrent = id;
  mHasCurrent = true;
  if (!use) {
    // Pushed before its close, read after it: dropped, and the stream goes on.
    Log::dev("push stream: the values of closed push connection %0 are dropped", id);
    return PushConnectionsManager::dropValues(closedType, &reader, count) ? Result::FRAME : Result::CLOSE;
  }
  for (Natural i = 0; i < count; ++i) {
    const PushConnectionsManager::PushOutcome outcome = use.get()->pushValue(&reader);
    if (outcome == PushConnectionsManager::PushOutcome::UNDECODABLE ||
        outcome == PushConnectionsManager::PushOutcome::TARGET_GONE) {
      return Result::CLOSE;
    }
  }
  return Result::FRAME;
}

PushStreamReader::Result PushStreamReader::readFrames(Reader& reader) {
  for (;;) {
    const Result result = readFrame(reader);
    if (result != Result::FRAME) return result;
  }
}

namespace {

// The bytes read through it kept in a text, up to a limit past which reads fail.
class RecordingStream : public StreamProvider {
 public:
  RecordingStream(StreamProvider* source, String& record, Integer limit)
      : mSource(source), mRecord(record), mLimit(limit), mOverLimit(false) {}
  int read(void* buffer, int size) override {
    if (mRecord.getCount() + size > mLimit) {
      mOverLimit = true;
      return -1;
    }
    const int n = mSource->read(buffer, size);
    if (n > 0) mRecord.append(static_cast<const char*>(buffer), n);
    return n;
  }
  int write(const void*, int) override { return -1; }
  bool isOverLimit() const { return mOverLimit; }

 private:
  StreamProvider* mSource;
  String& mRecord;
  const Integer mLimit;
  bool mOverLimit;
};

}  // namespace

PushStreamReader::Result PushFrameCollector::collectFrame(StreamProvider* stream, String& frames) {
  using Result = PushStreamReader::Result;
  RecordingStream recording(stream, frames, frames.getCount() + MAX_BYTES);
  Reader reader(&recording);
  Natural id = 0;
  Natural count = 0;
  if (reader.readItem(id) != STATUS_SUCCESS) return recording.isOverLimit() ? Result::CLOSE : Result::END;
  Result result = Result::CLOSE;
  if (reader.readItem(count) == STATUS_SUCCESS && mManager != nullptr &&
      (id != PushConnectionsManager::PREVIOUS_CONNECTION || mHasCurrent)) {
    if (id == PushConnectionsManager::PREVIOUS_CONNECTION) id = mCurrent;
    const Descriptor* type = nullptr;
    {
      PushConnectionsManager::Use use = mManager->use(id, &type);
      if (use) type = use.get()->getTargetDescriptor();
    }
    if (type != nullptr) {
      mCurrent = id;
      mHasCurrent = true;
      if (PushConnectionsManager::dropValues(type, &reader, count)) result = Result::FRAME;
    }
  }
  if (recording.isOverLimit()) {
    Log::error("push stream: a frame of more than %0 bytes closes the stream", MAX_BYTES);
  }
  return result;
}
