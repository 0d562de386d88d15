// A translator that records the decoders' events, one line each: "begin NAME", "end",
// "value NAME=VALUE", "item VALUE", "number NAME=N", "item-number N", "completed". It can recurse
// through continueParse on every structure (checking that the nested call returns right after
// the structure's end) or not, and can fail at a chosen event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/serialization/Decoder.h"

namespace VornTest {

class RecordingTranslator : public DecoderTranslator {
 public:
  explicit RecordingTranslator(bool recurse = true) : mRecurse(recurse) {}

  // The event with this index (0 is the first after getBeginContextUserData) answers -1.
  void failAt(int index) { mFailAt = index; }

  void* getBeginContextUserData() override {
    ++beginCalls;
    return depthData(0);
  }
  Status onStructureBegin(DecoderContext& context, const String& name) override {
    if (add(context, "begin " + text(name)) == STATUS_FAILURE) return STATUS_FAILURE;
    ++mOpen;
    if (!mRecurse) return STATUS_SUCCESS;
    const intptr_t depth = reinterpret_cast<intptr_t>(context.getDataContext());
    DecoderContext child(context, depthData(depth + 1));
    bool finished = false;
    const size_t before = events.size();
    const Status status = context.getDecoder()->continueParse(child, finished);
    if (status == STATUS_FAILURE) return STATUS_FAILURE;
    // The nested call ends right after its own structure's end, unless the input ran out.
    if (!finished && (events.size() == before || events.back() != "end" || mLastDepth != depth + 1)) {
      contractBroken = true;
    }
    return STATUS_SUCCESS;
  }
  Status onStructureEnd(DecoderContext& context) override {
    const Status status = add(context, "end");
    // An unbalanced end at the outermost level leaves nothing open.
    if (mOpen > 0) --mOpen;
    return status;
  }
  Status onValue(DecoderContext& context, const String& name, const String& value) override {
    return add(context, "value " + text(name) + "=" + text(value));
  }
  Status onValue(DecoderContext& context, const String& name, double value) override {
    return add(context, "number " + text(name) + "=" + std::to_string(value));
  }
  Status onValue(DecoderContext& context, const String& value) override { return add(context, "item " + text(value)); }
  Status onValue(DecoderContext& context, double value) override {
    return add(context, "item-number " + std::to_string(value));
  }
  void onCompleted() override { events.push_back("completed"); }

  std::vector<std::string> events;
  int beginCalls = 0;
  // An event arrived with a context that is not its structure's, or a nested call returned
  // elsewhere than right after its structure's end.
  bool contractBroken = false;

 private:
  static void* depthData(intptr_t depth) { return reinterpret_cast<void*>(depth); }
  static std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }

  Status add(DecoderContext& context, const std::string& event) {
    const intptr_t depth = reinterpret_cast<intptr_t>(context.getDataContext());
    // Recursing, an event comes with the context of the innermost open structure (an end with
    // the context of the structure it ends).
    if (mRecurse && depth != mOpen) contractBroken = true;
    mLastDepth = depth;
    const int index = mIndex++;
    events.push_back(event);
    return index == mFailAt ? STATUS_FAILURE : STATUS_SUCCESS;
  }

  bool mRecurse;
  int mFailAt = -1;
  int mIndex = 0;
  intptr_t mOpen = 0;
  intptr_t mLastDepth = 0;
};

}  // namespace VornTest
