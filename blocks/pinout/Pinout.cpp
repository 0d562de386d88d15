/*
 * Binds the elements of a block's ports to solver fields found by path, and moves values between
 * them at each step. Block::initialize prepares the solver first; the pin-out then declares its
 * ports, lets each group bind its pins and takes over the connections they made. In a step the
 * incoming pins write, the solver solves and the outgoing pins read. A pin without a connection
 * for a direction goes through the field's reflection access instead. The descriptors publish the
 * lists, paths and links by name.
 */
#include "blocks/pinout/Pinout.h"

#include "blocks/simulink/Simulink.h"
#include "exchange/connections/Connection.h"
#include "exchange/connections/ConnectionFactory.h"
#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/collections/Collections.h"
#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/DescriptorHelper.h"

namespace {

const Descriptor* f64Descriptor() { return DescriptorHelper<F64>::getDescriptor(); }

// Whether the cursor stands on its field's own member (not on an item of a list or map that the
// field holds): only then does the field's access reach the value the pin names.
bool onFieldMember(const FieldInstance& cursor) {
  // Compares the address the cursor reached with the address the field has inside its parent. On a
  // list item the two differ, and the callers then use the item's own descriptor.
  const Field* const field = cursor.getField();
  const Instance& parent = cursor.getParent();
  return field != nullptr && parent.instance != nullptr &&
         cursor.getInstance().instance == field->getInstance(const_cast<void*>(parent.instance));
}

// One callback is enough: a field with only a set callback is also read through the field, so both
// directions take the same route.
bool computed(const Field* field) {
  return field != nullptr && (field->getGetCallback() != nullptr || field->getSetCallback() != nullptr);
}

}  // namespace

// ---- Pin ----

Pin::Pin() : fi(nullptr), valid(false), data(0.0), connFromPin(nullptr), connToPin(nullptr) {}

const Descriptor* Pin::getClassDescriptor() {
  return ClassDescriptor<Pin>::get("Pin", nullptr, [](Descriptor& d) { d.addField("path", VORN_FIELD_PLACE(Pin, path)); });
}

void Pin::initialize(const Object* solver) {
  // The null test comes first, so no path is walked without a solver. An unbound pin gets no
  // connections here, and valid makes the fallback methods stop early.
  valid = solver != nullptr && fi.set(solver, path);
  if (!valid) return;
  // A computed field leaves here valid but without connections; the null pointers are what steer
  // setValue and getValue to the fallback methods.
  if (computed(fi.getField())) return;

  // The pin's side is the address of its own data member, so a bound pin must stay at its place in
  // the list.
  const Vorn::DataPoint::QueryResult pinResult(Instance(&data, f64Descriptor()), nullptr, {}, 1);
  const Vorn::DataPoint::QueryResult fieldResult(fi.getInstance(), nullptr, {}, 1);
  const Vorn::ConnectionPoint pinPoint(pinResult, false, 0, 0);
  const Vorn::ConnectionPoint fieldPoint(fieldResult, false, 0, 0);
  const Vorn::Modifiers::None none;
  // The same two points serve both directions with their roles swapped. If one connection cannot
  // be made, only that direction uses the fallback.
  connFromPin = Vorn::ConnectionFactory::createConnection(pinPoint, fieldPoint, none, dummyGroup);
  connToPin = Vorn::ConnectionFactory::createConnection(fieldPoint, pinPoint, none, dummyGroup);
}

// Needs a non-null connFromPin; setValue tests it and stores data before the call.
void Pin::pushFromPin() { connFromPin->doPush(); }

// The connection fills data through the address given at binding, which is why a const method can
// refresh it and getValue can return it right after.
void Pin::pushToPin() const { connToPin->doPush(); }

void Pin::setThroughField(F64 value) {
  if (!valid) return;
  const Instance source(&value, f64Descriptor());
  if (onFieldMember(fi)) {
    (void)fi.getField()->setInstance(fi.getParent(), source);
    return;
  }
  // An item of a list or map: its type converts the value in place.
  const Instance& target = fi.getInstance();
  if (target.descriptor != nullptr) (void)target.descriptor->set(target, source);
}

F64 Pin::getThroughField() const {
  F64 value = 0.0;
  if (!valid) return value;
  const Instance destination(&value, f64Descriptor());
  Status status;
  if (onFieldMember(fi)) {
    status = fi.getField()->getInstance(fi.getParent(), destination);
  } else {
    const Instance& source = fi.getInstance();
    // An item without a descriptor counts as a failed read.
    status = source.descriptor != nullptr ? source.descriptor->get(source, destination) : STATUS_FAILURE;
  }
  // A failed read gives 0.0 even if the attempt has already changed value.
  return status == STATUS_FAILURE ? 0.0 : value;
}

int valueToString(const Pin& value, String& text) {
  return Collections::appendText(Pin::getClassDescriptor(), &value, text);
}

// ---- Pins ----

