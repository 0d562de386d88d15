// Descriptors: the process-wide registry of type descriptors, a sorted map from type name to
// descriptor kept in the platform's Globals table under "descriptors", so that every module of
// the process (plug-ins included) shares one registry. Every descriptor enters it under its
// type name when it is constructed; code that knows a type only by name finds it with get().
//
// Entries are sorted by String order, one per name; an entry may be null (an alias of a type
// not registered yet). Entries do not own their descriptors: only remove() deletes one.
//
// Threads: writers (registration, aliases, removal) hold the registry's mutex, so two modules
// registering at once cannot corrupt it. Readers take no lock, for the real-time path: types
// are registered during start-up, before the threads that look them up run; a lookup that
// races with a registration is not supported.
#pragma once

#include "platform/base/Command.h"
#include "framework/system/Global.h"
#include "framework/system/ListMap.h"
#include "platform/base/Mutex.h"
#include "platform/base/String.h"

class Descriptor;

class Descriptors {
 public:
  typedef ListMap<String, Descriptor*, LessThan<String>> ItemMap;

  // The descriptor registered under name, or null. Creates the registry on first use.
  static Descriptor* get(const String& name);
  // Registers descriptor under name, replacing the pointer of an existing entry (the
  // descriptor it named is neither deleted nor told).
  static void add(const String& name, Descriptor* descriptor);
  // Deletes the descriptor registered under name and erases its entry, and every other entry
  // that names the same descriptor (its aliases), so that none hands the deleted descriptor
  // out. Nothing happens for a name that is not registered. Only tests remove descriptors: the
  // caches of the registration paths (getClassDescriptor, DescriptorHelper, getUniqueDescriptor)
  // keep what they found, so a removed descriptor must be one that no such cache holds.
  static void remove(const String& name);
  // Makes alias name the descriptor that target names now (null while target is not registered).
  static void addAliasTemplate(String alias, String target);
  // Registers the base types that every other type builds on.
  static void registerBaseTypes();

  // The entries, for iteration and tests; read without lock (see above).
  static const ItemMap& getItems();

  // The registry's text commands "type" and "type_search", entered in the command table.
  Status setCommands();
  // setCommands of the process's registry (made first when absent): a root calls it after it
  // emptied the command table.
  static void resetCommands();
  Status processGetCommand(const List<String>& words, String& answer);
  Status processSearchCommand(const List<String>& words, String& answer);

  ItemMap items;
  Command getCommand;
  Command searchCommand;

 protected:
  friend class Global<Descriptors>;
  // Room for 512 entries, then the two commands.
  Descriptors();

 private:
  static Descriptors& registry();
  // Finds or inserts name and points the entry at descriptor; the caller holds mLock.
  void setEntry(const String& name, Descriptor* descriptor);

  Posix::Mutex mLock;
  // Descriptors whose entry another took: never deleted (their holders keep using them), and
  // kept reachable here.
  List<Descriptor*> mDisplaced;
};

// The access object of the registry: a function-local static, made on first call.
Global<Descriptors>* descriptors();
