// The VnPickeringBattSim block: one six-channel battery-simulator board, through the driver
// service "Pickering-41-752/Driver". Parameters: 0 the slot, 1 the bus. Inputs (six doubles
// each): 0 voltages, 1 sink currents, 2 enables. Outputs: 0 the interlock state, 1 the board
// error code, 2 the six channel errors.
//
// The first step opens the block's board at its bus and slot and binds its six fields. Every
// step then shows the board error; a stopping code (Pickering::kStoppingCodes) ends the step
// there. Otherwise the three set-point lists are rewritten when any input vector differs, byte
// for byte, from what was last sent (the first step always sends), the interlock state and the
// channel errors are shown, and the board is updated. Every list copy stops at six entries and
// at the list's own count. Each step starts by running the root's deferred work; terminate
// closes the driver once per block. All calls run on the model's thread.
#pragma once

#include <memory>

#include "blocks/battsim/PickeringSettings.h"
#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"
#include "platform/base/List.h"

class Root;

namespace Vorn {
class Board;
class Driver;
}  // namespace Vorn

class VnPickeringBattSim_sfun : public Simulink::Function {
 public:
  // The bytes of one input vector: six doubles.
  static constexpr U32 kRegionBytes = Pickering::kChannels * sizeof(F64);

  VnPickeringBattSim_sfun();
  ~VnPickeringBattSim_sfun() override;

  void initializeSizes() override;
  void initializeSampleTimes() override;
  void initializeConditions() override;
  void start() override;
  void output(int tid) override;
  void terminate() override;

  // ---- members, in this order ----

  bool first;           // until the first output call has bound the board
  Integer SlotID;
  Integer BusID;
  Integer relay_index;  // not used by this block
  Integer size;         // channels: 6
  Root* root;           // not owned
  Vorn::Driver* driver;
  Vorn::Board* board;
  List<F64>* enable_array;
  List<F64>* volt_array;
  List<F64>* isink_array;
  bool* InterlockStatus;
  U32* BoardError;
  List<U32>* ChannelError;
  // The input vectors as last sent to the board, zeroed at first: owned.
  std::unique_ptr<U8[]> EnableRegion;
  std::unique_ptr<U8[]> VoltageRegion;
  std::unique_ptr<U8[]> CurrentRegion;

 private:
  // Reports message (a literal) and makes every later stage a no-op.
  void fail(const char* message);
  // Opens and binds the board; false after a report.
  bool bindBoard();

  bool failed;
  bool sent;  // the set-points went to the board at least once
};

VORN_SIMULINK_BLOCK_DECLARE(VnPickeringBattSim, VnPickeringBattSim_NS)
