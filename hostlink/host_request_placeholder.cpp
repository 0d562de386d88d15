// Placeholder until host-request receive and dispatch is built (see host_request_placeholder.h).
#include "hostlink/host_request_placeholder.h"

int VornHostRequest_Handle(int, void*) { return 11; }
