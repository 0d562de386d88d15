// The controls of a form held on the target. A remote tool reads a form through the controls'
// reflected fields and acts on it by writing them; a write to a field with a setter runs the
// control's operation, which reports the change to the owning user interface so that every
// control of the form is refreshed in one update cycle.
//
// Unguarded: remote reads and writes of the tree run on the root's deferred-delegates thread.
#pragma once

#include "framework/objects/Object.h"
#include "infrastructure/services/Service.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

// The base of every control: its label and its display flags.
class Control : public Object {
 public:
  Control() = default;

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~Control() override = default;
  // Runs or joins the update cycle of the parent when the parent is a user interface (an item
  // of a list control has none). 0 whatever the cycle answers.
  virtual Status update();

  const String& getLabel() const { return text; }
  void setLabel(const String& value) { text = value; }
  bool isUpdated() const { return updated; }
  void setUpdated(bool value) { updated = value; }
  bool isVisible() const { return visible; }
  void setVisible(bool value) { visible = value; }
  bool isEmphasis() const { return emphasis; }
  void setEmphasis(bool value) { emphasis = value; }

  // "Control" (superclass "Object"): "text", "updated", "visible" (transient), "emphasis".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String text;
  bool updated = false;
  bool emphasis = false;
  bool visible = true;
};

// The service that owns a form. A concrete user interface refreshes its controls in
// updateAllControls; the base only runs the cycle around it.
class UserInterface : public Service {
 public:
  UserInterface() = default;

  // ---- virtual operations, in slot order after Service's ----

  const Descriptor* getDescriptor() const override;
  ~UserInterface() override = default;
  // The refresh of every control after source changed; -1 here.
  virtual Status updateAllControls(Control* source);

  // Marks and lists source. With no cycle running, starts one: updateAllControls, then every
  // control listed meanwhile is unmarked and the list emptied, also when the refresh failed
  // (so the next change starts a new cycle). -1 when the refresh failed. Within a running
  // cycle the control only joins it: 0.
  Status update(Control* source);
  // The selected index of the child list control of that name; -1 without one.
  Integer getSelectionIndex(const String& name) const;
  // The child command control of that name, ready for writing, when it is pending; else null.
  class CommandControl* getPendingCommand(const String& name);

  // "UserInterface" (superclass "Service"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<Link<Control>> updated;  // the controls changed in the running cycle
};

// A group of controls shown together.
class CompositeControl : public Control {
 public:
  CompositeControl() = default;
  const Descriptor* getDescriptor() const override;
  ~CompositeControl() override = default;

  const List<Link<Control>>& getItems() const { return items; }
  List<Link<Control>>& getItems() { return items; }

  // "CompositeControl" (superclass "Control"): "items".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<Link<Control>> items;
};

// A row of controls that is filled again as a whole.
class ArrayControl : public Control {
 public:
  ArrayControl() = default;
  const Descriptor* getDescriptor() const override;
  ~ArrayControl() override = default;

  // Empties items (the controls stay where they are); no update. 0.
  Status setEmpty();

  // "ArrayControl" (superclass "Control"): "items".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<Link<Control>> items;
};
