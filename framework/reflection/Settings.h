// Settings: the framework settings, read once at start-up from "Settings.json" next to the
// framework's module. `root` is the root path from which the framework derives its other paths;
// empty when the file gives none.
#pragma once

#include "platform/base/Path.h"

class Descriptor;

class Settings {
 public:
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Path root;
};
