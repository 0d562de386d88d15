// Command and Commands: the process-wide table of text commands. A command is a name and the
// handler that runs it; naming a command enters it in the table, destroying it takes it out.
// Commands::run finds the handler by the first word of a command and calls it with all the
// words and the answer text, on the calling thread.
//
// The table lives in the platform's Globals table, so plug-ins share it. Its own lock guards
// the entries; a handler runs without it, so a handler may register or run commands itself.
// A command must not be destroyed while another thread runs it (the roots destroy theirs after
// their processing thread has stopped).
#pragma once

#include "platform/base/Delegate.h"
#include "platform/base/List.h"
#include "platform/base/Lock.h"
#include "platform/base/Log.h"
#include "platform/base/String.h"

#define VORN_COMMAND_SOURCE "Common/System/Command"

class Command {
 public:
  typedef Delegate<Status(const List<String>&, String&)> Type;

  Command() = default;
  ~Command();
  // A command is one entry of the table: it is neither copied nor moved.
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Binds the handler, then names the command (and so enters it in the table).
  template <class C>
  Status set(const String& commandName, C* object, Status (C::*handler)(const List<String>&, String&)) {
    callback.bindTo(object, handler);
    if (setName(commandName) != STATUS_SUCCESS) {
      return Log::report(STATUS_FAILURE, "setName(name)", __PRETTY_FUNCTION__, VORN_COMMAND_SOURCE, 10);
    }
    return STATUS_SUCCESS;
  }
  // Enters the command in the table under commandName (leaving the entry of its former name).
  // STATUS_FAILURE for an empty name or one that another command holds.
  Status setName(const String& commandName);
  const String& getName() const { return name; }

  // The handler's status; STATUS_FAILURE for a command that is not bound.
  Status run(const List<String>& words, String& answer) const {
    if (!callback) return STATUS_FAILURE;
    return callback(words, answer);
  }

  String name;
  Type callback;
};

class Commands {
 public:
  // The process's table, created on first use.
  static Commands* getCommands();

  // Runs the command named by words[0] with all the words. An unknown name answers
  // "unknown command: <name>" and a line feed with STATUS_FAILURE; an empty list STATUS_FAILURE.
  static Status run(const List<String>& words, String& answer);
  // The line split into words as String::parseParameters does (quoted parts and bracketed
  // parts stay one word), then as above. A quote or bracket left open is refused.
  static Status run(const String& line, String& answer);

  // The command registered under name, or null.
  Command* find(const String& name) const;
  Integer getCount() const;
  // Forgets every command, releasing the table's buffers; the commands keep their names but
  // are no longer found until they are named again.
  void clear();

  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

 private:
  friend class Command;
  Commands() = default;

  // Index of name in mNames (sorted), or of the place where it would go, negated minus one.
  Integer search(const String& name) const;
  Status enter(const String& name, Command* command);
  void leave(Command* command);

  mutable Lock mLock;
  List<String> mNames;       // sorted
  List<Command*> mCommands;  // mCommands[i] is registered under mNames[i]
};
