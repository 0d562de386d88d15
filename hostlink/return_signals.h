// Return signals: host-request client 4 reads single values out of the running model (an input
// of an acquisition send block, any block output, the control signals) and writes control values
// into it, outside the acquisition frames. Each answer is one message of client kind 4.
#pragma once

#include <cstdint>

inline constexpr int VORN_SIGNALS_MAX_SEND_BLOCKS = 25;
inline constexpr int VORN_SIGNALS_MAX_VALUES = 8121;  // values of one answer (the slot's room)

enum : uint16_t {
  VORN_SIGNALS_SET_CONTROL = 53,
  VORN_SIGNALS_CONTROL_VALUES = 54,
  VORN_SIGNALS_CONTROL_COUNT = 55,
  VORN_SIGNALS_ACQ_VALUES = 56,
  VORN_SIGNALS_BLOCK_OUTPUTS = 57,
};

// One acquisition send block's inputs.
struct VornSendBlockSignals {
  int32_t inUse;                  // 1
  int32_t width;                  // input width
  const double* const* signals;   // the block's input signal pointers (width of them)
  int32_t group;                  // acquisition group index (number - 1)
};

// The return-signals table: the send blocks in registration order, then the control block's
// values when the model has one (otherwise zero).
struct VornReturnSignalsTable {
  VornSendBlockSignals blocks[VORN_SIGNALS_MAX_SEND_BLOCKS];
  int32_t count;
  int32_t controlPresent;
  int32_t controlCount;
  double* controlValues;
};

extern VornReturnSignalsTable VornRecvSimulinkData;
extern int g_signalsMaxValuesCnt;  // set by the main-loop start-up (8121)

// Appends a send block's entry: 0, or -1 when the table already holds 25 (nothing appended).
int VornSignals_AddSendBlock(int width, const double* const* signals, int group);
// The model's block outputs as doubles (its block-output area over 8 bytes).
int VornSignals_BlockOutputCount();

// Handler of host-request client 4: 0 for a served 53, the queueing result for 54 to 57, -1 for
// a refused request.
int VornReturnSignals_Recv(void* table, void* payload, uint32_t length);
// Registers the kind-4 client: 0 or the registration error.
int VornSignals_Alloc();
int VornSignals_Register(int bytes);
// Forgets the client and empties the table (a closed run).
void VornSignals_Close();

// The answers; request is the payload from offset 4, requestLength its bytes.
int VornSignals_ReqControlValues(VornReturnSignalsTable* table);
int VornSignals_ReqNumControlSignals(VornReturnSignalsTable* table);
int VornSignals_ReqAcqValues(VornReturnSignalsTable* table, const uint8_t* request, uint32_t requestLength);
int VornSignals_ReqDynValues(const uint8_t* request, uint32_t requestLength);
