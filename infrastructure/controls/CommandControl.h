// CommandControl: a command of the form with the life of an Order: waiting (0), pending (1),
// running (2), completed (3) or failed (a negative code). The tool asks for it by writing 1;
// its owner takes pending commands, starts them and ends them.
#pragma once

#include "infrastructure/controls/Control.h"
#include "infrastructure/parameter_model/Order.h"

class CommandControl : public Control {
 public:
  CommandControl() = default;
  const Descriptor* getDescriptor() const override;
  ~CommandControl() override = default;
  // An Order's state is copied; other notifications are ignored. 0.
  Status onNotify(Object* source) override;

  // Only 1, only from waiting, completed or failed (else -1, state unchanged); then update()
  // (its failure logged and returned, the state staying 1).
  Status setState(const I32& value);
  // Pending to running; -1 otherwise.
  Status start();
  // Pending or running to completed; -1 otherwise.
  Status done();
  // Pending or running to the negative code; -1 otherwise (also for a code >= 0).
  Status error(I32 code);
  bool isPending() const { return state == Order::PENDING; }

  // "CommandControl" (superclass "Control"): "state" (transient, setter setState), "order"
  // (transient).
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<Order> order;
  I32 state = Order::WAITING;
};
