/*
 * Sets up exchangers and their connections from the records of a file. Loading runs in two passes:
 * each record's exchanger is found or else created, initialised and started, and if none of that
 * failed the connections are registered against the ids kept from the first pass. Registration
 * narrows from record to definition list to single pair, and numeric ranges are expanded on the
 * way. The copying of definitions, which own their modifier, and the descriptors of the record
 * types are here too.
 */
#include "exchange/adapter/SyncExchangerConnections.h"

#include <charconv>

#include "exchange/SyncExchangerManager.h"
#include "exchange/datapoints/DataPointInfo.h"
#include "framework/collections/Collections.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/collections/UniquePtrDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/serialization/Loaders.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

namespace {

// Serves as the exchanger's short name in log messages; the count is tested so that an empty id
// gives an empty name and no item is read.
String firstItem(const Vorn::ExchangerId& id) { return id.getCount() > 0 ? id[0] : String(); }

// An unsigned decimal number, the whole text.
bool parseIndex(const char* begin, const char* end, S64& value) {
  if (begin == end) return false;
  U32 parsed = 0;
  const std::from_chars_result result = std::from_chars(begin, end, parsed);
  // Parsing must reach the end of the text: "12a" stops at the "a" and is refused, as are a sign
  // and a number too large for U32. The caller's value is written on success alone.
  if (result.ec != std::errc() || result.ptr != end) return false;
  value = parsed;
  return true;
}

}  // namespace

namespace Vorn {
namespace Modifiers {

// Copies a modifier by its actual class, through its descriptor, since the caller knows just the
// base type. The caller owns the result. Null comes back for a null source and, after a log entry,
// for a class that makes no instance or cannot be assigned.
Modifier* cloneModifier(const Modifier* source) {
  if (source == nullptr) return nullptr;
  const Descriptor* type = source->getDescriptor();
  void* made = type != nullptr ? type->createInstance() : nullptr;
  if (made == nullptr) {
    Log::error("The modifier of class %0 cannot be copied: its class makes no instance",
               type != nullptr ? type->getClassName() : String());
    return nullptr;
  }
  if (type->set(Instance(made, type), Instance(source, type)) != STATUS_SUCCESS) {
    Log::error("The modifier of class %0 cannot be copied", type->getClassName());
    // The half-made instance is released through the descriptor that created it, because here it
    // is an untyped pointer.
    type->deleteInstance(made);
    return nullptr;
  }
  // A cast from void* adjusts no address, so this relies on Modifier lying at the very start of
  // the created object.
  return static_cast<Modifier*>(made);
}

}  // namespace Modifiers
}  // namespace Vorn

// Each definition gets a modifier of its own. If cloning yields null, the copy has none, and
// registerDefinitions then uses Modifiers::None for it.
ConnectionDefinition::ConnectionDefinition(const ConnectionDefinition& other)
    : dataInProcess(other.dataInProcess),
      dataInExchanger(other.dataInExchanger),
      modifier(Vorn::Modifiers::cloneModifier(other.modifier.get())) {}

ConnectionDefinition& ConnectionDefinition::operator=(const ConnectionDefinition& other) {
  if (this == &other) return *this;
  dataInProcess = other.dataInProcess;
  dataInExchanger = other.dataInExchanger;
  modifier.reset(Vorn::Modifiers::cloneModifier(other.modifier.get()));
  return *this;
}

namespace {

// A definition owns its modifier: its descriptor reads one from text but never takes one over
// from another instance (a list copies its definitions through their copy constructor).
class ConnectionDefinitionDescriptor : public GenericDescriptor<ConnectionDefinition> {
 public:
  using GenericDescriptor::GenericDescriptor;
  Status set(const Instance& instance, const Instance& value) const override {
    return isText(value) ? GenericDescriptor::set(instance, value) : STATUS_FAILURE;
  }
};

}  // namespace

const Descriptor* ConnectionDefinition::getClassDescriptor() {
  // The third argument puts the descriptor defined above in place of the generic one, and with it
  // the rule that a definition is set from text alone.
  typedef ClassDescriptor<ConnectionDefinition, Empty, ConnectionDefinitionDescriptor> Class;
  return Class::get("ConnectionDefinition", nullptr, [](Descriptor& d) {
    d.addField("dataInProcess", VORN_FIELD_PLACE(ConnectionDefinition, dataInProcess));
    d.addField("dataInExchanger", VORN_FIELD_PLACE(ConnectionDefinition, dataInExchanger));
    d.addField("modifier", VORN_FIELD_PLACE(ConnectionDefinition, modifier));
  });
}

