/*
 * Defines the stop request, initially 0, and refuses to build where writing it would need a lock.
 */
#include "rtcore/stop_request.h"

std::atomic<short> GBLbuf[VORN_GBLBUF_WORDS] = {};

static_assert(std::atomic<short>::is_always_lock_free, "signal handlers write the stop request");
