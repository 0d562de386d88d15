// Placeholder until the system-control shared memory and its builders are built: the
// feedback and notification entry points that the status merge and the system commands call.
#pragma once

int VornSystemCtrl_Feedback(const char* text);
int VornSystemCtrl_Notify(int code, int value, const char* text, int marker);
int VornSystemCtrl_SendModelInfos();
// 8 while running or single-stepping, 7 while paused, else 3.
int GetHostModelState();