const Descriptor* SyncExchangerConnections::getClassDescriptor() {
  return ClassDescriptor<SyncExchangerConnections>::get("SyncExchangerConnections", nullptr, [](Descriptor& d) {
    d.addField("id", VORN_FIELD_PLACE(SyncExchangerConnections, id));
    d.addField("configFile", VORN_FIELD_PLACE(SyncExchangerConnections, configFile));
    d.addField("inputs", VORN_FIELD_PLACE(SyncExchangerConnections, inputs));
    d.addField("outputs", VORN_FIELD_PLACE(SyncExchangerConnections, outputs));
  });
}

int valueToString(const ConnectionDefinition& definition, String& text) {
  return Collections::appendText(ConnectionDefinition::getClassDescriptor(), &definition, text);
}

int valueToString(const SyncExchangerConnections& record, String& text) {
  return Collections::appendText(SyncExchangerConnections::getClassDescriptor(), &record, text);
}

// Registered when the program loads: tools and files name them.
const bool ConnectionDefinition::registrator = ConnectionDefinition::getClassDescriptor() != nullptr;
const bool SyncExchangerConnections::registrator = SyncExchangerConnections::getClassDescriptor() != nullptr;

void BaseSimCoreAdapter::setModelResumed() {
  // The event is dropped when there is no manager, and the status of raising it is ignored.
  if (mManager != nullptr) (void)mManager->raiseEvent(String(SimEvents::ModelResumed_t::key), String());
}

Status BaseSimCoreAdapter::loadSyncExchangerConnections(const Path& file, const String& format) {
  // A missing file fails without a log entry, unlike a file that exists but cannot be read.
  if (!FileSystem::fileExists(file)) return STATUS_FAILURE;
  typedef List<SyncExchangerConnections> Records;
  // Made and registered on first use, when no other module registered it first.
  (void)DescriptorHelper<Records>::getDescriptor();
  // The loaded list belongs to this method, so each return after this point has to delete it
  // first.
  const Records* records = InstanceLoader<Records>::loadFromFile(file, format);
  if (records == nullptr) {
    Log::error("ERROR : The connections file %0 cannot be read as %1: none of its exchangers and connections is set up",
               file, format);
    return STATUS_FAILURE;
  }
  if (mManager == nullptr) {
    Log::error("ERROR : The connections file %0 has no manager to set up its exchangers in", file);
    delete records;
    return STATUS_FAILURE;
  }

  // First pass: the exchangers, each record's target kept for the second pass.
  bool failed = false;
  List<Vorn::ExchangerId> targets;
  for (const SyncExchangerConnections* record = records->getBegin(); record != records->getEnd(); ++record) {
    Vorn::ExchangerId target = record->id;
    // An exchanger that already exists is used as it stands: it is neither initialised nor started
    // again, and the record's configFile is not applied.
    Vorn::SyncExchanger* exchanger = mManager->getSyncExchanger(record->id);
    if (exchanger != nullptr) {
      String idText;
      (void)valueToString(record->id, idText);
      Log::info("The SyncExchanger with Id [%0] is already created, all connections will be connected with this one.",
                idText);
      target = exchanger->id;
    } else {
      exchanger = mManager->createSyncExchanger(record->id);
      if (exchanger == nullptr) {
        Log::error("ERROR : Cannot create exchanger %0", firstItem(record->id));
        // A failure does not stop this pass: the remaining records still get their exchangers, and
        // those already started stay. It does cancel the whole second pass, so no connection of
        // the file is registered.
        failed = true;
      } else if (mManager->initializeSyncExchanger(exchanger, record->configFile) != STATUS_SUCCESS ||
                 exchanger == nullptr) {
        Log::error("ERROR : Cannot initialize exchanger %0", firstItem(record->id));
        failed = true;
      } else {
        // After the initialisation the pointer may be the link to a slave's exchanger.
        target = exchanger->id;
        if (mManager->startSyncExchanger(*exchanger) != STATUS_SUCCESS) {
          Log::error("ERROR : Cannot start exchanger %0", firstItem(exchanger->id));
          failed = true;
        }
      }
    }
    // One target is added for each record, even a failed one, so that targets[i] in the second
    // pass belongs to record i.
    targets.pushBackItem(target);
  }

  Status result = failed ? STATUS_FAILURE : STATUS_SUCCESS;
  if (!failed) {
    // Second pass: the connections, in file order; a failed record does not stop the others.
    for (Integer i = 0; i < records->getCount(); ++i) {
      if (registerRecord((*records)[i], targets[i]) != STATUS_SUCCESS) result = STATUS_FAILURE;
    }
  }
  delete records;
  return result;
}

// Registers the connections of one record against its own id; it creates and starts no exchanger,
// so that has to be done beforehand.
Status BaseSimCoreAdapter::loadSyncExchangerConnections(const SyncExchangerConnections& record) {
  return registerRecord(record, record.id);
}

