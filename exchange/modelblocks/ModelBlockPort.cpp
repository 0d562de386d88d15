#include "exchange/modelblocks/ModelBlockPort.h"

#include "platform/base/Log.h"

namespace Vorn {
namespace ModelBlocks {

// Function-local, so that a block library's start-up list can set them up during static
// initialisation whatever order the units initialise in. Their destructors free only the names.
Global<ModelBlockList>& inputListGlobal() {
  static Global<ModelBlockList> global(kInputListName);
  return global;
}

Global<ModelBlockList>& outputListGlobal() {
  static Global<ModelBlockList> global(kOutputListName);
  return global;
}

bool enter(ModelBlockList& list, const String& key, ModelBlockPort* port) {
  const ModelBlockList::Iterator entry = list.insertItem(key, port);
  if (entry == nullptr) {
    Log::error("The block %0 cannot be entered in its registry: no memory is left", key);
    return false;
  }
  return entry->value == port;
}

bool leave(ModelBlockList& list, const String& key, const ModelBlockPort* port) {
  const Integer found = list.findIndexOf(key);
  if (found < 0 || list.getValueAt(found) != port) return false;
  list.removeItemAt(found);
  return true;
}

ModelBlockPort* find(const ModelBlockList& list, const String& key) {
  const Integer found = list.findIndexOf(key);
  return found < 0 ? nullptr : list.getValueAt(found);
}

}  // namespace ModelBlocks
}  // namespace Vorn

Vorn::ModelBlockList* getVnInputList() { return Vorn::ModelBlocks::inputListGlobal().get(); }

Vorn::ModelBlockList* getVnOutputList() { return Vorn::ModelBlocks::outputListGlobal().get(); }
