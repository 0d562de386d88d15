// The VnKXM block: four pairs of model ports to a device that speaks the KXM protocol, through
// the protocol service "KXM/Protocol". Input port n (21 doubles) feeds the transmit fields of the
// service's group n + 1, whose receive fields fill output port n (18 doubles).
//
// The initial conditions write the ten parameters into the service's configuration fields, bind
// the 156 data fields by path once and start the protocol; a step is then typed loads and stores
// through the kept addresses, with no call on the service; terminate raises the quit flag. A
// missing service, or a field that does not resolve to its type, stops the model with "fail to
// get valid KXM" before anything is written: the block never writes through an address it does
// not have. All calls run on the model's thread; the service shares the fields without a lock.
#pragma once

#include "blocks/kxm/KxmFields.h"
#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"

class Root;

class VnKXM_sfun : public Simulink::Function {
 public:
  VnKXM_sfun();
  ~VnKXM_sfun() override;

  void initializeSizes() override;
  void initializeSampleTimes() override;
  void initializeConditions() override;
  void start() override;
  void output(int tid) override;
  void terminate() override;

  // ---- members, in this order ----

  Root* root;  // not owned
  // [j][k]: the field j of group k + 1, field first.
  void* data_input[KXM::kTransmitCount][KXM::kGroups];
  void* data_output[KXM::kReceiveCount][KXM::kGroups];
  bool* quit;
  I32* hwidx;

 private:
  // Reports message (a literal) and makes every later stage a no-op.
  void fail(const char* message);

  bool failed;
  bool bound;  // every field address is had: the steps copy
};

VORN_SIMULINK_BLOCK_DECLARE(VnKXM, VnKXM_NS)