Status BaseSimCoreAdapter::registerRecord(const SyncExchangerConnections& record, const Vorn::ExchangerId& target) {
  if (registerDefinitions(record, target, record.inputs, Vorn::InOrOut::INPUT) != STATUS_SUCCESS) return STATUS_FAILURE;
  return registerDefinitions(record, target, record.outputs, Vorn::InOrOut::OUTPUT);
}

Status BaseSimCoreAdapter::loadConnections(const SyncExchangerConnections& record,
                                           const List<ConnectionDefinition>& definitions,
                                           Vorn::InOrOut::Type direction) {
  return registerDefinitions(record, record.id, definitions, direction);
}

// Uses the manager without testing it; registerDefinitions has done so before it calls. A refused
// pair is logged and leaves the pairs after it unaffected.
void BaseSimCoreAdapter::registerPair(const String& name, const Vorn::DataPointId& inProcess,
                                      const Vorn::ExchangerId& target, const Vorn::DataPointId& inExchanger,
                                      Vorn::InOrOut::Type direction, const Vorn::Modifiers::Modifier& modifier) {
  if (mManager->registerConnection(inProcess, target, inExchanger, direction, modifier) == STATUS_FAILURE) {
    Log::error("SimCoreAdapter:registerConnection : %0 : %1 : %2 ERROR - Connection Skipped", name, inProcess,
               inExchanger);
  } else {
    Log::dev("SimCoreAdapter:registerConnection : %0 : %1 : %2 done", name, inProcess, inExchanger);
  }
}

// Returns success in each case: without a manager nothing is done, and a mismatched range or
// refused pair is only logged. Callers learn of those from the log, not from the status.
Status BaseSimCoreAdapter::registerDefinitions(const SyncExchangerConnections& record, const Vorn::ExchangerId& target,
                                               const List<ConnectionDefinition>& definitions,
                                               Vorn::InOrOut::Type direction) {
  if (mManager == nullptr) return STATUS_SUCCESS;
  const String name = firstItem(record.id);
  // Stands in for a missing modifier; it is declared outside the loop because the reference below
  // may refer to it.
  const Vorn::Modifiers::None none;
  for (const ConnectionDefinition* definition = definitions.getBegin(); definition != definitions.getEnd();
       ++definition) {
    // The cast gives both branches the same type, so the reference binds to the existing object
    // and a derived modifier keeps its class.
    const Vorn::Modifiers::Modifier& modifier =
        definition->modifier ? *definition->modifier : static_cast<const Vorn::Modifiers::Modifier&>(none);
    const String& inProcess = definition->dataInProcess;
    // A range is two unsigned numbers joined by ":"; any other id with a ":" ("VnOutput:a", a
    // block's id) is one data point as written.
    const Integer colon = inProcess.contains('[') ? -1 : inProcess.indexOf(':');
    const char* text = inProcess.get();
    S64 first = 0;
    S64 last = 0;
    // For "10:13" the colon is at 2, and the two sides parse to first 10 and last 13. Both must be
    // plain numbers for the text to count as a range.
    if (colon >= 0 && parseIndex(text, text + colon, first) &&
        parseIndex(text + colon + 1, text + inProcess.getCount(), last)) {
      const DataPointInfo info(definition->dataInExchanger);
      // A difference, one less than the number of elements: "10:13" gives 3, and exchanger indices
      // 4 to 7 give 3 as well, so they match. Signed 64-bit values keep a reversed range negative
      // where unsigned ones would wrap.
      const S64 processSize = last - first;
      const S64 exchangerSize = static_cast<S64>(info.mLastIndex) - static_cast<S64>(info.mFirstIndex);
      // A range open to "end" has no size to match a numbered one against.
      if (processSize != exchangerSize || info.mLastIndex == DataPointInfo::END) {
        Log::error("ERROR : Connection size does not match for %0 (%1, %2)", definition->dataInExchanger, processSize,
                   exchangerSize);
        // Skips this definition alone; the next ones are still registered.
        continue;
      }
      // One pair at a time: a file's range may name billions of elements, which as lists of
      // ids would exhaust the memory before the first registration.
      for (S64 i = info.mFirstIndex; i <= info.mLastIndex; ++i) {
        String processId;
        (void)valueToString(static_cast<unsigned long long>(first + (i - info.mFirstIndex)), processId);
        // With "10:13" against indices 4 to 7, i = 4 pairs "10" with element [4] and i = 7 pairs
        // "13" with element [7].
        registerPair(name, processId, target, String::format("%0[%1]", info.mBaseId, static_cast<long long>(i)),
                     direction, modifier);
      }
    } else {
      // Ids without a colon come here, and so does one like "7:a", whose second half is not a
      // number.
      registerPair(name, inProcess, target, definition->dataInExchanger, direction, modifier);
    }
  }
  return STATUS_SUCCESS;
}
