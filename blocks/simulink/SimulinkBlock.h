// SimulinkBlock: a block's registration record for the modelling tool's side: the block's
// S-function name, the name the tool displays and the factory that makes the block object. The
// hook hands the adapter the record of the block a call is for; the process keeps one current
// record, which the adapter reads and replaces (on the tool's one calling thread, unlocked).
#pragma once

#include "blocks/simulink/Simulink.h"
#include "platform/base/Delegate.h"
#include "platform/base/String.h"

class SimulinkBlock {
 public:
  typedef Delegate<Simulink::Function*()> CreateBlockDlg;

  // full becomes MEX level2 S-function "name".
  SimulinkBlock(const String& name, const CreateBlockDlg& factory);
  SimulinkBlock(const SimulinkBlock&) = delete;
  SimulinkBlock& operator=(const SimulinkBlock&) = delete;

  const char* getName() const { return name.get(); }
  const char* getFullName() const { return full.get(); }
  // A new block object, owned by the caller; null without a factory.
  Simulink::Function* createBlock() const;

  static const SimulinkBlock* getCurrent();
  static void setCurrent(const SimulinkBlock* block);

  // ---- members, in this order ----

  String name;
  String full;
  CreateBlockDlg createBlockFc;

 private:
  static const SimulinkBlock* currentBlock;
};

// The block library's one record, for VnConnect (the library's registration unit holds it).
extern const SimulinkBlock simulinkBlock;
