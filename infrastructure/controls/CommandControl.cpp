#include "infrastructure/controls/CommandControl.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "platform/base/Log.h"

namespace {
const char kSource[] = "Common/Infrastructure/CommandControl";

bool isActive(I32 state) { return state == Order::PENDING || state == Order::RUNNING; }
}  // namespace

const bool CommandControl::registrator = CommandControl::getClassDescriptor() != nullptr;

const Descriptor* CommandControl::getDescriptor() const { return getClassDescriptor(); }

Status CommandControl::onNotify(Object* source) {
  const Object* order = source != nullptr ? source->getAsObject(Order::getClassDescriptor()) : nullptr;
  if (order != nullptr) state = static_cast<const Order*>(order)->state;
  return STATUS_SUCCESS;
}

Status CommandControl::setState(const I32& value) {
  if (value != Order::PENDING) return STATUS_FAILURE;
  if (!(state == Order::WAITING || state == Order::COMPLETED || state < 0)) return STATUS_FAILURE;
  state = Order::PENDING;
  VORN_CHECK_STATUS(update(), kSource);
  return STATUS_SUCCESS;
}

Status CommandControl::start() {
  if (state != Order::PENDING) return STATUS_FAILURE;
  state = Order::RUNNING;
  return STATUS_SUCCESS;
}

Status CommandControl::done() {
  if (!isActive(state)) return STATUS_FAILURE;
  state = Order::COMPLETED;
  return STATUS_SUCCESS;
}

Status CommandControl::error(I32 code) {
  if (!isActive(state) || code >= 0) return STATUS_FAILURE;
  state = code;
  return STATUS_SUCCESS;
}

const Descriptor* CommandControl::getClassDescriptor() {
  return ClassDescriptor<CommandControl>::get("CommandControl", &Control::getClassDescriptor, [](Descriptor& d) {
    if (Field* field = d.addField("state", VORN_FIELD_PLACE(CommandControl, state))) {
      field->transient = 1;
      field->setCustomSetter<I32, CommandControl>(&CommandControl::setState);
    }
    d.addField("order", VORN_FIELD_PLACE(CommandControl, order))->transient = 1;
  });
}
