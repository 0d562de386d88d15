// What the typed connection templates share, compiled once: the rebuilt native end, the views
// of a modifier and of a connection, the checks of the consolidated lists, the runs of the
// consolidated byte moves and the block of an object with its entries.
#include <climits>
#include <cstdint>

#include "exchange/connections/ConnectionCreator.h"
#include "exchange/connections/TypedConnectionShapes.h"
#include "framework/reflection/Descriptor.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace {

// Accepts null, so the log lines below can name the descriptor of an end or modifier that has
// none.
String nameOf(const Descriptor* descriptor) { return descriptor != nullptr ? descriptor->getClassName() : String("(none)"); }

}  // namespace

SharedPtr<Modifiers::Modifier> BaseCopyConnection::rebuildModifier() const { return Modifiers::Copy::rebuild(NoType()); }

namespace Internal {

DataPoint::QueryResult nativeDataPoint(void* address, const Descriptor* type) {
  // The type is dropped together with a null address, so an end without data never carries a
  // descriptor. The 1 is the element count, which rebuiltRange replaces for vectors and runs.
  return DataPoint::QueryResult(Instance(address, address != nullptr ? type : nullptr), nullptr,
                                SharedPtr<DataPoint::ExtraData>(), 1);
}

ConnectionPoint rebuiltRange(DataPoint::QueryResult result, Integer count) {
  // The count must be set before the point is built, since the range on the next line selects
  // among that many elements: a count of 3 gives the range 0 to 2, a count of 0 the empty range 0
  // to -1. result is a by-value copy, so the caller's own is untouched.
  result.numDataPoint = count;
  return ConnectionPoint(result, true, 0, count - 1);
}

Integer commonCount(const ConnectionPoint& from, const ConnectionPoint& to, const char* what) {
  // With 8 source and 5 destination elements this is 5, and the last 3 source elements are never
  // moved. A count of 0 passes through, and RunTransfer then does nothing.
  const Integer count = from.numDataPoint < to.numDataPoint ? from.numDataPoint : to.numDataPoint;
  if (from.numDataPoint != to.numDataPoint) {
    Log::warning(String::format("Large-array %0 from %1 elements of %2 to %3 elements of %4 moves %5 elements", what,
                                from.numDataPoint, nameOf(from.itemDescriptor), to.numDataPoint,
                                nameOf(to.itemDescriptor), count)
                     .get());
  }
  return count;
}

const Modifiers::Modifier* viewModifier(const Modifiers::Modifier& modifier, const Descriptor* type) {
  const PolymorphicClass* const viewed = modifier.getAsClass(type);
  if (viewed == nullptr) {
    Log::error("Cannot create connection using %0 where %1 is registered", nameOf(modifier.getDescriptor()),
               nameOf(type));
  }
  // A null result passes through the cast as null, which takeModifierData turns into false.
  return static_cast<const Modifiers::Modifier*>(viewed);
}

// Both from and to are overwritten even when the result is false, so they mean something only
// after true.
bool rebuildCopyEnds(const Connection& connection, const Descriptor* type, ConnectionPoint& from, ConnectionPoint& to) {
  from = connection.rebuildDataPointFrom();
  to = connection.rebuildDataPointTo();
  // Types match by descriptor address. The null test on type comes first because an end without
  // data has a null descriptor too, which would otherwise equal it.
  if (type != nullptr && from.hasData() && to.hasData() && from.instance.descriptor == type &&
      to.instance.descriptor == type) {
    return true;
  }
  Log::error("Cannot create exchanger to exchanger connection for %0 from a connection of %1 to %2", nameOf(type),
             nameOf(from.instance.descriptor), nameOf(to.instance.descriptor));
  return false;
}

void refuseExchangerCopy(const Descriptor* type) {
  Log::error("Cannot create exchanger to exchanger connection for %0: the type has no such copy", nameOf(type));
}

// Surplus destinations are accepted: 3 sources with 5 destinations pass, 5 with 3 do not. Two
// empty lists pass as well.
bool destinationsCoverSources(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo) {
  if (pointsTo.getCount() >= pointsFrom.getCount()) return true;
  Log::error("Cannot create consolidated connection from %0 source points to %1 destination points",
             pointsFrom.getCount(), pointsTo.getCount());
  return false;
}

bool areExchangerCopiesOf(const List<ExchangerToExchangerConnection*>& connections, const Descriptor* type,
                          bool (*isCopyOfType)(const ExchangerToExchangerConnection*)) {
  if (connections.isEmpty()) {
    Log::error("Cannot create exchanger to exchanger connection for no connection");
    return false;
  }
  const ExchangerToExchangerConnection* const first = connections[0];
  // Starts at 0 although first is that member: its null test and type check must run before first
  // is dereferenced in the group comparison.
  for (Integer i = 0; i < connections.getCount(); ++i) {
    const ExchangerToExchangerConnection* const member = connections[i];
    if (member == nullptr || !isCopyOfType(member)) {
      Log::error("Cannot create exchanger to exchanger connection for %0: member %1 is not a single copy of it",
                 nameOf(type), i);
      return false;
    }
    // Groups are compared by identity, so all members share one sender and one receiver.
    if (&member->mGroupSender != &first->mGroupSender || &member->mGroupReceiver != &first->mGroupReceiver) {
      Log::error("Cannot create exchanger to exchanger connection for %0: member %1 has other groups", nameOf(type), i);
      return false;
    }
  }
  return true;
}

// Only the last run can grow, so the runs keep the order of the calls. Each call may add one run,
// so the array needs room for as many runs as there are calls.
void appendToRuns(ByteRun* runs, Integer& count, void* from, void* to, MemSize elementSize) {
  if (count > 0) {
    ByteRun& last = runs[count - 1];
    const uintptr_t lastFrom = reinterpret_cast<uintptr_t>(last.mDataFrom);
    const uintptr_t lastTo = reinterpret_cast<uintptr_t>(last.mDataTo);
    // With 4-byte elements, 100 to 200 followed by 104 to 204 becomes one run of 8 bytes. For 100
    // to 104 followed by 104 to 108 the ends also adjoin, but 100 + 8 lies beyond 104, so a second
    // run is started.
    const MemSize grown = last.mByteCount + elementSize;
    // Ends that overlap would make one block copy read bytes that the element copies before it
    // have written (a shift along one array): such a run stays as it is.
    if (reinterpret_cast<uintptr_t>(from) == lastFrom + last.mByteCount &&
        reinterpret_cast<uintptr_t>(to) == lastTo + last.mByteCount && (lastFrom + grown <= lastTo || lastTo + grown <= lastFrom)) {
      last.mByteCount = grown;
      return;
    }
  }
  runs[count++] = ByteRun{from, to, elementSize};
}

void* allocateWithEntries(MemSize objectSize, MemSize entryAlignment, MemSize entrySize, Integer count, const char* tag,
                          const char* sourcePath, int line, Integer& entriesOffset) {
  // Rounds the object's size up to the entries' alignment, which must not be 0: 20 bytes with
  // alignment 8 give 27 / 8 * 8 = 24.
  const MemSize offset = (objectSize + entryAlignment - 1) / entryAlignment * entryAlignment;
  MemSize entries = 0;
  MemSize total = 0;
  // The negative test must precede the conversion to MemSize. The two limits guard the narrowing
  // casts below: total goes to createNew as unsigned, and offset is returned as an Integer. A
  // count of 0 is valid and gives a block of just offset bytes.
  if (count < 0 || __builtin_mul_overflow(static_cast<MemSize>(count), entrySize, &entries) ||
      __builtin_add_overflow(offset, entries, &total) || total > UINT_MAX || offset > INT_MAX) {
    Log::error("Cannot allocate %0 with %1 entries", tag, count);
    // entriesOffset is left unwritten here, so a caller must test the pointer before using it.
    return nullptr;
  }
  entriesOffset = static_cast<Integer>(offset);
  return createNew(static_cast<unsigned>(total), 1, tag, sourcePath, line);
}

}  // namespace Internal
}  // namespace Vorn
