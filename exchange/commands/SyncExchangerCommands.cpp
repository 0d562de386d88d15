/*
 * Holds the list changes and the event delivery that the commands carry out. A list change is made
 * on the command's private copy while the command is built, and an event's payload is likewise
 * made in the constructor, so execute only has to swap or call.
 */
#include "exchange/commands/SyncExchangerCommands.h"

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Instance.h"

namespace Vorn {

bool AddToList::modify(List<Connection*>& list, Connection* connection) {
  // The room is reserved by the command: the append cannot fail here.
  list.pushBackItem(connection);
  return true;
}

bool RemoveFromList::modify(List<Connection*>& list, Connection* connection) {
  for (Connection** item = list.getBegin(); item != list.getEnd(); ++item) {
    if (*item == connection) {
      // Only the first match is removed, and the loop ends here because the removal shifts the
      // items behind it.
      list.lessItems(item, 1);
      return true;
    }
  }
  return false;
}

SyncExchangerRaiseEventCommand::SyncExchangerRaiseEventCommand(const List<EventCallback>* inCallbacks,
                                                               const Descriptor* inPayloadType,
                                                               const Instance& payload)
    : payloadType(inPayloadType), callbacks(inCallbacks), payloadData(nullptr), mReady(true) {
  // An event without payload is ready at once, and its callbacks receive null.
  if (payloadType == nullptr) return;
  payloadData = payloadType->createInstance();
  mReady = payloadData != nullptr && payloadType->set(Instance(payloadData, payloadType), payload) == STATUS_SUCCESS;
}

SyncExchangerRaiseEventCommand::~SyncExchangerRaiseEventCommand() {
  if (payloadData != nullptr) payloadType->deleteInstance(payloadData);
}

void SyncExchangerRaiseEventCommand::execute() {
  for (const EventCallback* callback = callbacks->getBegin(); callback != callbacks->getEnd(); ++callback) {
    if (*callback) (*callback)(payloadData);
  }
}

}  // namespace Vorn
