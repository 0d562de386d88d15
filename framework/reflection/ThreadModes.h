// ThreadModes: the mode of a thread of the sync exchange core, an enumeration reflected as
// "ThreadModes" with the items UNKNOWN 0, NON_UHP 1 and UHP 2.
#pragma once

#include "framework/reflection/GenericEnumDescriptor.h"

class ThreadModes {
 public:
  enum Type : I32 { UNKNOWN, NON_UHP, UHP };
  static const char* getDeclaration() { return "UNKNOWN, NON_UHP, UHP,"; }

  ThreadModes() : data(UNKNOWN) {}
  ThreadModes(Type mode) : data(mode) {}
  // A value that is no item is kept as it is (and is then equal to no item).
  explicit ThreadModes(Integer mode) : data(static_cast<Type>(mode)) {}

  bool operator==(Type mode) const { return data == mode; }
  bool operator==(const ThreadModes& other) const { return data == other.data; }
  bool operator!=(Type mode) const { return data != mode; }

  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() { return enumClassDescriptor<ThreadModes>("ThreadModes"); }
  static const bool registrator;

  Type data;
};

extern template class GenericEnumDescriptor<ThreadModes>;

// A thread mode in messages ("%0") and across processes: the name of its item, appended; a
// value that is no item appends nothing. The characters appended.
int valueToString(const ThreadModes& mode, String& text);
// The item's name into the caller's buffer of size bytes, terminated, without allocating; a
// value that is no item writes nothing. The characters written.
int RTvalueToString(const ThreadModes& mode, unsigned size, char* buffer);
