// PushFrame: the writer of push-stream frames (layout in framework/pointers/PushStream.h) for
// every transport that carries them. A frame is made whole in a scratch buffer before any byte
// of it reaches the stream: frames carry no lengths, so a value that failed to binarize half-way
// would leave a frame shorter than its header says and every later frame of the stream misread.
// The scratch buffer is kept from one frame to the next.
//
// Header only, so that a transport links nothing more for it. One thread uses a frame at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/InstanceList.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Stream.h"

static_assert(std::endian::native == std::endian::little, "frame words are written little endian as they are");
static_assert(sizeof(Natural) == sizeof(uint32_t), "frame words are 32-bit");

class PushFrame {
 public:
  static constexpr int HEADER_SIZE = 8;

  PushFrame() : mScratch(SCRATCH_SIZE) { renew(); }
  PushFrame(const PushFrame&) = delete;
  PushFrame& operator=(const PushFrame&) = delete;

  // Makes the frame of the values for connection pushId: the id, the count, then each value in
  // type's binary form. -1 when type is null, when the list says its values are of another type
  // (read as type they would be misread, past the list's end for a smaller one), or when a value
  // does not binarize; the frame is then empty.
  Status build(Natural pushId, const InstanceList& values, const Descriptor* type) {
    mScratch.clear();
    if (type == nullptr || values.getCount() < 0) return STATUS_FAILURE;
    if (values.mDescriptor != nullptr && values.mDescriptor != type) return STATUS_FAILURE;
    Writer& writer = *mWriter;
    (void)writer.writeItem(pushId);
    (void)writer.writeItem(static_cast<Natural>(values.getCount()));
    Byte* value = static_cast<Byte*>(values.mFirst);
    for (Integer i = 0; i < values.getCount(); ++i, value += values.mSize) {
      if (type->binarize(Instance(value, type), &writer) != STATUS_SUCCESS || writer.getStatus() != STATUS_SUCCESS) {
        return discard();
      }
    }
    if (writer.flushBuffer() != STATUS_SUCCESS) return discard();
    return STATUS_SUCCESS;
  }

  // Hands the frame to out and flushes out: its status (-1 when the stream failed, which may
  // then hold part of the frame: the transport drops the stream).
  Status writeTo(Writer& out) const {
    if (mScratch.getSize() > 0) (void)out.writeBytes(mScratch.getData(), static_cast<MemSize>(mScratch.getSize()));
    (void)out.flushBuffer();
    return out.getStatus();
  }

  // build, then writeTo when the frame is whole. An empty list writes nothing and gives 0; values
  // of another type, or a value that does not binarize, write nothing and give -1.
  Status write(Writer& out, Natural pushId, const InstanceList& values, const Descriptor* type) {
    if (values.getCount() == 0) return STATUS_SUCCESS;
    if (build(pushId, values, type) != STATUS_SUCCESS) return STATUS_FAILURE;
    return writeTo(out);
  }

  // The frame last built (empty after a failed build).
  const Byte* getData() const { return mScratch.getData(); }
  int getSize() const { return mScratch.getSize(); }

 private:
  static constexpr int SCRATCH_SIZE = 4096;

  // A failed writer stays failed: the next frame gets a fresh one.
  Status discard() {
    renew();
    mScratch.clear();
    return STATUS_FAILURE;
  }
  void renew() {
    mWriter.reset();
    mWriter = std::make_unique<Writer>(&mScratch, SCRATCH_SIZE);
  }

  MemoryStream mScratch;
  std::unique_ptr<Writer> mWriter;  // over mScratch, buffered
};
