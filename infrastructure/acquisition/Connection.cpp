/*
 * Shapes the samples a source has collected to what a sink asks for and hands them to a
 * transmitter. An update reads the source's userBuffer without emptying it, so each update needs a
 * fresh fill before it, or the same samples are taken twice. Decimation carries unused samples
 * from one update to the next, which is why the updates of one connection must run in turn. The
 * reflected descriptions of the sink and the transmitter base are defined here as well.
 */
#include "infrastructure/acquisition/Connection.h"

#include <climits>
#include <cmath>

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/NativeDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/system/ListSet.h"
#include "infrastructure/CollectionTypes.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace {

const char* const kConnectionSource = "Common/Infrastructure/Acquisition/Connection";

// Below this many samples per point the consumer gets every sample.
constexpr I32 kMinimumFactor = 10;

// timeLength / length / period truncated toward zero; the smallest I32 when the quotient is not
// finite or does not fit (a period of 0, for one), which counts as no decimation.
I32 decimationFactor(F64 timeLength, I32 length, U64 firstTime, U64 secondTime) {
  // With a timeLength of 1000000, a length of 100 and sample times 0 and 1000, the period is 1000
  // and the factor 1000000 / 100 / 1000 = 10.
  const double period = static_cast<double>(secondTime - firstTime);
  const double quotient = timeLength / static_cast<double>(length) / period;
  // Tested before the cast, since converting a double that does not fit an I32 is undefined. Equal
  // times divide by zero and give infinity, or NaN when timeLength is 0 too. The lower bound is
  // one below the smallest I32 because -2147483648.5 still truncates to a valid value.
  if (!std::isfinite(quotient) || quotient >= 2147483648.0 || quotient <= -2147483649.0) return INT_MIN;
  return static_cast<I32>(quotient);
}

}  // namespace

const bool AcquisitionSink::registrator = AcquisitionSink::getClassDescriptor() != nullptr;

const Descriptor* AcquisitionSink::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* AcquisitionSink::getClassDescriptor() {
  return ClassDescriptor<AcquisitionSink>::get("Vorn::AcquisitionSink", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("id", VORN_FIELD_PLACE(AcquisitionSink, id));
    d.addField("index", VORN_FIELD_PLACE(AcquisitionSink, index));
    d.addField("length", VORN_FIELD_PLACE(AcquisitionSink, length));
    d.addField("timeLength", VORN_FIELD_PLACE(AcquisitionSink, timeLength));
  });
}

namespace DataAcquisition {

const bool Transmitter::registrator = Transmitter::getClassDescriptor() != nullptr;

const Descriptor* Transmitter::getDescriptor() const { return getClassDescriptor(); }

Status Transmitter::transmit(const AcquisitionSink&, const List<AcquisitionSample<double>>&) { return STATUS_FAILURE; }

const Descriptor* Transmitter::getClassDescriptor() {
  return ClassDescriptor<Transmitter>::get("Vorn::DataAcquisition::Transmitter", &Object::getClassDescriptor,
                                           [](Descriptor&) {});
}

const bool Connection::registrator = Connection::getClassDescriptor() != nullptr;

// The copy points at the same source, sink and transmitter and takes its own copy of the pending
// samples, so both connections go on to deliver those.
Connection::Connection(const Connection& other)
    : Object(other), source(other.source), sink(other.sink), transmitter(other.transmitter),
      pendingData(other.pendingData) {}

Connection& Connection::operator=(const Connection& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  source = other.source;
  sink = other.sink;
  transmitter = other.transmitter;
  pendingData = other.pendingData;
  return *this;
}

const Descriptor* Connection::getDescriptor() const { return getClassDescriptor(); }

Status Connection::update() {
  // The sink's length steers the update and the source's samples feed it: without either there
  // is nothing to deliver, as without a channel.
  AcquisitionSink* const target = sink.edit();
  const AcquisitionSource* const from = source.get();
  // The transmitter is asked for only when sink and source exist, so the single check below covers
  // all three links.
  Transmitter* const t = target != nullptr && from != nullptr ? transmitter.edit() : nullptr;
  VORN_CHECK(t, kConnectionSource);
  const List<UserSample>& taken = from->userBuffer;
  List<UserSample> samples;
  if (target->length == 1) {
    if (!taken.isEmpty()) samples.pushBackItem(taken.getBackItem());
  } else {
    // A copy, because applyDecimation consumes its argument while userBuffer belongs to the
    // source, which other connections may read too.
    samples = taken;
    if (target->length != 0) applyDecimation(samples);
  }
  return t->transmit(*target, samples);
}

// With 25 samples pending and a factor of 10, two groups are formed: 4 samples go out, the 20
// oldest pending ones are removed and 5 wait for the next call.
void Connection::applyDecimation(List<AcquisitionSample<double>>& samples) {
  if (pendingData.isEmpty()) {
    ListSetInternal::swapLists(pendingData, samples);
  } else {
    pendingData.pushBackItems(samples);
  }
  // From here samples is the output list; the early returns below rely on it being empty to
  // deliver nothing.
  samples.clear();
  const Integer n = pendingData.getCount();
  if (n < 3) return;
  const AcquisitionSink* const target = sink.get();
  // The period comes from the two oldest pending samples and is taken to hold for the rest. The
  // factor is worked out anew at each call, so a changed sink also affects samples that already
  // wait.
  const I32 f = target != nullptr ? decimationFactor(target->timeLength, target->length, pendingData[0].time,
                                                     pendingData[1].time)
                                  : INT_MIN;
  // INT_MIN and negative factors end up here as well, so a missing sink or an unusable period
  // releases everything pending instead of holding it back.
  if (f < kMinimumFactor) {
    ListSetInternal::swapLists(samples, pendingData);
    return;
  }
  if (n < f) return;
  const Integer groups = n / f;
  samples.setCapacity(2 * groups);
  const UserSample* group = pendingData.getBegin();
  for (Integer g = 0; g < groups; ++g, group += f) {
    double min = group[0].value;
    double max = min;
    for (Integer k = 1; k < f; ++k) {
      const double v = group[k].value;
      if (min > v) {
        // The else is enough because min never exceeds max, so no value can pass both tests. A NaN
        // fails both and is passed over, unless it is the group's first value: then it stays as
        // min and max.
        min = v;
      } else if (v > max) {
        max = v;
      }
    }
    samples.pushBackItem(UserSample(group[0].time, min));
    // Both samples carry the time of the group's first sample, min before max, whichever occurred
    // first.
    samples.pushBackItem(UserSample(group[0].time, max));
  }
  // Removed only now, since group points into pendingData during the loop. The n % f newest
  // samples stay and open the next group.
  pendingData.lessItems(pendingData.getBegin(), groups * f);
}

const Descriptor* Connection::getClassDescriptor() {
  return ClassDescriptor<Connection>::get("Vorn::DataAcquisition::Connection", &Object::getClassDescriptor,
                                          [](Descriptor& d) {
                                            d.addField("source", VORN_FIELD_PLACE(Connection, source));
                                            d.addField("sink", VORN_FIELD_PLACE(Connection, sink));
                                          });
}

}  // namespace DataAcquisition
}  // namespace Vorn
