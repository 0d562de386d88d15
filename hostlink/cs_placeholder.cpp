// Placeholder until the client/server buffers are built (see cs_placeholder.h): registration
// gives the client a header of its own and queueing accepts every message without sending it.
#include "hostlink/cs_placeholder.h"

namespace {
CS_ClientHeader gHeaders[36];
}

int32_t CS_CLIENT_MAX_QUEUE[6] = {2005, 5, 2, 5, 5, 1};

int CS_Register(uint16_t, int, CS_Client* client, int) {
  if (client == nullptr || client->kind < 0 || client->kind > 35) return -1;
  client->header = &gHeaders[client->kind];
  client->header->kind = client->kind;
  client->header->active = 1;
  client->header->frameCount = client->frameCount;
  client->state = 1;
  return 0;
}

int CS_RequestSendData(void*, CS_Client* client) {
  if (client == nullptr || client->header == nullptr) return -8;
  return 0;
}
