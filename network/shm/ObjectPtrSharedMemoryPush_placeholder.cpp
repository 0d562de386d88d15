// Placeholder until push connections over shared memory exist: a shared-memory pointer opens none.
#include "network/shm/ObjectPtrSharedMemory.h"

PushConnection* openSharedMemoryPushConnection(ObjectPtrSharedMemory&, const String&, const Descriptor*) {
  return nullptr;
}
