// The control socket to the launcher's control process: the announcement of the process id and
// the host ports (message 24), and the information exchange between the subsystems of a model
// (message 27, answered by 28).
#pragma once

#include <cstdint>

#include "rtcore/control_messages.h"

// The connected control socket, 0 when there is none. Stays open for the later exchanges.
extern int tmpCtrlSock;

// Connects to the launcher at address ("host:port"), waits until both port words are published
// (the host-link threads write them; they are read with atomic loads), sends message 24. The
// socket, or 0 on failure; in auto-run mode the current control socket at once.
int SendPidPorts(int processId, int second, int third, const uint16_t* hostRequestPort,
                 const uint16_t* targetRequestPort, const char* address);

// Publishes record (null: an empty one) with the given kind and returns the answer's bytes after
// its header through answerOut (allocated with malloc, the caller frees it): 0; 22 no control
// socket; 5 send, receive or format error; 12 no memory.
int SendCommrtExtraInfo(int kind, const void* record, uint8_t** answerOut, uint32_t* answerLength = nullptr);

// How long an answer may take: the control process answers a gathering exchange only when every
// subsystem of the model has published, which can take the others' whole start-up.
inline constexpr int CTRL_ANSWER_TIMEOUT_S = 300;
inline constexpr int CTRL_PORTS_TIMEOUT_S = 60;
inline constexpr int CTRL_CONNECT_BUDGET_S = 15;
