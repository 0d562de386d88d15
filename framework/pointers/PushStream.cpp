#include "framework/pointers/PushStream.h"

#include <cstdint>

#include "platform/base/BinaryStream.h"
#include "platform/base/Log.h"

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
