/*
 * Shows one exchanger to tools: its identity as a memento, and a node for each data point they ask
 * for. restoreObject looks among the existing children first and makes a node just when it has a
 * direction, taken from the request or else from the exchanger. Exchanger and translator point at
 * each other, so destruction has to undo the exchanger's side as well.
 */
#include "exchange/SyncExchangerTranslator.h"

#include "exchange/SyncExchangerManager.h"
#include "exchange/datapoints/DataPointInfo.h"
#include "exchange/exchangers/SyncExchanger.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "infrastructure/CollectionTypes.h"

namespace Vorn {

SyncExchangerTranslator::~SyncExchangerTranslator() {
  DataPointTranslatorsInternal::deleteAll(children, *this);
  // The link is compared first because a copy points at the same exchanger without being its
  // translator; destroying the copy must leave the exchanger's link alone.
  if (exchanger != nullptr && exchanger->translator.get() == this) exchanger->translator.detach();
}

const Descriptor* SyncExchangerTranslator::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* SyncExchangerTranslator::getClassDescriptor() {
  return ClassDescriptor<SyncExchangerTranslator>::get(
      "Vorn::SyncExchangerTranslator", &Object::getClassDescriptor, [](Descriptor& d) {
        Field* const memento = d.addFieldOfType("memento", DescriptorHelper<MementoData>::getDescriptor(), 0);
        memento->shadow = 1;
        memento->setCustomGetter(&SyncExchangerTranslator::getMemento);
        MethodBuilder builder;
        builder.create(&SyncExchangerTranslator::restoreObject);
        d.addMethod("restoreObject", builder);
      });
}

// Registered during static initialisation, so that tools find the class by name.
const bool SyncExchangerTranslator::registrator = SyncExchangerTranslator::getClassDescriptor() != nullptr;

Status SyncExchangerTranslator::getMemento(MementoData& memento) {
  if (exchanger == nullptr) return STATUS_FAILURE;
  // For an id with the items a and b, "id" is "a;b", "driverType" is "a" and "driverName" is "b".
  const ExchangerId& items = exchanger->id;
  memento.insertItem(String("path"), getName().getObjectPath());
  memento.insertItem(String("id"), SyncExchangerManager::getUniqueID(items));
  // A clock's id has one item and an empty id none: what the id does not hold is left out.
  if (items.getCount() > 0) memento.insertItem(String("driverType"), items[0]);
  if (items.getCount() > 1) memento.insertItem(String("driverName"), items[1]);
  memento.insertItem(String("type"), String("driver"));
  return STATUS_SUCCESS;
}

Status SyncExchangerTranslator::restoreObject(MementoData& memento, ObjectPtr* result) {
  if (result == nullptr) return STATUS_FAILURE;
  *result = ObjectPtr();
  MementoData::Iterator text = memento.findItem(String("id"));
  if (text == memento.getEnd()) text = memento.findItem(String("path"));
  const DataPointInfo info(text != memento.getEnd() ? text->value : String());
  const String& key = info.mBaseId;
  // Refused before the lookup, so that no node is ever keyed by an empty id.
  if (key.isEmpty()) return STATUS_FAILURE;

  DataPointTranslator* node = DataPointTranslatorsInternal::find(children, key);
  if (node == nullptr) {
    const MementoData::Iterator given = memento.findItem(String("direction"));
    // The exchanger is asked just when the memento has no "direction" key; a key present with an
    // empty value is not replaced and ends in failure.
    const String direction = given != memento.getEnd() ? given->value : getDirection(key);
    if (direction.isEmpty()) return STATUS_FAILURE;
    node = DataPointTranslatorsInternal::create(*this, children, key, ObjectRef(*this), direction);
  }
  *result = ObjectPtr(node);
  return STATUS_SUCCESS;
}

// Each direction is asked for separately, since an exchanger may offer the same id both ways.
String SyncExchangerTranslator::getDirection(const String& id) {
  if (exchanger == nullptr) return String();
  const bool input = exchanger->getDataPoint(id, InOrOut::INPUT).hasData();
  const bool output = exchanger->getDataPoint(id, InOrOut::OUTPUT).hasData();
  return DataPointTranslatorsInternal::directionOf(input, output);
}

}  // namespace Vorn
