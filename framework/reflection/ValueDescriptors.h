// The descriptors of the base library's value types and of the object handle. Each registers
// under its type name with no superclass and is obtained through getUniqueDescriptor (and so
// DescriptorHelper<X>). All but ObjectPtr's replace the generic JSON conversion with direct
// ones; what value holds is judged by its descriptor (isADescriptor), own type first:
//
//            get: own type / String           set: own type / String           set: other
//   String   copy / copy                      copy / copy                      value's own get
//   Name     assign / Name::toString()        assign / Name(text)              -1
//   Path     copy text / copy text            copy text, '\' becomes '/'       -1
//   Guid     copy / valueToString             copy / text upper-cased          -1
//   Status   copy / Status::toString()        copy / Status::fromString        -1
//   DateTime copy / DateTime::toString        copy / DateTime::set             -1
//   ObjectPtr  the generic JSON conversion (a structure without fields) and assignment; isPointer
//
// get into a String replaces its content. A text that DateTime::set cannot read fails and
// leaves the date unchanged; every other text conversion succeeds. String is the only one of
// these types with a binary form: its count (a 32-bit int), then exactly that many bytes.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/GenericDescriptor.h"
#include "platform/base/DateTime.h"
#include "platform/base/Guid.h"
#include "platform/base/Name.h"
#include "platform/base/Path.h"

class StringDescriptor : public GenericDescriptor<String, Empty> {
 public:
  explicit StringDescriptor(const String& name) : GenericDescriptor(name, nullptr) {}
  ~StringDescriptor() override = default;
  bool isNative() const override { return true; }
  bool canBinarize() const override { return true; }
  Status get(const Instance& instance, const Instance& value) const override;
  Status set(const Instance& instance, const Instance& value) const override;
  Status binarize(const Instance& instance, Writer* writer) const override;
  // Refuses a negative count and one beyond what the reader holds; STATUS_FAILURE on a short
  // read, the string then unchanged (the count comes from other processes).
  Status unbinarize(Reader* reader, const Instance& instance) const override;
};

class NameDescriptor : public GenericDescriptor<Name, Empty> {
 public:
  explicit NameDescriptor(const String& name) : GenericDescriptor(name, nullptr) {}
  ~NameDescriptor() override = default;
  Status get(const Instance& instance, const Instance& value) const override;
  Status set(const Instance& instance, const Instance& value) const override;
};

class PathDescriptor : public GenericDescriptor<Path, Empty> {
 public:
  explicit PathDescriptor(const String& name) : GenericDescriptor(name, nullptr) {}
  ~PathDescriptor() override = default;
  bool isNative() const override { return true; }
  Status get(const Instance& instance, const Instance& value) const override;
  Status set(const Instance& instance, const Instance& value) const override;
};

class GuidDescriptor : public GenericDescriptor<Guid, Empty> {
 public:
  explicit GuidDescriptor(const String& name) : GenericDescriptor(name, nullptr) {}
  ~GuidDescriptor() override = default;
  Status get(const Instance& instance, const Instance& value) const override;
  Status set(const Instance& instance, const Instance& value) const override;
};

class StatusDescriptor : public GenericDescriptor<Status, Empty> {
 public:
  explicit StatusDescriptor(const String& name) : GenericDescriptor(name, nullptr) {}
  ~StatusDescriptor() override = default;
  Status get(const Instance& instance, const Instance& value) const override;
  Status set(const Instance& instance, const Instance& value) const override;
};

class DateTimeDescriptor : public GenericDescriptor<DateTime, Empty> {
 public:
  explicit DateTimeDescriptor(const String& name) : GenericDescriptor(name, nullptr) {}
  ~DateTimeDescriptor() override = default;
  Status get(const Instance& instance, const Instance& value) const override;
  Status set(const Instance& instance, const Instance& value) const override;
};

// A handle has no reflected state: its JSON text is a structure without fields. Written as a
// plain value, its text would be its own JSON text again, without end.
class ObjectPtrDescriptor : public GenericDescriptor<ObjectPtr, Empty> {
 public:
  explicit ObjectPtrDescriptor(const String& name) : GenericDescriptor(name, nullptr) { structureType = 1; }
  ~ObjectPtrDescriptor() override = default;
  bool isPointer() const override { return true; }
};

extern template class GenericDescriptor<String, Empty>;
extern template class GenericDescriptor<Name, Empty>;
extern template class GenericDescriptor<Path, Empty>;
extern template class GenericDescriptor<Guid, Empty>;
extern template class GenericDescriptor<Status, Empty>;
extern template class GenericDescriptor<DateTime, Empty>;
extern template class GenericDescriptor<ObjectPtr, Empty>;
