// The value controls: texts and check boxes bound to a field of a target object (the field
// named by a path, read and written through field instances in the String or Boolean form, so
// the field's own type converts), a hidden text, a label and a list of indexes.
#pragma once

#include "infrastructure/controls/Control.h"

// A text bound to the field target of object.
class TextControl : public Control {
 public:
  TextControl() = default;
  const Descriptor* getDescriptor() const override;
  ~TextControl() override = default;
  // With an object linked: reads the bound value and runs update() (results ignored).
  void onDeserialized() override;

  // Stores text; with an object linked, writes it into the target field ("item->setFieldValue
  // (target, value)" logged and -1 on failure, the text kept) and runs update(). Without one: 0.
  // A text that is no whole value of the target field (ValueText.h) is refused first: logged,
  // -1, and neither the text nor the field changes.
  Status setValue(const String& text);
  // Binds object's field; with an object, reads its value and runs update() (results ignored).
  void setTargetObject(const Object* object, const String& field);
  const Object* getTargetObject() const { return object.get(); }
  // The bound value read again and update() run, when an object is linked.
  void readObjectValue();

  // "TextControl" (superclass "Control"): "value" (transient, setter setValue), "target",
  // "object".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String value;
  String target;
  Link<Object> object;
};

// A text that is written remotely but never read back through reflection: a write of "value"
// lands in hiddenValue, a read of "value" gives the member value, which stays as it is.
class HiddenTextControl : public Control {
 public:
  HiddenTextControl() = default;
  const Descriptor* getDescriptor() const override;
  ~HiddenTextControl() override = default;

  Status setValue(const String& text);
  const String& getValue() const { return hiddenValue; }
  void clearValue() { hiddenValue.clear(); }

  // "HiddenTextControl" (superclass "Control"): "value" (transient, setter setValue).
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String value;
  String hiddenValue;
};

// A label whose text starts as initialText.
class LabelControl : public Control {
 public:
  LabelControl() = default;
  const Descriptor* getDescriptor() const override;
  ~LabelControl() override = default;
  void onDeserialized() override;

  // "LabelControl" (superclass "Control"): "initialText".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String initialText;
};

// A check box bound to the field target of object.
class CheckControl : public Control {
 public:
  CheckControl() = default;
  const Descriptor* getDescriptor() const override;
  ~CheckControl() override = default;
  void onDeserialized() override;

  // As TextControl::setValue.
  Status setValue(const bool& checked);
  void setTargetObject(const Object* object, const String& field);
  const Object* getTargetObject() const { return object.get(); }
  void readObjectValue();

  // "CheckControl" (superclass "Control"): "value" (transient, setter setValue), "target",
  // "object".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  bool value = false;
  String target;
  Link<Object> object;
};

// A text that shows the field target of object and is stored only once the object took it.
class ObjectValueControl : public Control {
 public:
  ObjectValueControl() = default;
  const Descriptor* getDescriptor() const override;
  ~ObjectValueControl() override = default;

  // Links object; reads its value and runs the parent's update cycle (results ignored). A null
  // object empties value.
  void setObject(const Object* object);
  // A command: the value read again (emptied without object); the member is never stored. 0.
  Status setUpdate(const bool& flag);
  // Without an object: 0, nothing stored. Writes text into the target field ("item->
  // setFieldValue(target, value)" logged and -1, value unchanged, on failure), then stores it
  // and runs the parent's update cycle (result ignored). 0.
  Status setValue(const String& text);

  // "ObjectValueControl" (superclass "Control"): "update" (transient, setter setUpdate),
  // "object" (transient), "target", "value" (transient, setter setValue).
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String target;
  String value;
  bool update = false;
  Link<Object> object;

 private:
  void readValue();
};

// A list of indexes that starts as initialIndexes.
class IndexesControl : public Control {
 public:
  IndexesControl() = default;
  const Descriptor* getDescriptor() const override;
  ~IndexesControl() override = default;
  // indexes copied from initialIndexes when it is empty and they are not.
  void onDeserialized() override;

  // "IndexesControl" (superclass "Control"): "initialIndexes", "indexes" (transient).
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<I32> indexes;
  List<I32> initialIndexes;
};
