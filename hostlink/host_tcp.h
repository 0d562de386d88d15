// The TCP steps that the host receive side and the host send side take alike on their
// contexts (TcpRecvContext, TcpSendContext): the error state, the listener, taking a pending
// connection from an allowed peer. Messages stay with the callers, so each side logs in its
// own words.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "os/vorn_comm.h"

inline constexpr int VORN_HOST_NO_SOCKET = -1;
inline constexpr int VORN_HOST_PEER_REFUSED = -3;
inline constexpr int VORN_HOST_WAIT_SLICE_MS = 100;  // waits are cut into slices so a stop is seen quickly

void HostTcp_FormatError(std::atomic<int32_t>* code, char* text, size_t size, int value, const char* format,
                         va_list args);

template <typename Context>
void HostTcp_SetError(Context* context, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
template <typename Context>
void HostTcp_SetError(Context* context, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  HostTcp_FormatError(&context->errorCode, context->errorText, sizeof context->errorText, code, format, args);
  va_end(args);
}

template <typename Context>
bool HostTcp_HasError(const Context* context) {
  return context->errorCode.load(std::memory_order_relaxed) != 0;
}

template <typename Context>
void HostTcp_ClearError(Context* context) {
  context->errorText[0] = '\0';
  context->errorCode.store(0, std::memory_order_release);
}

// The error code, and its text copied into `text` (of `size` bytes) when there is one.
template <typename Context>
int HostTcp_LastError(const Context* context, char* text, size_t size) {
  const int code = context->errorCode.load(std::memory_order_acquire);
  if (code != 0 && text != nullptr) std::snprintf(text, size, "%s", context->errorText);
  return code;
}

// Listens on the context's address and port and publishes the port: 0, or 5 with the error set.
template <typename Context>
int HostTcp_Listen(Context* context) {
  char address[40];
  std::snprintf(address, sizeof address, "%s:%s", context->address, context->port);
  int socket = VornListen(address, context->port);
  if (socket < 0) {
    HostTcp_SetError(context, 5, "Initialize socket failed.");
    return 5;
  }
  context->listenSocket = socket;
  context->listening = 1;
  context->portNumber.store(std::atoi(context->port), std::memory_order_release);
  return 0;
}

// True when a connection is pending on the listener within waitMs; a stop of the process or a
// set abort byte (may be null) ends the wait early.
bool HostTcp_PendingWithin(int listener, int waitMs, const std::atomic<uint8_t>* abortWait);

// The pending connection if its peer may connect: the socket; 0 when none is pending; -1 when the
// accept failed; VORN_HOST_PEER_REFUSED when the peer may not connect (closed at once, its
// address in `peer` for the caller's log).
int HostTcp_AcceptPeer(int listener, char* peer, size_t peerSize);

// Waits, on the installed clock, at most waitMs for `connected` to be set by the side's thread;
// a stop of the process or the end of that thread ends the wait early.
void HostTcp_AwaitConnected(const std::atomic<uint8_t>& connected, int waitMs, const std::atomic<uint8_t>& threadExited);
