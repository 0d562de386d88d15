/*
 * Presents a manager to tools as a reflected object through which they read a memento, get
 * data-point nodes, wire pairs of nodes and bring exchangers up. Wiring goes through readEnds,
 * which turns two nodes into ids and a direction by reading their mementos, and then on to the
 * manager. An exchanger is brought up in two calls, createSyncExchanger and then
 * initSyncExchanger, and the translator given back by the second may differ from the first one's.
 * The list of created translators is what lets exchangers that were never started be deleted with
 * this object.
 */
#include "exchange/SyncExchangerManagerTranslator.h"

#include "exchange/SyncExchangerManager.h"
#include "exchange/SyncExchangerTranslator.h"
#include "exchange/datapoints/DataPointInfo.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "infrastructure/CollectionTypes.h"
#include "platform/base/Posix.h"

namespace {

// readEnds compares this with the start of the slave node's object path; on a match connect and
// disconnect report success without calling the manager.
const char* const kProxyPrefix = "/resources/root/proxy/";

// The memento's value of key; empty when absent.
String valueOf(const Vorn::MementoData& memento, const char* key) {
  // A key that is absent and a key held with an empty value give the same result, so callers
  // cannot tell the two apart.
  const Vorn::MementoData::Accessor found = memento.findItem(String(key));
  return found != memento.getEnd() ? found->value : String();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The translator of an exchanger translator's pointer when it is an object of this process of
// that class; null for anything else (another class, or an object of another process, which must
// never be read as one).
Vorn::SyncExchangerTranslator* localExchangerTranslator(const ObjectPtr& pointer) {
  if (!pointer) return nullptr;
  const Object* const object = pointer.ptrInterface->getLocalReference();
  if (object == nullptr) return nullptr;
  // The class check has to come before the downcast: static_cast tests nothing itself, and it
  // leaves a null pointer null.
  const Object* const translator = object->getAsObject(Vorn::SyncExchangerTranslator::getClassDescriptor());
  return const_cast<Vorn::SyncExchangerTranslator*>(static_cast<const Vorn::SyncExchangerTranslator*>(translator));
}

}  // namespace

// What readEnds gathers for one connection, in the form the manager's register and unregister
// calls take. Both ids already carry their index suffixes, so connect and disconnect name the same
// connection when given the same nodes and properties.
struct SyncExchangerManagerTranslator::Ends {
  String masterId;
  String slaveId;
  Vorn::ExchangerId exchangerId;
  Vorn::InOrOut::Type direction = Vorn::InOrOut::INPUT;
};

SyncExchangerManagerTranslator::~SyncExchangerManagerTranslator() {
  // The owner is passed along because children can also name nodes that another translator made,
  // as after a copy.
  Vorn::DataPointTranslatorsInternal::deleteAll(children, *this);
  deleteUnstartedExchangers();
}

// Also run by the destructor, so it has to bear a second call: the list is emptied at the end and
// the next run finds nothing to visit.
void SyncExchangerManagerTranslator::deleteUnstartedExchangers() {
  // Without its manager nothing tells a started exchanger from another: none is deleted.
  if (manager == nullptr) return;
  // A refused exchanger went with its translator (the link is empty); a started one is the
  // manager's (it is in its map under its own id).
  for (Link<Vorn::SyncExchangerTranslator>* face = created.getBegin(); face != created.getEnd(); ++face) {
    Vorn::SyncExchangerTranslator* const translator = face->get();
    if (translator == nullptr || translator->exchanger == nullptr) continue;
    Vorn::SyncExchanger* const exchanger = translator->exchanger;
    // The pointers are compared, not just the presence of the id: the map may hold a different
    // exchanger under the same id, and then this one is still unstarted and has to be deleted
    // here.
    if (manager->getSyncExchanger(exchanger->id) == exchanger) continue;
    delete exchanger;
    translator->exchanger = nullptr;
  }
  created.clear();
}

const Descriptor* SyncExchangerManagerTranslator::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* SyncExchangerManagerTranslator::getClassDescriptor() {
  return ClassDescriptor<SyncExchangerManagerTranslator>::get(
      "SyncExchangerManagerTranslator", &Object::getClassDescriptor, [](Descriptor& d) {
        // No member of the class backs this field, hence the 0 given as its place; reading it runs
        // getMemento, which fills the caller's map.
        Field* const memento = d.addFieldOfType("memento", DescriptorHelper<Vorn::MementoData>::getDescriptor(), 0);
        memento->shadow = 1;
        memento->setCustomGetter(&SyncExchangerManagerTranslator::getMemento);
        // One builder is reused for all the methods, so each create has to be followed by its own
        // addMethod before the next create.
        MethodBuilder builder;
        builder.create(&SyncExchangerManagerTranslator::restoreObject);
        d.addMethod("restoreObject", builder);
        builder.create(&SyncExchangerManagerTranslator::connect);
        d.addMethod("connect", builder);
        builder.create(&SyncExchangerManagerTranslator::disconnect);
        d.addMethod("disconnect", builder);
        builder.create(&SyncExchangerManagerTranslator::createSyncExchanger);
        d.addMethod("createSyncExchanger", builder);
        builder.create(&SyncExchangerManagerTranslator::initSyncExchanger);
        d.addMethod("initSyncExchanger", builder);
      });
}

// Registered during static initialisation, so that tools find the class by name.
const bool SyncExchangerManagerTranslator::registrator = SyncExchangerManagerTranslator::getClassDescriptor() != nullptr;

Status SyncExchangerManagerTranslator::getMemento(Vorn::MementoData& memento) {
  memento.insertItem(String("type"), String("model"));
  memento.insertItem(String("path"), getName().getObjectPath());
  String file;
  if (Posix::getEnv("OriginalModelFile", file) == STATUS_SUCCESS && !file.isEmpty()) {
    memento.insertItem(String("file"), file);
  }
  String subsystem;
  if (Posix::getEnv("OriginalSubsysName", subsystem) == STATUS_SUCCESS && !subsystem.isEmpty()) {
    // Trailing spaces and tabs are cut: a value of two letters, a space and a tab has length 4 and
    // is stored with length 2. The test for length > 0 stops the scan when the value is nothing
    // but blanks.
    int length = subsystem.getCount();
    while (length > 0 && isBlank(subsystem.get()[length - 1])) --length;
    memento.insertItem(String("subsystem"), subsystem.getSubString(0, length));
  }
  return STATUS_SUCCESS;
}

// The parsed id decides where to look, in the driver interface or in the process, and that place
// is asked once for each direction. A point found both ways gives "in_out", one found in neither
// gives an empty text, which restoreObject treats as no direction.
String SyncExchangerManagerTranslator::getDirection(const String& id) {
  if (manager == nullptr) return String();
  const DataPointInfo info(id);
  const bool driver = info.mPoviderType == DataPointInfo::DataPointProviders::DRIVER_INTERFACE;
  const auto found = [&](Vorn::InOrOut::Type direction) {
    return (driver ? manager->getConnectionPointInDriverInterface(info, direction)
                   : manager->getConnectionPointInProcess(info, direction))
        .hasData();
  };
  const bool input = found(Vorn::InOrOut::INPUT);
  const bool output = found(Vorn::InOrOut::OUTPUT);
  return Vorn::DataPointTranslatorsInternal::directionOf(input, output);
}

Status SyncExchangerManagerTranslator::restoreObject(Vorn::MementoData& memento, ObjectPtr* objectOut) {
  const Vorn::MementoData::Iterator path = memento.findItem(String("path"));
  if (path == memento.getEnd()) {
    Log::dev("Impossible to restore object form the given memento, PATH member missing");
    Vorn::Memento::dev::printData(memento);
    return STATUS_FAILURE;
  }
  const DataPointInfo info(path->value);
  const String& key = info.mBaseId;
  // Nodes are keyed by base id, so two paths with the same base id share one node. A node that
  // already exists is handed back as it is, and a "direction" in the memento then has no effect.
  Vorn::DataPointTranslator* node = Vorn::DataPointTranslatorsInternal::find(children, key);
  if (node == nullptr) {
    const Vorn::MementoData::Iterator given = memento.findItem(String("direction"));
    // An empty base id names no point: refused as a point whose direction cannot be found.
    const String direction = key.isEmpty() ? String() : given != memento.getEnd() ? given->value : getDirection(key);
    if (direction.isEmpty()) {
      Log::dev("Impossible to restore object form the given memento, impossible to determine the direction");
      Vorn::Memento::dev::printData(memento);
      return STATUS_FAILURE;
    }
    node = Vorn::DataPointTranslatorsInternal::create(*this, children, key, ObjectPtr(this), direction);
    // Just the two one-way directions choose a type here; for "in_out", or another text taken from
    // the memento, the node keeps the type it was created with.
    if (direction == "in") {
      node->type = "parameter";
    } else if (direction == "out") {
      node->type = "acquisition source";
    }
  }
  if (objectOut != nullptr) *objectOut = ObjectPtr(node);
  return STATUS_SUCCESS;
}

// The result has three values that callers must keep apart: STATUS_FAILURE for a null end, 1 for a
// slave under the proxy prefix, where ends is left unfilled, and STATUS_SUCCESS when ends is
// complete. Statuses of the property reads are ignored, so a node without the expected keys yields
// empty ids, not a failure.
Status SyncExchangerManagerTranslator::readEnds(const ObjectPtr& masterEnd, const ObjectPtr& slaveEnd,
                                                const Vorn::MementoData& properties, Ends& ends) const {
  if (!masterEnd || !slaveEnd) return STATUS_FAILURE;
  if (slaveEnd.ptrInterface->getName().getObjectPath().beginsWith(kProxyPrefix)) return 1;
  // One map serves the three reads; a key a node does not give reads as empty.
  Vorn::MementoData memento;
  (void)(*masterEnd).get(String("memento"), memento);
  ends.masterId = valueOf(memento, "id");
  const String masterDir = valueOf(memento, "direction");
  // The map must be emptied between reads: a memento getter that inserts without replacing would
  // leave the master's "id" in place, and it would then be taken for the slave's.
  memento.clear();
  (void)(*slaveEnd).get(String("memento"), memento);
  ends.slaveId = valueOf(memento, "id");
  memento.clear();
  (void)(*slaveEnd).get(String("handlerMemento"), memento);
  // The exchanger's id arrives as one text with its items joined by ";", so "a;b" becomes the two
  // items a and b.
  ends.exchangerId.clear();
  (void)valueOf(memento, "id").splitString(';', ends.exchangerId);
  // The test is for contained text, so "in_out" counts as OUTPUT; "in" and a missing direction
  // both give INPUT.
  ends.direction = masterDir.contains("out") ? Vorn::InOrOut::OUTPUT : Vorn::InOrOut::INPUT;
  // The suffixes go straight onto the ids with no separator: id "speed" with masterIdx "[3]"
  // becomes "speed[3]". A property that is absent adds nothing.
  ends.masterId.append(valueOf(properties, "masterIdx"));
  ends.slaveId.append(valueOf(properties, "slaveIdx"));
  return STATUS_SUCCESS;
}

// The manager is checked after the ends are read, so a proxy's node gives success even when there
// is no manager. A status of the manager other than STATUS_FAILURE is passed on unchanged and is
// not logged as an error.
Status SyncExchangerManagerTranslator::connect(ObjectPtr masterEnd, ObjectPtr slaveEnd,
                                               const Vorn::MementoData& properties) {
  Log::dev("connect() called");
  Ends ends;
  const Status read = readEnds(masterEnd, slaveEnd, properties, ends);
  if (read == STATUS_FAILURE) return STATUS_FAILURE;
  if (read != STATUS_SUCCESS) return STATUS_SUCCESS;
  Log::info("Connecting %0 to %1", ends.masterId, ends.slaveId);
  if (manager == nullptr) return STATUS_FAILURE;
  const Status result = manager->registerConnection(ends.masterId, ends.exchangerId, ends.slaveId, ends.direction);
  if (result == STATUS_FAILURE) {
    Log::error("Unable to register the connection (master:%0, slave:%1,SyncExchanger Id:%2)", ends.masterId,
               ends.slaveId, SyncExchangerManager::getUniqueID(ends.exchangerId));
  }
  return result;
}

// The connection is found again by recomputing its ids and direction from the nodes, so the caller
// has to pass the same index properties as it gave to connect.
Status SyncExchangerManagerTranslator::disconnect(ObjectPtr masterEnd, ObjectPtr slaveEnd,
                                                  const Vorn::MementoData& properties) {
  Ends ends;
  const Status read = readEnds(masterEnd, slaveEnd, properties, ends);
  if (read == STATUS_FAILURE) return STATUS_FAILURE;
  if (read != STATUS_SUCCESS) return STATUS_SUCCESS;
  if (manager == nullptr) return STATUS_FAILURE;
  return manager->unregisterConnection(ends.masterId, ends.exchangerId, ends.slaveId, ends.direction);
}

Status SyncExchangerManagerTranslator::createSyncExchanger(const List<String>& id, ObjectPtr* exchangerOut) {
  if (manager == nullptr) return STATUS_FAILURE;
  Vorn::SyncExchanger* const exchanger = manager->createSyncExchanger(id);
  if (exchanger == nullptr) return STATUS_FAILURE;
  Vorn::SyncExchangerTranslator* const translator = exchanger->translator.get();
  if (translator != nullptr) {
    // The manager may return an exchanger it already had, so the same translator can come by more
    // than once; the scan keeps a single link for each.
    bool known = false;
    for (const Link<Vorn::SyncExchangerTranslator>* face = created.getBegin(); face != created.getEnd(); ++face) {
      known = known || face->get() == translator;
    }
    if (!known) created.pushBackItem(Link<Vorn::SyncExchangerTranslator>(translator));
  }
  if (exchangerOut != nullptr) *exchangerOut = ObjectPtr(translator);
  return STATUS_SUCCESS;
}

// Exchanger, configuration and manager are all checked before anything is changed. The order after
// that is fixed: initialise, restore the links between exchanger and translator, then start.
Status SyncExchangerManagerTranslator::initSyncExchanger(ObjectPtr& exchangerIn, const SerializableInstance& config,
                                                         ObjectPtr* exchangerOut) {
  const Object* const held = config.object;
  // The configuration arrives as a general object; getAsObject checks its class, and a result of
  // null is caught by the argument test below.
  const Vorn::SyncExchangerConfig* const conf =
      held != nullptr ? static_cast<const Vorn::SyncExchangerConfig*>(
                            held->getAsObject(Vorn::SyncExchangerConfig::getClassDescriptor()))
                      : nullptr;
  Vorn::SyncExchangerTranslator* const given = localExchangerTranslator(exchangerIn);
  if (given == nullptr || conf == nullptr || manager == nullptr) {
    Log::error("Unable to initialize SyncExchanger (invalid argument)");
    return STATUS_FAILURE;
  }
  // A local variable is needed because initialisation can put another exchanger in it; from here
  // on this variable counts, not given->exchanger.
  Vorn::SyncExchanger* syncExchanger = given->exchanger;
  if (syncExchanger == nullptr || manager->initializeSyncExchanger(syncExchanger, conf) == STATUS_FAILURE) {
    Log::error("Failed to initialize SyncExchanger");
    return STATUS_FAILURE;
  }
  // Tested again because the call above may have changed the pointer.
  if (syncExchanger == nullptr) return STATUS_FAILURE;
  // Initialisation may have put a slave's link in the exchanger's place: its translator (or,
  // for a link made without one, the tool's translator) now stands for it.
  Vorn::SyncExchangerTranslator* translator = syncExchanger->translator.get();
  if (translator == nullptr) {
    translator = given;
    syncExchanger->translator = translator;
  }
  // Set even when the exchanger came with a translator, so that the two point at each other before
  // the start and a later call through this translator reaches the right exchanger.
  translator->exchanger = syncExchanger;
  Log::debug("Starting SyncExchanger...");
  if (manager->startSyncExchanger(*syncExchanger) == STATUS_FAILURE) {
    // Another exchanger holds its key: this one, owned by nobody else, goes with its translator.
    Log::error("Failed to start SyncExchanger");
    // The translator goes too, so this path must not use it again, and exchangerOut is left
    // unwritten.
    manager->refuseSyncExchanger(syncExchanger);
    return STATUS_FAILURE;
  }
  if (exchangerOut != nullptr) *exchangerOut = ObjectPtr(translator);
  return STATUS_SUCCESS;
}

// Applies the same rule as readEnds, so the two have to change together. The master's direction
// alone decides; "in_out" gives OUTPUT.
Status SyncExchangerManagerTranslator::findConnectionDirection(const String& masterDir, const String&,
                                                               Vorn::InOrOut::Type& direction) {
  direction = masterDir.contains("out") ? Vorn::InOrOut::OUTPUT : Vorn::InOrOut::INPUT;
  return STATUS_SUCCESS;
}
