// The pin-out model: a Block names a solver (an ISolver of a plug-in) and a Pinout that maps the
// elements of a hosting block's ports to fields of that solver. Input group i is input port i and
// output group i output port i; pin k of a group is element k of its port and names, by a field
// path relative to the solver, the field it writes (inputs) or reads (outputs).
//
// Each pin is bound once, at initialisation: its cursor is walked along its path and two typed
// connections are made between the pin's own F64 cell and the bound field (F64 to field, field to
// F64), so that a step is one store and one transfer per pin. A computed field (with a get or set
// callback), or a field whose type no connection joins to F64, goes through Field::setInstance
// and getInstance instead; a pin whose path does not resolve drops its inputs and reads 0.
//
// Ownership: a Block owns its solver and its pin-out. The connections of the pins belong to the
// Pinout that bound them and are deleted once with it; a copy of a pin (the list descriptors'
// copies, container moves) only borrows them. After Block::initialize the pin lists are not
// changed and the solver's bound fields do not move.
//
// Threads: everything runs on the model's thread; the pins' connections are in a group that no
// exchanger runs.
#pragma once

#include <vector>

#include "exchange/connections/ConnectionGroup.h"
#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/reflection/FieldInstance.h"
#include "infrastructure/processing/ISolver.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

class Simulink;

namespace Vorn {
class Connection;
}

class Pin {
 public:
  Pin();
  Pin(const Pin&) = default;
  Pin& operator=(const Pin&) = default;
  ~Pin() = default;

  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  // "Pin" (no superclass): "path" ("String").
  static const Descriptor* getClassDescriptor();

  // Binds the pin to the field that path names below solver (null: nothing binds) and makes its
  // two connections when the field is a plain one.
  void initialize(const Object* solver);

  void setValue(F64 value) {
    if (connFromPin != nullptr) [[likely]] {
      data = value;
      pushFromPin();
      return;
    }
    setThroughField(value);
  }
  F64 getValue() const {
    if (connToPin != nullptr) [[likely]] {
      pushToPin();
      return data;
    }
    return getThroughField();
  }

  // ---- members, in this order ----

  FieldInstance fi;  // the cursor on the bound field; not reflected
  bool valid : 1;    // fi is bound to the field that path names
  String path;
  F64 data;  // source of connFromPin, destination of connToPin
  Vorn::Connection* connFromPin;
  Vorn::Connection* connToPin;

  // The one group of every pin connection: both counts 0, no exchanger.
  static Vorn::ConnectionGroup dummyGroup;

 private:
  void pushFromPin();
  void pushToPin() const;
  void setThroughField(F64 value);
  F64 getThroughField() const;
};

class Pins {
 public:
  Pins() = default;
  Pins(const Pins&) = default;
  Pins& operator=(const Pins&) = default;
  ~Pins() = default;

  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  // "Pins" (no superclass): "pins" ("List<Pin>").
  static const Descriptor* getClassDescriptor();

  Integer getCount() const { return pins.getCount(); }
  void initialize(const Object* solver);
  void updateIncoming(const F64* values) {
    Pin* const pin = pins.getBegin();
    const Integer count = pins.getCount();
    for (Integer k = 0; k < count; ++k) pin[k].setValue(values[k]);
  }
  void updateOutgoing(F64* values) const {
    const Pin* const pin = pins.getBegin();
    const Integer count = pins.getCount();
    for (Integer k = 0; k < count; ++k) values[k] = pin[k].getValue();
  }

  List<Pin> pins;
};

class Pinout : public Object {
 public:
  Pinout() = default;
  // The groups; the connections stay with the pin-out that bound them.
  Pinout(const Pinout& other);
  Pinout& operator=(const Pinout& other);

  const Descriptor* getDescriptor() const override;
  // Deletes the connections its pins were given by initialize, each once.
  ~Pinout() override;

  // "Pinout" (superclass "Object"): "incoming", "outgoing" ("List<Pins>").
  static const Descriptor* getClassDescriptor();

  // Declares the ports (one per group, as wide as its pins) and binds the pins to solver.
  void initialize(Simulink* simulink, const Object* solver);
  void updateIncoming(Simulink* simulink);
  void updateOutgoing(Simulink* simulink);

  List<Pins> incoming;
  List<Pins> outgoing;

 private:
  void own(const Pins& group);

  std::vector<Vorn::Connection*> mOwnedConnections;
};

class Block : public Object {
 public:
  Block() = default;

  const Descriptor* getDescriptor() const override;
  // Deletes the solver's writable version, then the pin-out's.
  ~Block() override;

  // "Block" (superclass "Object"): "pinout" ("Link<Pinout>"), "solver" ("Link<ISolver>").
  static const Descriptor* getClassDescriptor();

  // Sets the solver up (partitions, network name, export status, prepare(dt)) and declares the
  // ports from the pin-out, binding every pin. False only when prepare fails: then no port is
  // declared and no pin bound.
  bool initialize(Simulink* simulink, F64 dt, Integer nbPartitions, ISolver::ExportStatus exportStatus,
                  const String& networkName);
  void start();
  // The inputs into the pins, one solve, the pins into the outputs.
  void output(Simulink* simulink) {
    Pinout* const pins = writable(pinout);
    if (pins != nullptr) pins->updateIncoming(simulink);
    if (ISolver* const target = writable(solver)) target->solve();
    if (pins != nullptr) pins->updateOutgoing(simulink);
  }

  Link<Pinout> pinout;
  Link<ISolver> solver;

 private:
  // The link's target when it can be written, else its editable version (Link::edit).
  template <class T>
  static T* writable(const Link<T>& link) {
    Object* const target = link.data;
    if (target == nullptr) return nullptr;
    if (target->canWrite()) [[likely]] return static_cast<T*>(target);
    return link.edit();
  }
};

// The item's text as its class descriptor writes it ("[Pin]", "[Pins]" when it cannot); the
// characters appended.
int valueToString(const Pin& value, String& text);
int valueToString(const Pins& value, String& text);
