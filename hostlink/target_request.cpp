#include "hostlink/target_request.h"

#include "hostlink/host_send.h"

int VornHostSendType = 1;

namespace {

struct TargetRequestContext {
  SendQueueRecord* records[2];
  uint8_t interfaceUsed[2];
};

TargetRequestContext* gContext = nullptr;

}  // namespace

int VornTargetRequest_SetClientBuf(int interfaceIndex, int kind) {
  if (kind < 0 || kind >= CS_NB_KINDS || interfaceIndex < 0 || interfaceIndex > 1) return 22;
  if (gContext == nullptr || gContext->interfaceUsed[interfaceIndex] == 0) return 2;
  return 0;
}
