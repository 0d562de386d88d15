// What the block framework and the block library register at program load: before main runs,
// each unit makes its process-wide objects and registers its reflected classes in one fixed
// order (the lists are in simulink/FrameworkRegistration.cpp and LibraryRegistration.cpp).
#pragma once

#include <span>

class Descriptor;

namespace BlocksStartup {

struct Registration {
  enum class Kind { NamedGlobal, StaticObject, ReflectedClass };
  const char* name;                           // the global's name, the object's or the class's
  Kind kind;
  const Descriptor* (*describe)() = nullptr;  // a reflected class's getClassDescriptor
  bool registered = false;                    // done at load (a class: its descriptor was had)
};

// The entries of each unit, in the order they were registered at load.
std::span<const Registration> getFrameworkRegistrations();
std::span<const Registration> getLibraryRegistrations();

}  // namespace BlocksStartup
