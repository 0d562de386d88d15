/*
 * Walks a reflected instance through its descriptors and hands an encoder a sequence of headers,
 * values and footers. The save overloads end in the one that takes an encoder; it sets up one
 * save's state, runs saveInstance, closes and deletes the encoder, then drops that state.
 * saveInstance branches on the top type; saveFields and saveList call each other for nested
 * content. Links go through saveLinkedObject, which writes the target in place or writes its name
 * and may queue it for writeExportList. Converted texts share two buffers, so each must reach the
 * encoder before the next conversion.
 */
#include "framework/serialization/Serializer.h"

#include <cstdint>
#include <cstring>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"
#include "framework/objects/Context.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/serialization/Encoder.h"
#include "framework/serialization/HtmlEncoder.h"
#include "framework/serialization/TinyBinary.h"
#include "framework/serialization/mat/MatFileEncoder.h"
#include "framework/serialization/JsonEncoder.h"
#include "framework/serialization/XmlEncoder.h"
#include "platform/base/Stream.h"

namespace SerializationInternal {

const char* const kUnconvertible = "*****************";

const String& typeName(const Descriptor* type) {
  static const String none;
  return type != nullptr ? type->getClassName() : none;
}

bool isObjectType(const Descriptor* type) {
  return type != nullptr && !type->isEnum() && type->isADescriptor(Object::getClassDescriptor());
}

}  // namespace SerializationInternal

using SerializationInternal::isObjectType;
using SerializationInternal::typeName;

namespace {

// The export ring's first size; it doubles when a save queues more.
constexpr Integer kExportSlots = 1024;

const Descriptor* stringDescriptor() { return DescriptorHelper<String>::getDescriptor(); }
const Descriptor* nameDescriptor() { return DescriptorHelper<Name>::getDescriptor(); }


// The target a link holds (through its cache: a placeholder reads as none).
Object* linkTarget(const Instance& link) {
  if (link.instance == nullptr) return nullptr;
  return static_cast<const LinkBase*>(link.instance)->data;
}

Instance referencedItem(const Descriptor* holderType, void* holder) {
  return static_cast<const ReferencedItemBaseDescriptor*>(holderType)->getReferencedItem(holder);
}

}  // namespace

// ---- construction and options ----

Serializer::Serializer()
    : format(Format::JSON),
      linkedObjectsExport(LinkedObjects::EXPORT_LIST),
      indentation(Indentation::FULL),
      newLine(NewLine::WINDOWS),
      formatHeader(FormatHeader::NONE),
      context(nullptr),
      mKinds() {}

Serializer::~Serializer() = default;

void Serializer::setFormat(Format::Type type) {
  if (type == Format::JSON && JsonFileFormat::hasThreadEncoderVersion() &&
      JsonFileFormat::getThreadEncoderVersionToUse() <= JsonFileFormat::V0) {
    type = Format::JSON_NOVERSION;
  }
  format = type;
  // Direct assignments, because setIndentation and setNewLine ignore calls once the format is
  // MATLAB. A later switch to JSON keeps these values, so links are still exported inline until
  // setLinkedObjects is called.
  if (type == Format::MATLAB) {
    linkedObjectsExport = LinkedObjects::EXPORT_INLINE;
    indentation = Indentation::FULL;
    newLine = NewLine::WINDOWS;
  } else if (type == Format::HTML) {
    newLine = NewLine::LINUX;
    linkedObjectsExport = LinkedObjects::DONT_EXPORT;
    indentation = Indentation::FULL;
  }
}

Serializer::Format::Type Serializer::getFormat(const String& name) {
  if (name == "json") return Format::JSON;
  if (name == "json_noversion") return Format::JSON_NOVERSION;
  if (name == "text") return Format::TEXT;
  if (name == "html") return Format::HTML;
  // Names such as "xml" and "mat" end here too, so setFormat by name cannot choose XML, MATLAB or
  // TINY_BINARY; those need the enum value.
  return Format::TEXT;
}

