// A translator for the reading benchmarks: counts the events and recurses into every structure
// as the instance translators do.
#pragma once

#include "framework/serialization/Decoder.h"

namespace VornBench {

class CountingTranslator : public DecoderTranslator {
 public:
  void* getBeginContextUserData() override { return nullptr; }
  Status onStructureBegin(DecoderContext& context, const String&) override {
    ++events;
    DecoderContext child(context, nullptr);
    bool finished = false;
    return context.getDecoder()->continueParse(child, finished);
  }
  Status onStructureEnd(DecoderContext&) override { return count(); }
  Status onValue(DecoderContext&, const String&, const String&) override { return count(); }
  Status onValue(DecoderContext&, const String&, double) override { return count(); }
  Status onValue(DecoderContext&, const String&) override { return count(); }
  Status onValue(DecoderContext&, double) override { return count(); }
  void onCompleted() override {}
  long events = 0;

 private:
  Status count() {
    ++events;
    return STATUS_SUCCESS;
  }
};

}  // namespace VornBench
