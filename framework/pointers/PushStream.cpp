#include "framework/pointers/PushStream.h"

#include <cstdint>

#include "platform/base/BinaryStream.h"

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
  PushConnectionsManager::Use use = mManager->use(id);
  if (!use) return Result::CLOSE;
  mCurrent = id;
  mHasCurrent = true;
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
