#include "infrastructure/parameter_model/Order.h"

#include "framework/reflection/ClassDescriptor.h"

const bool Order::registrator = Order::getClassDescriptor() != nullptr;

const Descriptor* Order::getDescriptor() const { return getClassDescriptor(); }

Status Order::execute() { return STATUS_SUCCESS; }

Status Order::stop() { return STATUS_SUCCESS; }

Status Order::terminate() {
  if (const Object* owner = getParent()) {
    Object* writable = nullptr;
    if (owner->canWrite()) {
      writable = const_cast<Object*>(owner);
    } else if (owner->canEdit()) {
      writable = owner->edit();
    }
    if (writable != nullptr) (void)writable->onNotify(this);
  }
  state = COMPLETED;
  return STATUS_SUCCESS;
}

const Descriptor* Order::getClassDescriptor() {
  return ClassDescriptor<Order>::get("Order", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("state", VORN_FIELD_PLACE(Order, state));
  });
}
