// Host system commands (host-request client 0) and parameter requests (client 1). The
// handlers run on the main loop's thread, called by the host-request dispatcher with the
// payload and its length. State commands never change the execution state themselves: they
// set ButtonCommand, which the status merge carries to every subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct SimStruct_tag SimStruct;

// System command codes of client 0.
enum : int {
  VORN_SYS_PAUSE = 7,
  VORN_SYS_CALC_STEP = 8,
  VORN_SYS_EXECUTE = 9,
  VORN_SYS_SINGLE_STEP = 10,
  VORN_SYS_TRIM = 11,
  VORN_SYS_SET_TIME_VECTOR = 12,
  VORN_SYS_RESET = 13,
  VORN_SYS_DISCONNECT = 14,
  VORN_SYS_KEEP_ALIVE = 16,
  VORN_SYS_INFOS = 17,
  VORN_SYS_TIME_INFO = 32,
};

// Parameter request codes of client 1.
enum : int {
  VORN_PARAM_CHANGE = 49,
  VORN_PARAM_READ = 50,
};

// Values per parameter page.
inline constexpr unsigned long VORN_MAX_PARAMS_VALUES = 8121;

extern double modelStopTime;   // seconds, 0 none
extern double modelPauseTime;  // seconds, 0 none

// Parameter pages, computed by the main-loop start-up from the parameter vector's size
// (VornParameter_SetPages does it).
extern unsigned long VornMaxParamsValues;
extern unsigned long VornNumParamsValues;         // values per page
extern unsigned long VornNumParamsPages;
extern unsigned long VornNumParamsLastPageValues; // values of the last page

// The pending parameter change, 30 + 12 x VornNumParamsValues bytes. The three array
// positions are byte offsets from the start of the area.
#pragma pack(push, 1)
struct VornParamRecvHeader {
  int16_t code;
  int32_t nbSubsystems;  // subsystems taking part
  int32_t nbParams;      // n changed parameters
  int32_t nbValues;      // m values
  int32_t reserved;
  uint32_t offsetsAt;  // n int32 offsets into the parameter vector
  uint32_t sizesAt;    // n int32 sizes (doubles per parameter)
  uint32_t valuesAt;   // m doubles
};
#pragma pack(pop)
static_assert(sizeof(VornParamRecvHeader) == 30);
extern uint8_t* pVornRecvParameterData;

// Client 0 and client 1 handlers (host-request dispatch).
int VornSystemCtrl_Recv(void* clientData, void* payload, uint32_t length);
int VornParameter_Recv(void* receiveArea, void* payload, uint32_t length);
// Binds the six host-request clients: these two and the host services' four (hostlink/host_clients.h).
void VornHostRequest_SetBuffers();
extern uint8_t VornRecvMainCtrlData[1];  // the system-control client's record; its handler reads nothing

int VornReturnParams_Values(int requestId, unsigned long page);
// Applies the pending change to the model's parameter vector; returns 3.
int VornParameter_Update(SimStruct* model);
int VornParameter_Feedback(int command, int error, const char* text);
// Lets the parameter service apply its pending real-time changes for the next step's time.
int VornParameters_Update(void* callback, SimStruct* model);
int VornParameter_Init();
void VornParameter_Close();
// The send record: the feedback or values record built last (null before VornParameter_Init).
const uint8_t* VornParameter_SendRecord();

// Cuts a parameter vector of `values` doubles into pages (at most 8121 values each; a total
// that is an exact multiple of 8121 has a full last page).
void VornParameter_SetPages(unsigned long values);
// Subsystems taking part in the pending change, and the clearing of its three counts once
// every subsystem has applied it (both used by the status merge).
int VornParameter_SubsystemCount();
void VornParameter_ClearRequest();
