// The link state shared by the host receive side and the host send side: who is connected, who
// is polled from the main loop, and the requests that one side makes of the other. One record
// per process, reference-counted: TargetComm_Init joins it (creating it on first use),
// TargetComm_Close leaves it, the last user frees it. Flags are single bytes written by one side
// and read by the other, hence atomics.
#pragma once

#include <atomic>
#include <cstdint>

struct SendDescriptor;

// The send side's request function (VornToHost_Request): row, interface, count, output, descriptor.
using TargetCommSendFunction = int (*)(int row, int interfaceIndex, int count, void* out, SendDescriptor* descriptor);

struct TargetCommLink {
  std::atomic<uint8_t> recvPolled;          // 1: the receive side is polled from the main loop
  std::atomic<uint8_t> recvConnected;
  std::atomic<uint8_t> recvChanged;         // set on every change until a user consumes it
  std::atomic<uint8_t> sendPolled;          // 1: the send side is polled from the main loop
  std::atomic<uint8_t> sendConnected;
  std::atomic<uint8_t> sendChanged;
  std::atomic<uint8_t> stop;                // the host sent system command 13
  // A drop names the send connection it means (its sendGeneration; 0: none), so a late drop
  // never closes a newer host's send connection.
  std::atomic<uint32_t> sendDropRequest;
  std::atomic<uint32_t> sendGeneration;     // counts the send side's accepted connections, from 1
  std::atomic<uint8_t> sendConnectRequest;  // accept a new send connection
  std::atomic<uint8_t> sendConnectPending;  // the send thread has a connection step to run
  TargetCommSendFunction sendRequest;       // called directly when the send side is polled
  int32_t sendAcceptWaitMs;
  int32_t recvAcceptWaitMs;                 // 60000
  int32_t recvDataWaitMs;                   // 7000
};

extern TargetCommLink* pSendRecvConn;

TargetCommLink* TargetComm_Init();
void TargetComm_Close();
