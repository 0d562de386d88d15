/*
 * Each thread has its own origin; nested scopes must end in reverse order.
 */
#include "platform/base/CallOrigin.h"

namespace {

thread_local uint32_t tOrigin = 0;

}  // namespace

uint32_t CallOrigin::current() { return tOrigin; }

CallOrigin::Scope::Scope(uint32_t peer) : mPrevious(tOrigin) { tOrigin = peer; }

CallOrigin::Scope::~Scope() { tOrigin = mPrevious; }