const Descriptor* Pins::getClassDescriptor() {
  return ClassDescriptor<Pins>::get("Pins", nullptr, [](Descriptor& d) { d.addField("pins", VORN_FIELD_PLACE(Pins, pins)); });
}

void Pins::initialize(const Object* solver) {
  const Integer count = pins.getCount();
  // Binds the list's own elements, not copies, because the connections refer to each element's
  // data.
  for (Integer k = 0; k < count; ++k) pins[k].initialize(solver);
}

int valueToString(const Pins& value, String& text) {
  return Collections::appendText(Pins::getClassDescriptor(), &value, text);
}

// ---- Pinout ----

Pinout::Pinout(const Pinout& other) : Object(other), incoming(other.incoming), outgoing(other.outgoing) {}

// mOwnedConnections is left alone: sharing its pointers would make two destructors delete the same
// connections. The copied pins still carry the source's pointers, usable only while the source
// pin-out lives.
Pinout& Pinout::operator=(const Pinout& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  incoming = other.incoming;
  outgoing = other.outgoing;
  return *this;
}

const Descriptor* Pinout::getDescriptor() const { return getClassDescriptor(); }

Pinout::~Pinout() {
  // Walks the owner's list, not the pins, since copied pins can hold pointers that belong to
  // another pin-out.
  for (Vorn::Connection* connection : mOwnedConnections) delete connection;
}

const Descriptor* Pinout::getClassDescriptor() {
  return ClassDescriptor<Pinout>::get("Pinout", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("incoming", VORN_FIELD_PLACE(Pinout, incoming));
    d.addField("outgoing", VORN_FIELD_PLACE(Pinout, outgoing));
  });
}

// Must follow the group's initialize, whose new pointers it collects. Of three pins, two fully
// connected and one computed, it takes four connections.
void Pinout::own(const Pins& group) {
  const Integer count = group.pins.getCount();
  for (Integer k = 0; k < count; ++k) {
    const Pin& pin = group.pins[k];
    if (pin.connFromPin != nullptr) mOwnedConnections.push_back(pin.connFromPin);
    if (pin.connToPin != nullptr) mOwnedConnections.push_back(pin.connToPin);
  }
}

void Pinout::initialize(Simulink* simulink, const Object* solver) {
  const Integer inputs = incoming.getCount();
  const Integer outputs = outgoing.getCount();
  // The count comes before the widths, because a width names its port by index. Groups of 2 and 3
  // pins give port 0 width 2 and port 1 width 3.
  simulink->setInputPortCount(inputs);
  for (Integer i = 0; i < inputs; ++i) {
    Pins& group = incoming[i];
    simulink->setInputPortWidth(i, group.getCount());
    group.initialize(solver);
    own(group);
  }
  simulink->setOutputPortCount(outputs);
  for (Integer i = 0; i < outputs; ++i) {
    Pins& group = outgoing[i];
    simulink->setOutputPortWidth(i, group.getCount());
    group.initialize(solver);
    own(group);
  }
}

void Pinout::updateIncoming(Simulink* simulink) {
  Pins* const groups = incoming.getBegin();
  const Integer count = incoming.getCount();
  // The number of pins sets how many values are read from the port, which matches the width
  // declared in initialize.
  for (Integer i = 0; i < count; ++i) groups[i].updateIncoming(simulink->getInputPort(i));
}

void Pinout::updateOutgoing(Simulink* simulink) {
  Pins* const groups = outgoing.getBegin();
  const Integer count = outgoing.getCount();
  for (Integer i = 0; i < count; ++i) groups[i].updateOutgoing(simulink->getOutputPort(i));
}

// ---- Block ----

const Descriptor* Block::getDescriptor() const { return getClassDescriptor(); }

Block::~Block() {
  // The editable version may be null, and deleting null does nothing.
  delete solver.edit();
  delete pinout.edit();
}

const Descriptor* Block::getClassDescriptor() {
  return ClassDescriptor<Block>::get("Block", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("pinout", VORN_FIELD_PLACE(Block, pinout));
    d.addField("solver", VORN_FIELD_PLACE(Block, solver));
  });
}

bool Block::initialize(Simulink* simulink, F64 dt, Integer nbPartitions, ISolver::ExportStatus exportStatus,
                       const String& networkName) {
  // Comes first because the pins later ask the factory for connections between these types.
  Vorn::ConnectionFactory::registerAllDataTypes();
  ISolver* const target = solver.edit();
  if (target != nullptr) {
    target->setNbPartitions(nbPartitions);
    target->setNetworkName(networkName);
    target->setExportAdmittanceStatus(exportStatus);
    // The settings above precede prepare, and binding follows it, so the paths are resolved on the
    // prepared solver.
    if (target->prepare(dt) == STATUS_FAILURE) return false;
  }
  Pinout* const pins = pinout.edit();
  // No pin-out is still a success. With a pin-out but no solver, the ports are declared and the
  // pins stay unbound.
  if (pins == nullptr) return true;
  pins->initialize(simulink, target);
  return true;
}

void Block::start() {
  if (ISolver* const target = writable(solver)) target->start();
}
