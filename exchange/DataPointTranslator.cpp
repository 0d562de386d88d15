#include "exchange/DataPointTranslator.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"

namespace Vorn {

namespace {

// A shadow field: computed by its getter on each read, never stored, never written.
void addMementoField(Descriptor& descriptor, const char* name, Status (DataPointTranslator::*getter)(MementoData&)) {
  Field* const field = descriptor.addFieldOfType(name, DescriptorHelper<MementoData>::getDescriptor(), 0);
  field->shadow = 1;
  field->setCustomGetter(getter);
}

}  // namespace

const Descriptor* DataPointTranslator::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* DataPointTranslator::getClassDescriptor() {
  return ClassDescriptor<DataPointTranslator>::get("Vorn::DataPointTranslator", &Object::getClassDescriptor,
                                                   [](Descriptor& d) {
                                                     addMementoField(d, "memento", &DataPointTranslator::getMemento);
                                                     addMementoField(d, "handlerMemento",
                                                                     &DataPointTranslator::getHandlerMemento);
                                                   });
}

// Registered during static initialisation, so that tools find the class by name.
const bool DataPointTranslator::registrator = DataPointTranslator::getClassDescriptor() != nullptr;

Status DataPointTranslator::getMemento(MementoData& memento) {
  memento.insertItem(String("type"), type);
  memento.insertItem(String("path"), id);
  memento.insertItem(String("id"), id);
  memento.insertItem(String("direction"), direction);
  return STATUS_SUCCESS;
}

Status DataPointTranslator::getHandlerMemento(MementoData& memento) {
  if (!handler) return STATUS_FAILURE;
  return (*handler).get(String("memento"), memento);
}

namespace DataPointTranslatorsInternal {

DataPointTranslator* find(const DataPointTranslators& nodes, const String& key) {
  const Integer found = nodes.data.indexOf(key);
  return found >= 0 ? nodes.data.list[found].value.get() : nullptr;
}

DataPointTranslator* create(const Object& owner, DataPointTranslators& nodes, const String& key,
                            const ObjectPtr& handler, const String& direction) {
  DataPointTranslator* const node = owner.createChildObject<DataPointTranslator>(Name(key), key, handler, direction);
  nodes.insertItem(key, Link<DataPointTranslator>(node));
  return node;
}

namespace {

void deleteNode(DataPointTranslator* node) {
  if (Objects* const root = node->getRoot()) {
    root->deleteObject(node);
  } else {
    delete node;
  }
}

bool names(const DataPointTranslators& nodes, const DataPointTranslator* node) {
  for (DataPointTranslators::Accessor entry = nodes.getBegin(); entry != nodes.getEnd(); ++entry) {
    if (entry->value.get() == node) return true;
  }
  return false;
}

}  // namespace

void deleteAll(DataPointTranslators& nodes, const Object& owner) {
  for (DataPointTranslators::Iterator entry = nodes.getBegin(); entry != nodes.getEnd(); ++entry) {
    DataPointTranslator* const node = entry->value.get();
    entry->value.detach();
    if (node != nullptr && node->getParent() == &owner) deleteNode(node);
  }
  nodes = DataPointTranslators();
}

void assign(DataPointTranslators& nodes, const DataPointTranslators& source, const Object& owner) {
  if (&nodes == &source) return;
  List<DataPointTranslator*> own;
  for (DataPointTranslators::Iterator entry = nodes.getBegin(); entry != nodes.getEnd(); ++entry) {
    DataPointTranslator* const node = entry->value.get();
    if (node != nullptr && node->getParent() == &owner) own.pushBackItem(node);
  }
  nodes = source;
  // A node of its own that the translator no longer names would be left with no owner.
  for (DataPointTranslator** node = own.getBegin(); node != own.getEnd(); ++node) {
    if (!names(nodes, *node)) deleteNode(*node);
  }
}

String directionOf(bool input, bool output) {
  if (input && output) return String("in_out");
  if (input) return String("in");
  if (output) return String("out");
  return String();
}

}  // namespace DataPointTranslatorsInternal

}  // namespace Vorn
