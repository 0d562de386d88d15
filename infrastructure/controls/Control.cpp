#include "infrastructure/controls/Control.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/controls/CommandControl.h"
#include "infrastructure/controls/ListControl.h"
#include "platform/base/Log.h"

namespace {
const char kUserInterfaceSource[] = "Common/Infrastructure/UserInterface";
}  // namespace

// ---- Control ----

const bool Control::registrator = Control::getClassDescriptor() != nullptr;

const Descriptor* Control::getDescriptor() const { return getClassDescriptor(); }

Status Control::update() {
  const Object* owner = getParent();
  if (owner == nullptr) return STATUS_SUCCESS;
  Object* form = const_cast<Object*>(owner)->editAsObject(UserInterface::getClassDescriptor());
  if (form != nullptr) (void)static_cast<UserInterface*>(form)->update(this);
  return STATUS_SUCCESS;
}

const Descriptor* Control::getClassDescriptor() {
  return ClassDescriptor<Control>::get("Control", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("text", VORN_FIELD_PLACE(Control, text))->transient = 1;
    d.addField("updated", VORN_FIELD_PLACE(Control, updated))->transient = 1;
    d.addField("visible", VORN_FIELD_PLACE(Control, visible))->transient = 1;
    d.addField("emphasis", VORN_FIELD_PLACE(Control, emphasis));
  });
}

// ---- UserInterface ----

const bool UserInterface::registrator = UserInterface::getClassDescriptor() != nullptr;

const Descriptor* UserInterface::getDescriptor() const { return getClassDescriptor(); }

Status UserInterface::updateAllControls(Control*) { return STATUS_FAILURE; }

Status UserInterface::update(Control* source) {
  const bool running = updated.getCount() > 0;
  if (source != nullptr) source->updated = true;
  updated.pushBackItem(Link<Control>(source));
  if (running) return STATUS_SUCCESS;
  const Status refreshed = updateAllControls(source);
  // A failed refresh still ends the cycle: a list left full would keep every later change from
  // starting one, and the form would never refresh again.
  for (Integer i = 0; i < updated.getCount(); ++i) {
    if (Control* control = updated[i].edit()) control->updated = false;
  }
  updated.setEmpty();  // room kept for the next cycle
  if (refreshed == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "updateAllControls(source)", __PRETTY_FUNCTION__, kUserInterfaceSource,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

Integer UserInterface::getSelectionIndex(const String& name) const {
  const Object* child = getChildObject(Name(name));
  const ListControl* list = child != nullptr ? child->getAs<ListControl>() : nullptr;
  return list != nullptr ? list->getSelectedIndex() : -1;
}

CommandControl* UserInterface::getPendingCommand(const String& name) {
  const Object* child = getChildObject(Name(name));
  const CommandControl* command = child != nullptr ? child->getAs<CommandControl>() : nullptr;
  if (command == nullptr || !command->isPending()) return nullptr;
  return static_cast<CommandControl*>(command->edit());
}

const Descriptor* UserInterface::getClassDescriptor() {
  return ClassDescriptor<UserInterface>::get("UserInterface", &Service::getClassDescriptor, [](Descriptor&) {});
}

// ---- CompositeControl ----

const bool CompositeControl::registrator = CompositeControl::getClassDescriptor() != nullptr;

const Descriptor* CompositeControl::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* CompositeControl::getClassDescriptor() {
  return ClassDescriptor<CompositeControl>::get("CompositeControl", &Control::getClassDescriptor, [](Descriptor& d) {
    d.addField("items", VORN_FIELD_PLACE(CompositeControl, items));
  });
}

// ---- ArrayControl ----

const bool ArrayControl::registrator = ArrayControl::getClassDescriptor() != nullptr;

const Descriptor* ArrayControl::getDescriptor() const { return getClassDescriptor(); }

Status ArrayControl::setEmpty() {
  items.clear();
  return STATUS_SUCCESS;
}

const Descriptor* ArrayControl::getClassDescriptor() {
  return ClassDescriptor<ArrayControl>::get("ArrayControl", &Control::getClassDescriptor, [](Descriptor& d) {
    d.addField("items", VORN_FIELD_PLACE(ArrayControl, items));
  });
}
