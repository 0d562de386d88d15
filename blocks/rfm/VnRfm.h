// The VnRfm block: model signals to and from the items of a reflective-memory board, reached
// through the driver service "RFM/Driver". Parameter 0 names the block's settings file (its
// text up to the last '.' of the file name, then ".vorn"), which lists the items: read items
// ("r") feed output port 0, one element each; write items take input port 0.
//
// All VnRfm blocks of a process share the one driver and its one board. They are numbered in
// the order in which their initial conditions run: block 1 opens the driver at its first output
// call, reads the board at the start of every step and closes the driver at terminate; the last
// block writes the board at the end of every step. A failed open stops the model when
// "RESET_IO_MISSING" is "ON"; otherwise board I/O is off for the rest of the run (one warning).
//
// A step is one virtual call per item, one port fetch per port and at most one read and one
// write of the driver: everything found by name is settled before the first step. After the
// block has reported an error its later calls do nothing; terminate and the destructor are safe
// at any point. All calls run on the model's thread; the shared counters have no lock.
#pragma once

#include <vector>

#include "blocks/rfm/RfmSettings.h"
#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"
#include "platform/base/List.h"
#include "platform/base/Path.h"

class Root;

namespace Vorn {
class Board;
class Driver;
}  // namespace Vorn

namespace RFM {

// The settings file that a block parameter names: the text up to the last '.' of its file-name
// part (all of it when that part has none), then ".vorn".
Path settingsFileName(const String& parameter);

}  // namespace RFM

class VnRfm_sfun : public Simulink::Function {
 public:
  typedef List<Link<RFM::Functor>> Items;

  VnRfm_sfun();
  ~VnRfm_sfun() override;

  void initializeSizes() override;
  void initializeSampleTimes() override;
  void initializeConditions() override;
  // Runs the work queued on the root's deferred delegates, here on the model's thread.
  void start() override;
  void output(int tid) override;
  void terminate() override;

  // ---- shared by all VnRfm blocks of the process ----

  static Integer blocks;        // counted blocks whose terminate has not run
  static bool needs_reading;    // some block has read items and board I/O is on
  static bool needs_writing;    // the same for write items

  // ---- members, in this order ----

  Integer block_index;  // 1-based rank among the counted blocks; 0 while not counted
  bool first;           // until block 1's first output call
  bool cardType;        // false "Vmic", true "Dolphin"
  U8 pciIndex;
  U8 dolphinSwitch;
  Root* root;                      // not owned
  const RFM::Settings* settings;   // owned, with the items its load made: released with the block
  Items rdatas;
  Items wdatas;
  Vorn::Driver* driver;            // not owned
  Integer nread;
  Integer nwrite;

 private:
  // Reports message (a literal) and makes every later stage a no-op.
  void fail(const char* message);
  // The board of the driver's "board" field and its four fields, bound; false when any is
  // missing.
  bool bindBoard(Items*& boardReads, Items*& boardWrites);

  bool failed;
  // The items of rdatas and wdatas (the write items as Link::edit gives them), taken once at the
  // initial conditions so that a step does no lookup.
  std::vector<const RFM::Functor*> mReads;
  std::vector<RFM::Functor*> mWrites;
};

VORN_SIMULINK_BLOCK_DECLARE(VnRfm, VnRfm_NS)
