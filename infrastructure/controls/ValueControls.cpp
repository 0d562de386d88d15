/*
 * Connects controls to fields of other objects through reflection, beside a few controls that only
 * hold their own state. A write to a described "value" goes to the class's setValue; in the bound
 * controls this pushes the value into the target field and then runs the update cycle. In the
 * other direction, the read methods fetch the field into value without passing through setValue,
 * so a refresh never writes back. The text and check controls store a value before pushing it,
 * whereas ObjectValueControl stores it only after the object has accepted it.
 */
#include "infrastructure/controls/ValueControls.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/FieldInstance.h"
#include "framework/reflection/Instance.h"
#include "framework/reflection/ValueText.h"
#include "infrastructure/CollectionTypes.h"
#include "platform/base/Log.h"

namespace {

// The bound field of object read into value (a String or a bool, converted from the field's
// own type); a failed read leaves value as it is.
template <class T>
Status readBound(const Link<Object>& object, const String& target, T& value) {
  const Object* item = object.get();
  if (item == nullptr) return STATUS_FAILURE;
  // The Instance wraps the address of value together with its type, so the field's content is
  // converted straight into the caller's variable.
  return item->getFieldInstance(target, Instance(&value, DescriptorHelper<T>::getDescriptor()));
}

// value written into the bound field of object, taken for writing (itself, or its editable
// version); -1 when it can be neither written nor edited, or the field refuses the value.
template <class T>
Status writeBound(const Link<Object>& object, const String& target, const T& value) {
  // The link is tested first, so edit() is never called on an empty one. The write must go to the
  // object that edit() returns, which need not be the one linked so far.
  Object* item = object.get() != nullptr ? object.edit() : nullptr;
  if (item == nullptr) return STATUS_FAILURE;
  const Status status = item->setFieldInstance(target, Instance(&value, DescriptorHelper<T>::getDescriptor()));
  // Any status other than STATUS_FAILURE counts as success, so callers have only two results to
  // handle.
  return status == STATUS_FAILURE ? STATUS_FAILURE : STATUS_SUCCESS;
}

// The stored value pushed into the bound field, then the update; the two reports of both
// bound controls.
template <class C>
Status pushBound(C& control, const char* source, const char* function) {
  // Expects the control to hold the new value already and leaves it there on failure. The update
  // runs only after a successful write; if the update fails, the call returns failure although the
  // field has changed.
  if (writeBound(control.object, control.target, control.value) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "item->setFieldValue(target, value)", function, source, __LINE__);
  }
  if (control.update() == STATUS_FAILURE) return Log::report(STATUS_FAILURE, "update()", function, source, __LINE__);
  return STATUS_SUCCESS;
}

}  // namespace

// ---- TextControl ----

const bool TextControl::registrator = TextControl::getClassDescriptor() != nullptr;

const Descriptor* TextControl::getDescriptor() const { return getClassDescriptor(); }

// Runs once target and object have been loaded; value is transient and so has to be fetched from
// the field again.
void TextControl::onDeserialized() { readObjectValue(); }

Status TextControl::setValue(const String& text) {
  // The text may come from a remote tool: one that is no whole value of the bound field is
  // refused before anything changes (the field's conversion would keep its value and succeed).
  if (const Object* item = object.get()) {
    // The const_cast only satisfies the constructor: this instance is used to find the field and
    // its type, and nothing is written through it.
    FieldInstance bound(const_cast<Object*>(item));
    // When target leads to no field this check is passed over, and the write in pushBound decides
    // the outcome.
    if (bound.moveToField(target) && !ValueText::isWhole(bound.getInstance().descriptor, text)) {
      Log::error("TextControl %0: \"%1\" is not a value of %2", target, text,
                 bound.getInstance().descriptor != nullptr ? bound.getInstance().descriptor->getClassName() : String());
      return STATUS_FAILURE;
    }
  }
  // Stored before the link is tested, so a control without an object still keeps its text.
  value = text;
  if (object.get() == nullptr) return STATUS_SUCCESS;
  return pushBound(*this, "Common/Infrastructure/TextControl", __PRETTY_FUNCTION__);
}

