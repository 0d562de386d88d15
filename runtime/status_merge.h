// The status merge: the received status words of the other subsystems into this one's, and the
// execution state that follows from them (the words are in rtcore/status_words.h).
#pragma once

#include <cstdint>

#include "rtcore/status_words.h"

// Merges the received records (indexed by logical node) of the nodes in list (list[0] is the
// count, list[1..count] the nodes; null when nothing arrived) into StatusLocal and maps the
// result to VornExecState. A lone subsystem passes &StatusLocal and null.
void UpdateStatusGlobal(StatusWords* received, const int32_t* list);

void _notify_for_disconnection();

// The words of a freshly started subsystem, as start-up leaves them: every word, command and
// progress value cleared, StatusLocal saying pause, StatusRequest none, VornExecState paused,
// every previousState entry 2, ButtonCommand 2.
void VornStatus_Init();
