// Migrate scripts: named conversions of stored trees written with older classes. A script
// declares the classes it concerns (registerClasses) and converts a container's objects (main).
// Parts of the system that own old classes register a registrar (a function that returns their
// script) from a static initialiser; System::initialize runs the registrars; a caller then asks
// for the scripts that concern the classes present and runs each on its container.
//
// The registry ("migrateScripts") lists each script once, in the order of object identity, and
// maps each name to the first script added under it. Scripts are never deleted by it. Nothing
// here locks: registration and choosing happen during start-up on one thread.
#pragma once

#include "framework/system/HashSet.h"
#include "framework/system/Interface.h"
#include "framework/system/ListMap.h"
#include "framework/system/ListSet.h"
#include "platform/base/String.h"

class Descriptor;
class Objects;

class MigrateScript : public Interface {
 public:
  explicit MigrateScript(const char* scriptName) : name(scriptName) {}
  ~MigrateScript() override = default;

  const String& getName() const { return name; }
  // Declares a class the script concerns; null is ignored.
  void registerClass(const Descriptor* type);
  // Logs "Migrate script "<name>" in progress", then runs main on the container.
  Status run(Objects* objects);

  String name;
  HashSet<const Descriptor*> descriptors;

 protected:
  virtual void registerClasses() = 0;
  virtual Status main(Objects* objects) = 0;

 private:
  friend class MigrateScripts;
  // Whether a class of the list is one the script concerns.
  bool isRequired(const List<const Descriptor*>& classes) const;
};

class MigrateScripts {
 public:
  typedef MigrateScript* (*Registrar)();

  // Appends a registrar (from a static initialiser: `static const bool r = addRegistrar(f);`).
  static bool addRegistrar(Registrar registrar);
  // Calls every registrar, in their order, and adds the scripts they return (each once).
  static Status runRegistrar();
  // The script added first under name, or null.
  static MigrateScript* get(const String& name);
  // Appends to scripts the scripts that concern a class of classes. The first call has every
  // script declare its classes.
  static void getScriptsToRun(const List<const Descriptor*>& classes, List<MigrateScript*>& scripts);

  bool registered = false;
  ListSet<MigrateScript*> scripts;
  ListMap<String, MigrateScript*> map;

 private:
  static MigrateScripts& registry();
  void addScript(MigrateScript* script);
  void getScripts(const List<const Descriptor*>& classes, List<MigrateScript*>& chosen);
};
