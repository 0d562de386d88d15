// Placeholder until push connections over HTTP exist: a remote pointer opens none.
#include "network/remote/ObjectPtrRemote.h"

PushConnection* openRemotePushConnection(ObjectPtrRemote&, const String&, const Descriptor*) { return nullptr; }
