// Order: the base of commands with a four-state life (a simulation run, the command control of
// the user interface). A new order is waiting; subclasses give execute and stop their meaning.
#pragma once

#include "framework/objects/Object.h"

class Order : public Object {
 public:
  enum State : I32 { WAITING = 0, PENDING = 1, RUNNING = 2, COMPLETED = 3 };

  Order() = default;
  Order(const Order&) = default;
  Order& operator=(const Order&) = default;

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~Order() override = default;
  // Nothing here: 0.
  virtual Status execute();
  virtual Status stop();
  // Notifies the parent (taken for writing: itself, or its edited version) with this order,
  // then completes. A parent that can be neither written nor edited is not notified. 0.
  virtual Status terminate();

  bool isWaiting() const { return state == WAITING; }
  bool isPending() const { return state == PENDING; }
  bool isRunning() const { return state == RUNNING; }
  bool isCompleted() const { return state == COMPLETED; }

  // "Order" (superclass "Object"): "state".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  I32 state = WAITING;
};
