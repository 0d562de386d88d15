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

  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() { return enumClassDescriptor<ThreadModes>("ThreadModes"); }

  Type data;
};

extern template class GenericEnumDescriptor<ThreadModes>;