// Both halves of the binding must be set before the read, which uses them together. With a null
// item the read returns at once and value keeps its earlier text.
void TextControl::setTargetObject(const Object* item, const String& field) {
  object = item;
  target = field;
  readObjectValue();
}

void TextControl::readObjectValue() {
  if (object.get() == nullptr) return;
  // A failed read leaves its output alone, so without this the text of the previous target would
  // still be shown.
  value.clear();
  (void)readBound(object, target, value);
  (void)update();
}

const Descriptor* TextControl::getClassDescriptor() {
  return ClassDescriptor<TextControl>::get("TextControl", &Control::getClassDescriptor, [](Descriptor& d) {
    if (Field* field = d.addField("value", VORN_FIELD_PLACE(TextControl, value))) {
      field->transient = 1;
      // Sends reflective writes through setValue, so they are checked and reach the bound field; a
      // plain field write would change only the member.
      field->setCustomSetter<String, TextControl>(&TextControl::setValue);
    }
    // Neither target nor object has a setter here, so describing them adds no refresh of value
    // when one of them is written.
    d.addField("target", VORN_FIELD_PLACE(TextControl, target));
    d.addField("object", VORN_FIELD_PLACE(TextControl, object));
  });
}

// ---- HiddenTextControl ----

const bool HiddenTextControl::registrator = HiddenTextControl::getClassDescriptor() != nullptr;

const Descriptor* HiddenTextControl::getDescriptor() const { return getClassDescriptor(); }

Status HiddenTextControl::setValue(const String& text) {
  hiddenValue = text;
  return STATUS_SUCCESS;
}

const Descriptor* HiddenTextControl::getClassDescriptor() {
  return ClassDescriptor<HiddenTextControl>::get("HiddenTextControl", &Control::getClassDescriptor, [](Descriptor& d) {
    // The place given is that of value, while the setter fills hiddenValue. Giving the place of
    // hiddenValue instead would hand the written text back on a read.
    if (Field* field = d.addField("value", VORN_FIELD_PLACE(HiddenTextControl, value))) {
      field->transient = 1;
      field->setCustomSetter<String, HiddenTextControl>(&HiddenTextControl::setValue);
    }
  });
}

// ---- LabelControl ----

const bool LabelControl::registrator = LabelControl::getClassDescriptor() != nullptr;

const Descriptor* LabelControl::getDescriptor() const { return getClassDescriptor(); }

// text is not declared in this class but inherited, and it is not described here; each load
// therefore sets it again from initialText, replacing whatever it held.
void LabelControl::onDeserialized() { text = initialText; }

const Descriptor* LabelControl::getClassDescriptor() {
  return ClassDescriptor<LabelControl>::get("LabelControl", &Control::getClassDescriptor, [](Descriptor& d) {
    d.addField("initialText", VORN_FIELD_PLACE(LabelControl, initialText));
  });
}

// ---- CheckControl ----

const bool CheckControl::registrator = CheckControl::getClassDescriptor() != nullptr;

const Descriptor* CheckControl::getDescriptor() const { return getClassDescriptor(); }

void CheckControl::onDeserialized() { readObjectValue(); }

Status CheckControl::setValue(const bool& checked) {
  // Needs no check like the one in TextControl, since the argument is already a bool. The new
  // state is kept even when the push below fails.
  value = checked;
  if (object.get() == nullptr) return STATUS_SUCCESS;
  return pushBound(*this, "Common/Infrastructure/CheckControl", __PRETTY_FUNCTION__);
}

void CheckControl::setTargetObject(const Object* item, const String& field) {
  object = item;
  target = field;
  readObjectValue();
}

void CheckControl::readObjectValue() {
  // Without an object neither value nor the update cycle is touched. With one, a failed read
  // leaves the earlier state, as value is not reset first.
  if (object.get() == nullptr) return;
  (void)readBound(object, target, value);
  (void)update();
}

