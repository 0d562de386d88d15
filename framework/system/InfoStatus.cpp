/*
 * Creates, reads and merges the message list of a status. Access without a list falls back to a
 * per-thread empty one, so callers still get a valid reference. editMessages first tries the
 * allocation again.
 */
#include "framework/system/InfoStatus.h"

#include "platform/base/Memory.h"

namespace {

StatusMessages* newMessages() {
  void* memory = createNew(sizeof(StatusMessages), 1, "StatusMessages", "Common/System/InfoStatus", __LINE__);
  return memory != nullptr ? new (memory) StatusMessages : nullptr;
}

// Stands in for a list that could not be allocated: always empty again when handed out.
List<String>& emptyMessages() {
  thread_local List<String> empty;
  empty.clear();
  return empty;
}

}  // namespace

InfoStatus::InfoStatus(Integer status) : data(status), messages(newMessages()) {}

InfoStatus::InfoStatus(Integer status, const String& message) : InfoStatus(status) {
  editMessages().pushBackItem(message);
}

List<String>& InfoStatus::editMessages() {
  if (!messages) messages = newMessages();
  return messages ? messages->messages : emptyMessages();
}

const List<String>& InfoStatus::getMessages() const {
  return messages ? messages->messages : emptyMessages();
}

void InfoStatus::appendStatus(const InfoStatus& other) {
  // A successful other leaves an earlier failure standing; if both failed, other's code wins.
  if (other.isFailed()) data = other.data;
  // With one shared list, going on would append to the list being walked, whose count would grow
  // at every step.
  if (!other.messages || other.messages == messages) return;
  List<String>& own = editMessages();
  const List<String>& theirs = other.messages->messages;
  for (Integer i = 0; i < theirs.getCount(); ++i) own.pushBackItem(theirs[i]);
}
