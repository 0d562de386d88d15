// The exchange core's view of the model's input and output blocks (VnInput, VnOutput), which
// drive their connections themselves inside the model's step: the memory a block's connections
// write or read, its element count and data type id, and the way to hand the block a
// connection. The blocks implement it; the core finds them by name in two process-wide
// registries:
//
//   getVnInputList()    "VnInputList"    key "VnInput:" followed by the block's name parameter
//   getVnOutputList()   "VnOutputList"   key "VnOutput:" followed by the block's name parameter
//
// Each registry is a map sorted by key (String order), each key once, made empty on first use
// and kept until the process ends; it does not own the blocks. A block enters itself when it
// starts (the first block of a name keeps the key) and leaves when it is destroyed, so a lookup
// never reaches a block that is gone.
//
// Threads: no lock. The registries change only when a block starts or is destroyed, on the
// model's thread, and are read by the core while it registers connections; neither overlaps
// the other in the model's order (blocks start in MdlStart, the core registers after it).
#pragma once

#include "framework/system/Global.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "platform/base/BasicTypes.h"
#include "platform/base/String.h"

namespace Vorn {

class Connection;

class ModelBlockPort {
 public:
  ModelBlockPort(const ModelBlockPort&) = delete;
  ModelBlockPort& operator=(const ModelBlockPort&) = delete;

  // The memory the block's connections write (a VnInput's output port) or read (a VnOutput's
  // input port): portWidth elements of the type of incomingType. Null before the block starts.
  virtual void* getPortMemory() const = 0;
  // Hands the block a connection, which it drives from its next step on, after those it holds.
  // The block does not own it. Safe while the model steps (the blocks say how).
  virtual void addConnection(Connection* connection) = 0;

  // Elements exchanged; set when the block starts.
  Integer portWidth;
  // The model's data type id of the block's input port (SimulinkTypes.h); set when it starts.
  Integer incomingType;

 protected:
  ModelBlockPort() : portWidth(0), incomingType(-1) {}
  // Never deleted through the view: the registries do not own their blocks.
  virtual ~ModelBlockPort() = default;
};

typedef ListMap<String, ModelBlockPort*, LessThan<String>> ModelBlockList;

namespace ModelBlocks {

inline constexpr const char* kInputPrefix = "VnInput:";
inline constexpr const char* kOutputPrefix = "VnOutput:";
inline constexpr const char* kInputListName = "VnInputList";
inline constexpr const char* kOutputListName = "VnOutputList";

// The named globals behind the two registries: their name and a cached pointer, null until the
// first access makes or finds the map.
Global<ModelBlockList>& inputListGlobal();
Global<ModelBlockList>& outputListGlobal();

// Enters port under key unless the key is taken; true when port now holds it.
bool enter(ModelBlockList& list, const String& key, ModelBlockPort* port);
// Removes key's entry when it names port (a block that never got the key leaves the holder's
// entry alone); true when an entry went.
bool leave(ModelBlockList& list, const String& key, const ModelBlockPort* port);
// The block entered under key, or null.
ModelBlockPort* find(const ModelBlockList& list, const String& key);

}  // namespace ModelBlocks
}  // namespace Vorn

// The two registries, made empty on first use. Stops the process when it has no Globals table.
Vorn::ModelBlockList* getVnInputList();
Vorn::ModelBlockList* getVnOutputList();
