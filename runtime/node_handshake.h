// The initial handshake with all nodes, the last act of the main-loop start-up: the master
// collects the first status words of every slave through the control process, merges them and
// answers with its own; every subsystem then receives the table of the subsystems' UDP receive
// ports and hands it to the link layer. Every wait is bounded and ends on a stop request.
#pragma once

#include <cstdint>

struct RtShMem;

// How long the master waits for the slaves' words.
inline constexpr int HANDSHAKE_SLAVES_TIMEOUT_S = 60;
// How long a slave waits for the master's words and any subsystem for the node table: the
// master answers only once every slave has met it, which may take the others' whole start-up.
inline constexpr int HANDSHAKE_ANSWER_TIMEOUT_S = 300;

// Failures set the error state (source "WaitAllNodeOk") and leave the stop state in
// StatusLocal. The control socket is closed at the end (not in auto-run mode). reserved (6
// bytes, may be null) and modelName are not used.
void WaitAllNodeOk(int controlSocket, RtShMem* links, uint16_t udpPort, const uint8_t* reserved,
                   const char* modelName);