void Serializer::setIndentation(Indentation::Type type) {
  if (format != Format::MATLAB) indentation = type;
}

void Serializer::setNewLine(NewLine::Type type) {
  if (format != Format::MATLAB) newLine = type;
}

void Serializer::setFormatHeader(FormatHeader::Type type) {
  // The format must be set first: for another format the call has no effect. A header set earlier
  // survives setFormat, but saveInstance makes a tag only for the JSON formats and XML.
  if (format == Format::JSON || format == Format::JSON_NOVERSION || format == Format::XML) formatHeader = type;
}

void Serializer::addDontExportObject(const Object* object) {
  if (object != nullptr) exclude.insertItem(object);
}

// ---- encoders ----

Encoder* Serializer::makeEncoder(Format::Type type, StreamProvider* stream, Indentation::Type indentationType,
                                 NewLine::Type newLineType) {
  switch (type) {
    case Format::TEXT:
      return new TextEncoder(stream, indentationType, newLineType);
    case Format::JSON:
      return new JsonEncoder(stream, indentationType, newLineType, true);
    case Format::JSON_NOVERSION:
      return new JsonEncoder(stream, indentationType, newLineType, false);
    case Format::TINY_BINARY:
      return new TinyBinaryEncoder(stream, indentationType, newLineType);
    case Format::XML:
      return new XmlEncoder(stream, indentationType, newLineType);
    case Format::HTML:
      return new HtmlEncoder(stream, indentationType, newLineType);
    default:
      // MATLAB ends here, since its encoder needs a path; save then sees the null encoder and
      // returns failure.
      return nullptr;
  }
}

Encoder* Serializer::makeEncoder(const String& name, StreamProvider* stream, Indentation::Type indentationType,
                                 NewLine::Type newLineType) {
  return makeEncoder(getFormat(name), stream, indentationType, newLineType);
}

Encoder* Serializer::makeEncoder(Format::Type type, const Path& path, Indentation::Type indentationType,
                                 NewLine::Type newLineType) {
  return type == Format::MATLAB ? new MatFileEncoder(path, indentationType, newLineType) : nullptr;
}

Encoder* Serializer::makeEncoder(const String& name, const Path& path, Indentation::Type indentationType,
                                 NewLine::Type newLineType) {
  const Format::Type type = name == "mat" ? Format::MATLAB : getFormat(name);
  return makeEncoder(type, path, indentationType, newLineType);
}

// ---- saving ----

