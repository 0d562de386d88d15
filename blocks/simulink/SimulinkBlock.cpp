/*
 * Builds a block's display name once at construction and keeps the process's current record as a
 * bare pointer.
 */
#include "blocks/simulink/SimulinkBlock.h"

const SimulinkBlock* SimulinkBlock::currentBlock = nullptr;

// With the name VnConnect, full becomes: MEX level2 S-function "VnConnect".
SimulinkBlock::SimulinkBlock(const String& blockName, const CreateBlockDlg& factory)
    : name(blockName), createBlockFc(factory) {
  // No blank between "MEX level" and "2": the tool's own spelling.
  full.append("MEX level").append("2").append(" S-function ").append("\"").append(name).append("\"");
}

Simulink::Function* SimulinkBlock::createBlock() const { return createBlockFc ? createBlockFc() : nullptr; }

const SimulinkBlock* SimulinkBlock::getCurrent() { return currentBlock; }

// Only the address is kept, so the record must outlive its time as current.
void SimulinkBlock::setCurrent(const SimulinkBlock* block) { currentBlock = block; }