const Descriptor* CheckControl::getClassDescriptor() {
  return ClassDescriptor<CheckControl>::get("CheckControl", &Control::getClassDescriptor, [](Descriptor& d) {
    if (Field* field = d.addField("value", VORN_FIELD_PLACE(CheckControl, value))) {
      field->transient = 1;
      field->setCustomSetter<bool, CheckControl>(&CheckControl::setValue);
    }
    d.addField("target", VORN_FIELD_PLACE(CheckControl, target));
    d.addField("object", VORN_FIELD_PLACE(CheckControl, object));
  });
}

// ---- ObjectValueControl ----

const bool ObjectValueControl::registrator = ObjectValueControl::getClassDescriptor() != nullptr;

const Descriptor* ObjectValueControl::getDescriptor() const { return getClassDescriptor(); }

void ObjectValueControl::readValue() {
  // Cleared first, so a missing object or a failed read both end in an empty text and not in a
  // stale one.
  value.clear();
  (void)readBound(object, target, value);
}

void ObjectValueControl::setObject(const Object* item) {
  object = item;
  // Unlinking empties the text and returns without running the update cycle.
  if (item == nullptr) {
    value.clear();
    return;
  }
  // The update that follows must be written Control::update(), because the bool member update
  // hides the inherited method of that name.
  readValue();
  (void)Control::update();
}

// The flag is ignored: writing true or false to "update" has the same effect, a fresh read. The
// update cycle is not run.
Status ObjectValueControl::setUpdate(const bool&) {
  readValue();
  return STATUS_SUCCESS;
}

Status ObjectValueControl::setValue(const String& text) {
  // Returns before text is stored, so without an object the write succeeds and leaves no trace,
  // unlike in TextControl.
  if (object.get() == nullptr) return STATUS_SUCCESS;
  if (writeBound(object, target, text) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "item->setFieldValue(target, value)", __PRETTY_FUNCTION__,
                       "Common/Infrastructure/ObjectValueControl", __LINE__);
  }
  // Reached only after the field took the text, so a refused text never shows. What is stored is
  // the text as given, not the field's converted form, which appears on the next read.
  value = text;
  (void)Control::update();
  return STATUS_SUCCESS;
}

const Descriptor* ObjectValueControl::getClassDescriptor() {
  return ClassDescriptor<ObjectValueControl>::get("ObjectValueControl", &Control::getClassDescriptor, [](Descriptor& d) {
    if (Field* field = d.addField("update", VORN_FIELD_PLACE(ObjectValueControl, update))) {
      field->transient = 1;
      field->setCustomSetter<bool, ObjectValueControl>(&ObjectValueControl::setUpdate);
    }
    // Transient here, unlike in TextControl, and this class has no onDeserialized of its own;
    // setObject is what links the object and fills value.
    d.addField("object", VORN_FIELD_PLACE(ObjectValueControl, object))->transient = 1;
    d.addField("target", VORN_FIELD_PLACE(ObjectValueControl, target));
    if (Field* field = d.addField("value", VORN_FIELD_PLACE(ObjectValueControl, value))) {
      field->transient = 1;
      field->setCustomSetter<String, ObjectValueControl>(&ObjectValueControl::setValue);
    }
  });
}

// ---- IndexesControl ----

const bool IndexesControl::registrator = IndexesControl::getClassDescriptor() != nullptr;

const Descriptor* IndexesControl::getDescriptor() const { return getClassDescriptor(); }

void IndexesControl::onDeserialized() {
  // Fills the list only when it is empty: with initialIndexes 1, 2 an empty list becomes 1, 2,
  // while a list holding 5 stays as it is.
  if (indexes.getCount() == 0 && initialIndexes.getCount() != 0) indexes = initialIndexes;
}

const Descriptor* IndexesControl::getClassDescriptor() {
  return ClassDescriptor<IndexesControl>::get("IndexesControl", &Control::getClassDescriptor, [](Descriptor& d) {
    d.addField("initialIndexes", VORN_FIELD_PLACE(IndexesControl, initialIndexes));
    d.addField("indexes", VORN_FIELD_PLACE(IndexesControl, indexes))->transient = 1;
  });
}
