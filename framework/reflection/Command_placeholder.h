// Placeholder until the command language is built: a text command as the registry and the
// roots hold it, a name and the delegate that runs it. Naming a command does not enter it in a
// command table yet; the table, Commands::run and the handlers' texts come with the commands.
#pragma once

#include "framework/system/Delegate.h"
#include "framework/system/List.h"
#include "platform/base/String.h"

class Command {
 public:
  typedef Delegate<Status(const List<String>&, String&)> Type;

  Command() = default;
  Command(const Command&) = default;
  Command& operator=(const Command&) = default;

  // Binds the callback, then names the command.
  template <class C>
  Status set(const String& commandName, C* object, Status (C::*handler)(const List<String>&, String&)) {
    callback.bindTo(object, handler);
    return setName(commandName);
  }
  Status setName(const String& commandName) {
    name = commandName;
    return STATUS_SUCCESS;
  }
  const String& getName() const { return name; }
  // The handler's status; STATUS_FAILURE for a command that is not bound.
  Status run(const List<String>& words, String& answer) const {
    if (!callback) return STATUS_FAILURE;
    return callback(words, answer);
  }

  String name;
  Type callback;
};
