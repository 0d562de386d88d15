// Placeholder until the client/server buffers are built: the client record and the two
// calls with which the parameters client registers and queues its messages.
#pragma once

#include <cstdint>

struct CS_ClientHeader {
  int32_t kind;
  int32_t active;
  int32_t dataSize;
  int32_t triggerMode;
  int32_t frameCount;
  int32_t currentFrame;  // where the next message goes
};

struct CS_Client {
  int32_t state;  // 1 once registered
  int32_t kind;   // 0 to 35
  void* mainMem;
  void* mainMemCopy;
  CS_ClientHeader* header;
  int32_t dataSize;
  int32_t spare;
  int32_t frameCount;
  void* ring;
  uint8_t* frames[2];
};

extern int32_t CS_CLIENT_MAX_QUEUE[6];

int CS_Register(uint16_t model, int slot, CS_Client* client, int allocate);
// Queues a message (its i32 at offset 35 is its total length); 0, -7 full, -8 not registered.
int CS_RequestSendData(void* message, CS_Client* client);
