// Placeholder until target-request handling is built (see target_request_placeholder.h).
#include "hostlink/target_request_placeholder.h"

int VornTargetRequest_Handle(int, void*) { return 3; }
