/*
 * Joins and leaves run under one mutex, so a single join creates the record and the last leave
 * deletes it.
 */
#include "hostlink/target_comm.h"

#include <mutex>
#include <new>

TargetCommLink* pSendRecvConn = nullptr;

namespace {

std::mutex gLinkMutex;  // joins and leaves happen at start-up and shutdown only
int gLinkUsers = 0;

}  // namespace

TargetCommLink* TargetComm_Init() {
  std::lock_guard<std::mutex> lock(gLinkMutex);
  if (pSendRecvConn == nullptr) {
    pSendRecvConn = new (std::nothrow) TargetCommLink{};
    if (pSendRecvConn == nullptr) return nullptr;
    pSendRecvConn->recvAcceptWaitMs = 60000;
    pSendRecvConn->recvDataWaitMs = 7000;
    gLinkUsers = 0;
  }
  // A failed allocation returns earlier and adds no user.
  ++gLinkUsers;
  return pSendRecvConn;
}

void TargetComm_Close() {
  std::lock_guard<std::mutex> lock(gLinkMutex);
  if (pSendRecvConn == nullptr || gLinkUsers <= 0) return;
  // After two joins, the first leave keeps the record (2 to 1).
  if (--gLinkUsers == 0) {
    delete pSendRecvConn;
    pSendRecvConn = nullptr;
  }
}
