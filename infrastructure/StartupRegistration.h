// The infrastructure's registration at program load: before main runs, its classes get their
// descriptors in one fixed order (the list is in StartupRegistration.cpp), and its process-wide
// records are made in their place in that order.
#pragma once

#include <span>

class Descriptor;

namespace InfrastructureStartup {

struct RegisteredClass {
  const char* name;                  // the name the class registers under
  const Descriptor* (*describe)();  // its getClassDescriptor
  bool registered = false;           // the descriptor was had at load
};

// The classes of the list, in the order they were registered at load.
std::span<const RegisteredClass> getRegisteredClasses();

}  // namespace InfrastructureStartup
