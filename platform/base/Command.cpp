/*
 * Keeps the registered commands in two parallel lists sorted by name, so that a binary search
 * serves registration, removal and lookup alike. setName() goes through enter() and the destructor
 * through leave(); both change the two lists together under the lock. Running a line splits it
 * into words, looks up the first and hands all of them to that command. Failures to parse or find
 * are also explained in the answer text.
 */
#include "platform/base/Command.h"

#include <new>

#include "platform/base/Globals.h"

Command::~Command() {
  // A command that was never named has no entry to take out.
  if (!name.isEmpty()) Commands::getCommands()->leave(this);
}

Status Command::setName(const String& commandName) {
  if (commandName.isEmpty()) return STATUS_FAILURE;
  Commands* table = Commands::getCommands();
  if (table->enter(commandName, this) != STATUS_SUCCESS) return STATUS_FAILURE;
  // Stored only after the table has accepted it, because leave() finds the entry by this name.
  name = commandName;
  return STATUS_SUCCESS;
}

Commands* Commands::getCommands() {
  // The first caller stores the table; the table is never deleted, as every global.
  static Commands* table = [] {
    Globals* globals = Globals::getInstance();
    void* kept = globals->get("commands");
    if (kept == nullptr) kept = globals->set("commands", new Commands());
    return static_cast<Commands*>(kept);
  }();
  return table;
}

// Takes no lock itself: enter(), leave() and find() call it with mLock held. A miss returns a
// negative number even for place 0. With "a" and "c" held, searching "b" ends at low = 1 and
// returns -2, which enter() turns back into -(-2) - 1 = 1.
Integer Commands::search(const String& name) const {
  Integer low = 0;
  Integer high = mNames.getCount() - 1;
  while (low <= high) {
    const Integer middle = low + (high - low) / 2;
    const int order = mNames[middle].compare(name);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -low - 1;
}

Status Commands::enter(const String& name, Command* command) {
  LockHolder held(mLock);
  const Integer found = search(name);
  // Entering a command again under its present name succeeds and changes nothing.
  if (found >= 0) return mCommands[found] == command ? STATUS_SUCCESS : STATUS_FAILURE;
  // A renamed command leaves its former entry.
  for (Integer i = 0; i < mCommands.getCount(); ++i) {
    if (mCommands[i] == command) {
      mNames.lessItems(mNames.getIterator(i), 1);
      mCommands.lessItems(mCommands.getIterator(i), 1);
      break;
    }
  }
  // Searched again, since removing the former entry may have shifted the place.
  const Integer at = -search(name) - 1;
  if (mNames.insertItemAt(at, name) == nullptr) return STATUS_FAILURE;
  if (mCommands.insertItemAt(at, command) == nullptr) {
    // Takes the name back out, so that both lists keep matching index for index.
    mNames.lessItems(mNames.getIterator(at), 1);
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

void Commands::leave(Command* command) {
  LockHolder held(mLock);
  const Integer found = search(command->name);
  // After clear() the command's entry may be gone, or the name another command's.
  if (found >= 0 && mCommands[found] == command) {
    mNames.lessItems(mNames.getIterator(found), 1);
    mCommands.lessItems(mCommands.getIterator(found), 1);
  }
}

Command* Commands::find(const String& name) const {
  LockHolder held(mLock);
  const Integer found = search(name);
  return found >= 0 ? mCommands[found] : nullptr;
}

Integer Commands::getCount() const {
  LockHolder held(mLock);
  return mCommands.getCount();
}

void Commands::clear() {
  LockHolder held(mLock);
  mNames.clear();
  mCommands.clear();
}

Status Commands::run(const List<String>& words, String& answer) {
  if (words.isEmpty()) return STATUS_FAILURE;
  Command* command = getCommands()->find(words[0]);
  if (command == nullptr) {
    answer.append(String::format("unknown command: %0", words[0]));
    answer.append('\n');
    return STATUS_FAILURE;
  }
  return command->run(words, answer);
}

Status Commands::run(const String& line, String& answer) {
  List<String> words;
  if (line.parseParameters(words) != STATUS_SUCCESS) {
    answer.append(String::format("unbalanced quote or bracket in command: %0", line));
    answer.append('\n');
    return STATUS_FAILURE;
  }
  return run(words, answer);
}
