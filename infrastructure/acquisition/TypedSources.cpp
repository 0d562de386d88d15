/*
 * Backs the typed acquisition sources with the work that does not depend on the sample type, and
 * instantiates both source templates. A memory source that loses a sample calls in to log it, and
 * each source's own report state limits the rate. A set on a source's descriptor passes the
 * activity check first; text is then decoded into the target.
 */
#include <time.h>

#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "framework/reflection/Descriptors.h"
#include "infrastructure/acquisition/MemorySource.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

namespace Vorn {
namespace TypedSources {

namespace {

const char* const kSourcePath = "Common/Infrastructure/Acquisition";
constexpr long long kReportInterval = 1000000000LL;  // nanoseconds

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // vDSO: no system call, no lock on the step thread
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void alias(const char* templateName) {
  Descriptors::addAliasTemplate(String(templateName), className(templateName, DescriptorHelper<double>::getDescriptor()));
}

}  // namespace

void reportLoss(LossReport& report, U64 time, int queued) {
  const long long now = monotonicNanoseconds();
  // A first loss is logged whatever the clock reads. After a report at 5.0 s, a loss at 5.4 s is
  // dropped without moving the stored time, so a steady loss is logged again from 6.0 s on.
  if (report.lastNanoseconds != LossReport::kNever && now - report.lastNanoseconds < kReportInterval) return;
  report.lastNanoseconds = now;
  const ValueStringizer<U64> timeText(time);
  const ValueStringizer<int> queuedText(queued);
  const Stringizer* const arguments[] = {&timeText, &queuedText};
  Log::logFormat(Log::PLAIN, "Losing some acquisition data @ %0 (buffer size = %1)", 2, arguments);
}

String className(const char* templateName, const ::Descriptor* type) {
  String name(templateName);
  name.append("<");
  name.append(type->getClassName());
  name.append(">");
  return name;
}

void aliasStreamSource(::Descriptor&) { alias("StreamSource"); }

void aliasMemorySource(::Descriptor&) { alias("MemorySource"); }

Status checkInactive(const AcquisitionSource& target) {
  VORN_CHECK(!target.isActiveInService(), kSourcePath);
  return STATUS_SUCCESS;
}

Status loadText(const String& text, AcquisitionSource& target) {
  // Tested before any decoding, so an empty text counts as success.
  if (text.isEmpty()) return STATUS_SUCCESS;
  StringStream stream(&text, 1024);
  return SingleValueLoader::loadInto<JsonDecoder>(static_cast<StreamProvider*>(&stream),
                                                  Instance(&target, target.getDescriptor()));
}

}  // namespace TypedSources

// Matches the extern template declarations in the two headers: files including them emit no
// members of their own and link against these.
#define VORN_DEFINE_TYPED_SOURCES(T) \
  template class StreamSource<T>;    \
  template class MemorySource<T>;
VORN_ACQUISITION_SAMPLE_TYPES(VORN_DEFINE_TYPED_SOURCES)
#undef VORN_DEFINE_TYPED_SOURCES

}  // namespace Vorn