Status Serializer::save(const Instance& instance, Encoder* encoder, Context* saveContext) {
  if (encoder == nullptr) return STATUS_FAILURE;
  context = saveContext;
  for (KindEntry& entry : mKinds) entry = KindEntry{nullptr, 0};
  (void)linkedObjects.setCapacity(0);
  (void)linkedObjects.setCapacity(kExportSlots);
  // Excluded objects start out as already written, which keeps them from being exported inline or
  // from the list, while links to them still get their names. Exclusion does not stop the object
  // passed to save itself.
  exportedObjects = exclude;
  saveInstance(instance, encoder);
  // The output's status is known once everything buffered has been handed over.
  const Status written = encoder->close();
  delete encoder;
  // Targets may still be queued here: they are queued in every export mode, but only EXPORT_LIST
  // drains the ring.
  linkedObjects.clear();
  (void)linkedObjects.setCapacity(0);
  exportedObjects.data.setEmpty();
  context = nullptr;
  return written == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status Serializer::save(const Instance& instance, StreamProvider* stream, Context* saveContext) {
  return save(instance, makeEncoder(format, stream, indentation, newLine), saveContext);
}

Status Serializer::saveIntoStream(Object* object, StreamProvider* stream, Context* saveContext) {
  return save(Instance(object, object->getDescriptor()), stream, saveContext);
}

Status Serializer::save(const Instance& instance, const Path& path, Context* saveContext) {
  if (format == Format::MATLAB) return save(instance, makeEncoder(format, path, indentation, newLine), saveContext);
  FileStream file;
  if (file.open(path, FileStream::WRITE) != STATUS_SUCCESS) return STATUS_FAILURE;
  const Status status = save(instance, &file, saveContext);
  // save has closed and deleted the encoder by now, so the flush covers its last bytes; success
  // needs both the encoder's and the file's status. The file was opened for writing before the
  // walk, so a failure does not bring back its earlier contents.
  const Status flushed = file.flush();
  file.close();
  return status == STATUS_SUCCESS && flushed == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status Serializer::saveIntoFile(Object* object, const Path& path, Context* saveContext) {
  return save(Instance(object, object->getDescriptor()), path, saveContext);
}

Status Serializer::save(const String* text, StreamProvider* stream, Context* saveContext) {
  return save(Instance(text, stringDescriptor()), stream, saveContext);
}

Status Serializer::save(const List<String>* texts, StreamProvider* stream, Context* saveContext) {
  return save(Instance(texts, DescriptorHelper<List<String>>::getDescriptor()), stream, saveContext);
}

// ---- predicates ----

bool Serializer::isCanSave(const Field* field) const {
  if (field->shadow) return false;
  if (context != nullptr) return !field->transient;
  return !field->confidential;
}

bool Serializer::isCanSave(const Object* object) const { return !(context != nullptr && object->transient); }

bool Serializer::isCanSaveListItem(const Instance& item) const {
  if (context == nullptr) return true;
  // The item is judged by its serializable candidate: one that is no link is kept, while a link
  // with no target or a transient target is left out. With a context a written list can thus be
  // shorter than the list in memory.
  Instance candidate;
  item.descriptor->getSerializableCandidate(item, candidate);
  if (candidate.descriptor == nullptr || !candidate.descriptor->isLink()) return true;
  const Object* target = linkTarget(item);
  return target != nullptr && !target->transient;
}

// ---- kinds of types ----

U8 Serializer::kindOf(const Descriptor* type) {
  // A direct-mapped cache: the address without its low 4 bits, modulo 64, picks the slot, and a
  // collision replaces the entry. Types at 0x1000 and 0x1400 both get slot 0 (256 % 64 and 320 %
  // 64), so each evicts the other and is worked out again. The type must not be null, which would
  // match an empty slot.
  KindEntry& entry = mKinds[(reinterpret_cast<std::uintptr_t>(type) >> 4) % kKindSlots];
  if (entry.type == type) return entry.kind;
  U8 kind = 0;
  if (type->isEnum()) {
    kind |= ENUMERATION;
  } else if (type->getHaveFields()) {
    kind |= STRUCTURE;
  }
  if (type->isLink()) kind |= LINK;
  if (type->isPolymorphicItem()) kind |= POLYMORPHIC;
  if (type->isArray()) kind |= ARRAY;
  if (type->isADescriptor(nameDescriptor())) kind |= NAME;
  const String& name = type->getClassName();
  // The length test makes the match exact: a longer name starting with the same four letters is
  // not skipped.
  if (name.getCount() == 4 && std::memcmp(name.get(), "Tool", 4) == 0) kind |= SKIPPED;
  entry.type = type;
  entry.kind = kind;
  return kind;
}

// ---- values ----

const String& Serializer::valueText(const Instance& value) {
  if (value.descriptor == nullptr || value.descriptor->get(value, Instance(&mText, stringDescriptor())) != STATUS_SUCCESS) {
    mText = SerializationInternal::kUnconvertible;
  }
  // The reference points at mText, which the next valueText or fieldText call may overwrite.
  return mText;
}

const String& Serializer::fieldText(const Field& field, const Instance& owner) {
  const Descriptor* type = field.getType();
  if ((kindOf(type) & NAME) != 0) {
    // Only a field without a getter can be read straight from memory, and only without a context
    // can the name go out unchanged; otherwise the value is fetched into a local Name and, with a
    // context, made relative.
    if (field.getGetCallback() == nullptr && context == nullptr) {
      // The member is a Name: its text as it stands.
      return static_cast<const Name*>(field.getInstance(owner.instance))->toString();
    }
    Name name;
    if (field.getInstance(owner, Instance(&name, nameDescriptor())) != STATUS_SUCCESS) {
      mText = SerializationInternal::kUnconvertible;
    } else if (context != nullptr) {
      mText = context->getRelativeName(name).toString();
    } else {
      mText = name.toString();
    }
    return mText;
  }
  if (field.getInstance(owner, Instance(&mText, stringDescriptor())) != STATUS_SUCCESS) {
    mText = SerializationInternal::kUnconvertible;
  }
  return mText;
}

// ---- the walk ----

void Serializer::saveInstance(const Instance& instance, Encoder* encoder) {
  String tag;
  if (formatHeader == FormatHeader::INLINE) {
    if (format == Format::JSON || format == Format::JSON_NOVERSION) tag = "json:";
    if (format == Format::XML) tag = "xml:";
  }
  // A refused start ends the walk without an end of document; save still closes the encoder and
  // takes its result from that.
  if (!encoder->writeStartDocument(instance, tag)) return;
  const Descriptor* type = instance.descriptor;
  const String& name = typeName(type);
  // An enumeration's descriptor has fields (its class's), but its value is one number.
  if (type != nullptr && type->getHaveFields() && !type->isEnum()) {
    if (isObjectType(type) && instance.instance != nullptr) {
      const Object* object = static_cast<const Object*>(instance.instance);
      if (!isCanSave(object)) {
        // Nothing of a transient object is written through a context; the document is still
        // ended, so that it stays readable.
        encoder->writeEndDocument();
        return;
      }
      // Recorded before its fields are walked, so that links back to the top object are written as
      // names and do not export it a second time.
      exportedObjects.insertItem(object);
    }
    saveTopWithFields(encoder, instance);
  } else if (type != nullptr && type->isLink()) {
    // A link at the top writes only its target's name: false for exportTargets means the target is
    // neither inlined nor queued.
    saveLinkedObject(encoder, name, instance, false, false);
  } else if (type != nullptr && type->isPolymorphicItem()) {
    savePolymorphicItem(encoder, name, instance, false);
  } else if (type != nullptr && type->isArray()) {
    encoder->writeObjectHeader(name, type, true, false);
    saveList(encoder, instance, false);
    encoder->writeObjectFooter(name, type, true, false);
  } else {
    encoder->writeFieldValue(name, valueText(instance), type, false);
  }
  if (linkedObjectsExport == LinkedObjects::EXPORT_LIST) writeExportList(encoder);
  encoder->writeEndDocument();
}

void Serializer::writeExportList(Encoder* encoder) {
  const Descriptor* wrapper = Descriptor::getClassDescriptor();
  Instance entry;
  // Writing an entry can queue more, so the loop runs until nothing new is reached. The same
  // target may be queued many times, and the check after popping writes it once: if B and C both
  // link to D through expendable fields, D is queued twice and the second entry is skipped.
  while (linkedObjects.popItem(entry)) {
    const Object* key = isObjectType(entry.descriptor) ? static_cast<const Object*>(entry.instance) : nullptr;
    if (exportedObjects.findIndexOf(key) >= 0) continue;
    const String& name = typeName(entry.descriptor);
    encoder->writeObjectHeader(name, wrapper, false, false);
    saveFields(encoder, entry);
    encoder->writeObjectFooter(name, wrapper, false, false);
    exportedObjects.insertItem(key);
  }
}

void Serializer::saveTopWithFields(Encoder* encoder, const Instance& instance) {
  const Descriptor* wrapper = Descriptor::getClassDescriptor();
  const String& name = typeName(instance.descriptor);
  encoder->writeObjectHeader(name, wrapper, false, false);
  saveFields(encoder, instance);
  encoder->writeObjectFooter(name, wrapper, false, false);
}

namespace {

// A field of a superclass that a field of the same name in a more derived class hides: a text
// holds one value per name, and a reader fills the field the name finds, the derived one.
// Written as well, the hidden field's value would be read into the derived field.
bool isHidden(const Descriptor* type, const Descriptor::Accessor& field) {
  // field.item is the class that declares the field. If Base and Derived both declare size, a walk
  // of Derived keeps its own, since item equals type; for Base's, getField finds Derived's field
  // instead, and the two differ, so it is hidden.
  return field.item != type && type->getField(field->getName()) != *field;
}

}  // namespace

void Serializer::saveFields(Encoder* encoder, const Instance& instance) {
  const Descriptor* type = instance.descriptor;
  if (type == nullptr) return;
  // Pass 1: the plain values (enumerations among them).
  constexpr U8 kStructured = STRUCTURE | LINK | POLYMORPHIC | ARRAY;
  for (Descriptor::Accessor field = type->getBegin(); field != type->getEnd(); ++field) {
    if (!isCanSave(*field) || isHidden(type, field)) continue;
    const Descriptor* fieldType = field->getType();
    if (fieldType == nullptr) continue;
    const U8 kind = kindOf(fieldType);
    if ((kind & SKIPPED) != 0) continue;
    // This test and the one in pass 2 are complements, so a field that is not filtered or skipped
    // is written in exactly one pass. Enumerations belong to this pass whatever other bits they
    // have.
    if ((kind & kStructured) != 0 && (kind & ENUMERATION) == 0) continue;
    encoder->writeFieldValue(field->getName(), fieldText(**field, instance), fieldType, false);
  }
  // Pass 2: the structured members, read in place.
  for (Descriptor::Accessor field = type->getBegin(); field != type->getEnd(); ++field) {
    if (!isCanSave(*field) || isHidden(type, field)) continue;
    const Descriptor* fieldType = field->getType();
    if (fieldType == nullptr) continue;
    const U8 kind = kindOf(fieldType);
    if ((kind & (ENUMERATION | SKIPPED)) != 0 || (kind & kStructured) == 0) continue;
    const Instance value = field->getMemberInstance(instance);
    const String& name = field->getName();
    // Kind bits can combine, and the first match wins in the order structure, link, polymorphic,
    // list; saveList and saveInstance test in the same order.
    if ((kind & STRUCTURE) != 0) {
      encoder->writeObjectHeader(name, fieldType, false, false);
      saveFields(encoder, value);
      encoder->writeObjectFooter(name, fieldType, false, false);
    } else if ((kind & LINK) != 0) {
      saveLinkedObject(encoder, name, value, false, field->expendable != 0);
    } else if ((kind & POLYMORPHIC) != 0) {
      savePolymorphicItem(encoder, name, value, false);
    } else {
      encoder->writeObjectHeader(name, fieldType, true, false);
      // A list field's expendable flag applies to the links in the list, not to the list itself.
      saveList(encoder, value, field->expendable != 0);
      encoder->writeObjectFooter(name, fieldType, true, false);
    }
  }
}

void Serializer::saveList(Encoder* encoder, const Instance& list, bool exportTargets) {
  const Descriptor* listType = list.descriptor;
  const Descriptor* itemType = static_cast<const ListBasedDescriptor*>(listType)->child;
  StoredEnumerator<Instance> enumerator;
  listType->getEnumerable(enumerator, list);
  static const String kItem("item");
  Instance item;
  while (enumerator.getNext(item)) {
    if (context != nullptr && !isCanSaveListItem(item)) continue;
    const Descriptor* type = item.descriptor != nullptr ? item.descriptor : itemType;
    if (type == nullptr) continue;
    const U8 kind = kindOf(type);
    if ((kind & STRUCTURE) != 0) {
      encoder->writeObjectHeader(kItem, type, false, true);
      saveFields(encoder, item);
      encoder->writeObjectFooter(kItem, type, false, true);
    } else if ((kind & LINK) != 0) {
      saveLinkedObject(encoder, kItem, item, true, exportTargets);
    } else if ((kind & POLYMORPHIC) != 0) {
      // Polymorphic items take the list type's name where other items are called item.
      savePolymorphicItem(encoder, typeName(listType), item, true);
    } else if ((kind & ARRAY) != 0) {
      encoder->writeObjectHeader(kItem, type, true, true);
      // Links inside a nested list are written by name only; the outer field's flag does not reach
      // them.
      saveList(encoder, item, false);
      encoder->writeObjectFooter(kItem, type, true, true);
    } else {
      encoder->writeFieldValue(kItem, valueText(item), type, true);
    }
  }
}

void Serializer::saveLinkedObject(Encoder* encoder, const String& name, const Instance& link, bool listItem,
                                  bool exportTargets) {
  const Object* target = linkTarget(link);
  if (target != nullptr) {
    // A list leaves out such a link; as a field it goes on to the reference below and is written
    // with an empty text, so that the field name still appears.
    if (context != nullptr && target->transient && listItem) return;
    // Inline export needs all of these: an expendable field, the inline mode, and a persistent
    // target that passes the filter and is not yet in exportedObjects. Failing one, the link falls
    // back to its name.
    if (exportTargets && linkedObjectsExport == LinkedObjects::EXPORT_INLINE && !target->notPersistent &&
        isCanSave(target) && exportedObjects.findIndexOf(target) < 0) {
      // The target's own class is used, not the link's declared type, so that fields of a derived
      // class are written too.
      const Descriptor* type = target->getDescriptor();
      encoder->writeLinkedObjectHeader(name, type, listItem);
      saveFields(encoder, Instance(target, type));
      encoder->writeLinkedObjectFooter(name, type, listItem);
      exportedObjects.insertItem(target);
      return;
    }
  }
  // The overload below may return without touching the text, so the previous link's name has to go
  // first.
  mReference.clear();
  saveLinkedObject(encoder, link, mReference, exportTargets, target == nullptr || target->notPersistent);
  encoder->writeFieldValue(name, mReference, link.descriptor, listItem);
}

void Serializer::saveLinkedObject(Encoder*, const Instance& link, String& reference, bool exportTargets,
                                  bool notPersistent) {
  const Object* target = linkTarget(link);
  if (target == nullptr) {
    reference.clear();
    return;
  }
  if (context != nullptr && target->transient) return;
  reference = context != nullptr ? context->getRelativeName(target->name).toString() : target->name.toString();
  if (exportTargets && !notPersistent) queueExport(Instance(target, target->getDescriptor()));
}

void Serializer::queueExport(const Instance& target) {
  if (linkedObjects.getCapacity() == 0) return;  // outside a save
  // A ring that is full at a capacity of 1024 asks for (1024 + 1) * 2 = 2050.
  if (linkedObjects.isFull()) {
    // Grow rather than drop: a dropped entry is an object missing from the file.
    if (linkedObjects.setCapacity((linkedObjects.getCapacity() + 1) * 2) != STATUS_SUCCESS) return;
  }
  linkedObjects.pushItem(target);
}

void Serializer::savePolymorphicItem(Encoder* encoder, const String& name, const Instance& instance, bool listItem) {
  // The fields come from the item's own descriptor, not the holder's. Unlike link targets, items
  // are not looked up in exportedObjects, so an item is written each time its holder is reached.
  // An empty holder becomes an empty value under the holder's type.
  const Instance item = referencedItem(instance.descriptor, instance.instance);
  if (item.instance != nullptr) {
    encoder->writeLinkedObjectHeader(name, item.descriptor, listItem);
    saveFields(encoder, item);
    encoder->writeLinkedObjectFooter(name, item.descriptor, listItem);
    return;
  }
  static const String kEmpty;
  encoder->writeFieldValue(name, kEmpty, instance.descriptor, listItem);
}
