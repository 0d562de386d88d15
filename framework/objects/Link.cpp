#include "framework/objects/Link.h"

#include "framework/objects/Object.h"
#include "platform/base/Log.h"

Object* LinkBase::editTarget() const {
  Object* const target = data;
  if (target == nullptr) return nullptr;
  if (target->canWrite()) return target;
  if (target->canEdit()) return target->edit();
  // A locked version that is not the latest of its history cannot be changed at all.
  (void)Log::report(STATUS_FAILURE, "target->canEdit()", __PRETTY_FUNCTION__, "Common/Framework/Link", __LINE__);
  return nullptr;
}
