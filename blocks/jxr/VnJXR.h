// The VnJXR block: relays of the EBC devices of a JXR network, through the driver service
// "JXR/JXR". Parameter 0 is the mode, compared exactly: 0 configuration (no ports: the node ids
// of parameter 2 join the driver's "ids"), 1 relay input (the input port sets the bytes of one
// relay entry), 2 relay status (the output port shows them), anything else (NaN included) both,
// the output showing the bytes from before this step's input. Parameter 1 is the size code (1: 8
// relays, 2: 16, else 1), parameter 2 the EBC's node id, parameter 3 the 1-based relay index.
//
// Every block opens the driver on its first step and closes it at terminate; the block counted
// last among the relay blocks updates the driver at the end of each step (every configuration
// block does when there is no relay block). Every step starts by running the root's deferred
// work. A step moves at most min(size, entry length) bytes (eight at most in relay-input mode),
// so no port, entry or parameter is read or written past its end. All calls run on the model's
// thread; the shared counter has no lock.
#pragma once

#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"
#include "platform/base/List.h"

class Root;

namespace Vorn {
class Board;
class Driver;
}  // namespace Vorn

class VnJXR_sfun : public Simulink::Function {
 public:
  typedef List<List<Byte>> Relays;

  VnJXR_sfun();
  ~VnJXR_sfun() override;

  void initializeSizes() override;
  void initializeSampleTimes() override;
  void initializeConditions() override;
  void start() override;
  void output(int tid) override;
  void terminate() override;

  // The relay blocks whose initial conditions have run, in the process; never decremented.
  static Integer blocks;

  // ---- members, in this order ----

  bool first;            // until the first output call has done its first-step work
  Integer block_index;   // 0 configuration; else the 1-based rank among the relay blocks
  F64 cfg;               // the mode, as read
  Integer relay_index;   // 1-based, into the EBC's "relays"
  Integer size;          // port width and length of a new relay entry: 8, 16 or 1
  Integer count;         // bytes that the output moves: size, bounded by the entry's length
  Integer nb_nodes;      // configuration: entries of the node list; else the EBC's node id
  F64* node_list;        // configuration: the node list, in the model's parameter array
  I32* status;           // the driver's "status"
  Root* root;            // not owned
  Vorn::Driver* driver;  // not owned
  Vorn::Board* ebc;      // not owned
  Relays* relays;        // the EBC's "relays"

 private:
  enum Mode { CONFIGURATION, RELAY_INPUT, RELAY_STATUS, BOTH };

  // Reports message (a literal) and makes every later stage a no-op.
  void fail(const char* message);
  // The first-step work of a relay block: the EBC, its relay entry and "max_relay"; false
  // after a report.
  bool bindRelay();

  Mode mode;
  bool failed;
  Integer nodes;        // configuration: the node ids to read, bounded by the list's length
  Integer input_count;  // bytes that the input moves: count, and eight at most in relay-input mode
};

VORN_SIMULINK_BLOCK_DECLARE(VnJXR, VnJXR_NS)
