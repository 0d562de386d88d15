// RootObjects: the top container of an object tree, and the target of the process's text
// commands. Constructing a root makes it the owner of the command table and of the LOCAL
// object-pointer search: the table is emptied (every command registered before, another root's
// included, is forgotten), the pointer searches are emptied, the type registry enters "type" and
// "type_search" again, and the root enters its seven commands:
//
//   root    [format]                          the root serialised
//   get     name [field|"/"] [format]         an object, a field, a list item, or the answer of
//                                             a field's validator for "field/_validate_/value"
//   set     name [field] value                writes the value text
//   create  name [field] format value         objects read from the text, or a list item
//   delete  name field                        removes a list item or empties a link
//   search  type typeName                     the objects of a type and its subclasses
//   run     name method [arg0] ... [argN]     calls a reflected method
//
// Every handler appends its answer to the answer text and returns 0, or appends one line (with
// its line feed) and returns -1. Answers that carry values are written by the serializer in
// the format asked for (JSON by default).
//
// A root that adds the REMOTE and MEMORY searches registers them after this constructor (which
// empties them). Destroying a root takes its commands out of the table and its LOCAL search out
// of the pointer manager, so that no search reaches a destroyed root.
//
// Threads: construction and destruction run on the owner's thread while no other thread runs
// commands or resolves pointers; the handlers run on one thread at a time (the owner's
// deferred-delegates thread) and take no lock beyond the container's.
#pragma once

#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "platform/base/Command.h"

template <class T>
class InstanceTranslator;

class RootObjects : public Objects {
 public:
  RootObjects();
  explicit RootObjects(const String& name);
  RootObjects(const RootObjects&) = delete;
  RootObjects& operator=(const RootObjects&) = delete;

  const Descriptor* getDescriptor() const override;
  ~RootObjects() override;

  // "RootObjects" (superclass "Objects"): no fields of its own.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // The LOCAL search: the object of that name held by this root, as a local pointer, and true;
  // false with pointer unchanged when the root holds no such object.
  bool localPointerSearch(const Name& name, ObjectPtr& pointer);
  // The full name of the object the translator created; "" when it created none.
  String getNewObjectName(const InstanceTranslator<Object>& translator) const;

  // ---- members, in this order ----

  Command getRootCommand;
  Command getCommand;
  Command setCommand;
  Command createCommand;
  Command deleteCommand;
  Command searchCommand;
  Command runCommand;

 protected:
  // Takes the command table and the LOCAL search over (see above). The statuses of the
  // command registrations are logged, not returned: a root exists without the commands that
  // could not be entered.
  Status initialize();
  // Enters the seven commands in the table, bound to this root; stops at the first failure.
  Status setCommands();

 private:
  Status processRootCommand(const List<String>& arguments, String& answer);
  Status processGetCommand(const List<String>& arguments, String& answer);
  Status processSetCommand(const List<String>& arguments, String& answer);
  Status processCreateCommand(const List<String>& arguments, String& answer);
  Status processDeleteCommand(const List<String>& arguments, String& answer);
  Status processSearchCommand(const List<String>& arguments, String& answer);
  Status processRunCommand(const List<String>& arguments, String& answer);
};
