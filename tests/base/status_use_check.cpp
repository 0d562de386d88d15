// Compiled by status_use_check.cmake, once as it stands (it must compile) and once per misuse
// (each must be refused): a result dropped unread, and a Status asked for a truth value.
#include "platform/base/Status.h"

Status attempt();

int use() {
  const Status kept = attempt();
  if (kept == STATUS_SUCCESS && attempt() != STATUS_FAILURE && kept.isSuccess()) return 1;
  (void)attempt();  // dropped on purpose: allowed when said so
#if defined(VORN_CHECK_DROPPED)
  attempt();
#elif defined(VORN_CHECK_NEGATED)
  if (!attempt()) return 2;
#elif defined(VORN_CHECK_TESTED)
  if (kept) return 3;
#endif
  return 0;
}
