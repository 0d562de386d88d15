// The run's error state: the first fatal error code, who raised it and an optional text
// that replaces the table text. Set at most once per run through ERROR_STATUS.
#pragma once

inline constexpr int VORN_ERROR_MSG_SIZE = 1024;

extern int VornErrorStatus;
extern const char* VornSourceError;
extern char VornErrorMsg[VORN_ERROR_MSG_SIZE];
// Where error prints read the step count; VornInit points it at the real-time memory's counter.
// The host threads read the count too, while start-up moves the pointer and the loop counts:
// they read it with VornActualStep_Count, start-up moves it with VornActualStep_Point.
extern double* VornActualStep;
double VornActualStep_Count();
void VornActualStep_Point(double* counter);

void ERROR_STATUS(int code, const char* source);

// Writes the text of an error code (or VornErrorMsg when set) into a 1024-character buffer.
int FindErrorString(int code, char* buffer);

// Copies a more precise text for the current error into VornErrorMsg (cut at 1023 characters).
void VornSetErrorMsg(const char* text);

// Prints "%s: Error code %d (%s)" for the current error, once per run.
void VornReportError();

// The 160-byte version record of the run-time library.
struct DravikVersionInfo {
  char tag[32];
  char recordVersion[32];
  char libraryVersion[64];
  char build[32];
};
static_assert(sizeof(DravikVersionInfo) == 160);

char* GetDravikVersionInfo(char* buffer);

// Test support: back to the state at process start.
void VornErrorState_Reset();
