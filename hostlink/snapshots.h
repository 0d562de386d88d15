// Snapshots: the complete state of the model of one subsystem at one step, written to a file and
// read back. The host asks through host-request client 2; the status words carry the command so
// that every subsystem takes or restores its own file on the same step; the image is built in
// the snapshot client's frame 0 and written by the target-request layer (local file), the
// feedback goes to the host from frame 1 (client kind 3).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostlink/client_server.h"

typedef struct SimStruct_tag SimStruct;

inline constexpr int VORN_SNAPSHOT_NAME_SIZE = 303;     // the host's file name
inline constexpr int VORN_SNAPSHOT_COMMENT_SIZE = 2048;  // 2047 characters and the zero
inline constexpr int VORN_SNAPSHOT_FEEDBACK_ROOM = 552;  // one feedback message
inline constexpr int VORN_SNAPSHOT_ALLOWANCE = 2077;     // comment, two doubles, three sizes
inline constexpr int VORN_SNAPSHOT_USER_NAME = 256;      // an element's name room

enum : int16_t { VORN_SNAPSHOT_TAKE = 51, VORN_SNAPSHOT_RESTORE = 52 };

// Request of client 2 (little-endian): u16 numbered at 0, u16 command at 2, u16 requested
// number at 6, file name from 8, comment from 311.
inline constexpr uint32_t VORN_SNAPSHOT_OFF_NAME = 8;
inline constexpr uint32_t VORN_SNAPSHOT_OFF_COMMENT = 311;

// An element a block registers for the snapshots.
struct VornSnapshotElement {
  void* data;
  int32_t size;
  char name[VORN_SNAPSHOT_USER_NAME];
  VornSnapshotElement* next;
};

struct VornSnapshotRecord {
  char fileName[4096];
  char baseName[VORN_SNAPSHOT_NAME_SIZE];
  char initialBaseName[306];
  uint16_t numbered;
  char comment[VORN_SNAPSHOT_COMMENT_SIZE];
  unsigned int counter;  // snapshots taken, starts at 1
  int number;
  int initialRestore;
  int parametersOnly;
  CS_Client client;      // kind 3: frame 0 the image, frame 1 the feedback
  int feedbackSent;
  uint8_t* image;        // frame 0's message area
  int32_t imageRoom;
  VornSnapshotElement* elements;
};
extern VornSnapshotRecord snapshot;
extern int snapshotEnabled;
extern uint8_t* snapshotData;  // a file read for a restore
extern uint8_t VornRecvSnapshotData[311];

// Handler of host-request client 2: -1 for a null request, else 0.
int VornSnapshot_Recv(void* data, void* request, uint32_t length);
// Main-loop start: names, sizes and registers the client; 1, -1 registration failed, 12 no memory.
int VornSnapshot_Init(SimStruct* model);
int VornSnapshot_Alloc(CS_Client* client);
int VornSnapshot_Init_FileName(void* ignored);
int VornSnapshot_Take(SimStruct* model, int kind, uint8_t initial);
int VornSnapshot_RestorePrep(SimStruct* model);
int VornSnapshot_Restore(SimStruct* model);
int VornSnapshot_IsDone();
int VornSnapshot_WaitIsDone();
int VornSnapshot_Feedback(int command, int error, const char* message);
int VornSnapshotRegister(void* data, int size, const char* name);
int VornSnapshotSkipBlock(const char* path);
// Frees the restore buffer and the elements, forgets the client (a closed run).
void VornSnapshot_Close();

// The sections of the file, each a function of its own.
int VornSnapshot_SizeOf_ModelData(SimStruct* model);
int VornSnapshot_SizeOf_CheckSum(SimStruct* model);
int VornSnapshot_SizeOf_TimingData(SimStruct* model);
int VornSnapshot_SizeOf_UserData();
int VornSnapshot_Take_ModelData(SimStruct* model, uint8_t* at);
int VornSnapshot_Take_CheckSum(SimStruct* model, uint8_t* at);
int VornSnapshot_Take_TimingData(SimStruct* model, uint8_t* at);
int VornSnapshot_Take_UserData(uint8_t* at);
int VornSnapshot_Restore_ModelData(SimStruct* model, const uint8_t* at);
int VornSnapshot_Restore_TimingData(SimStruct* model, const uint8_t* at);
int VornSnapshot_Restore_DWorkData(SimStruct* model, const uint8_t* at);
int VornSnapshot_Restore_UserData(const uint8_t* at, const uint8_t* end);
