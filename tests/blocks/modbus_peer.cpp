/*
 * Runs a small Modbus TCP server on one background thread that multiplexes its clients with
 * select. Starting it opens the listener and hands that descriptor to the thread, which answers
 * requests from the register tables and closes its sockets on the way out. Tests read and change
 * the same tables from their own thread, so table access and the request counts share one lock.
 * Stopping joins the thread before the libmodbus context it uses is freed.
 */
#include "tests/blocks/modbus_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>

namespace BlocksTest {

ModbusPeer::ModbusPeer(std::vector<int> unitIds, int registers) {
  // Only holding registers are allocated; coils, discrete inputs and input registers get a size of
  // 0.
  for (int id : unitIds) mTables[id] = modbus_mapping_new(0, 0, registers, 0);
}

ModbusPeer::~ModbusPeer() {
  stop();
  for (auto& [id, table] : mTables) modbus_mapping_free(table);
}

bool ModbusPeer::start() {
  stop();
  // On the first start mPort is 0, which lets the system choose. Later starts pass the port read
  // back below.
  mContext = modbus_new_tcp("127.0.0.1", mPort);
  if (mContext == nullptr) return false;
  const int listener = modbus_tcp_listen(mContext, 4);
  if (listener < 0) {
    modbus_free(mContext);
    mContext = nullptr;
    return false;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    // The context stays set here; the next stop, from start or the destructor, frees it.
    close(listener);
    return false;
  }
  mPort = ntohs(bound.sin_port);
  // Cleared before the thread exists; still true after an earlier stop, it would end serve at
  // once.
  mStopping = false;
  mThread = std::thread([this, listener] { serve(listener); });
  return true;
}

void ModbusPeer::stop() {
  if (mThread.joinable()) {
    mStopping = true;
    mThread.join();
  }
  if (mContext != nullptr) {
    modbus_free(mContext);
    mContext = nullptr;
  }
}

void ModbusPeer::set(int unitId, int address, std::vector<uint16_t> values) {
  const std::lock_guard<std::mutex> hold(mLock);
  // An unknown unit id throws std::out_of_range. The address is a direct index, so the whole range
  // must lie inside the table.
  modbus_mapping_t* const table = mTables.at(unitId);
  for (size_t i = 0; i < values.size(); ++i) table->tab_registers[address + static_cast<int>(i)] = values[i];
}

std::vector<uint16_t> ModbusPeer::get(int unitId, int address, int count) const {
  const std::lock_guard<std::mutex> hold(mLock);
  const modbus_mapping_t* const table = mTables.at(unitId);
  return std::vector<uint16_t>(table->tab_registers + address, table->tab_registers + address + count);
}

int ModbusPeer::served(int function) const {
  const std::lock_guard<std::mutex> hold(mLock);
  const auto found = mServed.find(function);
  return found == mServed.end() ? 0 : found->second;
}

void ModbusPeer::serve(int listener) {
  std::set<int> clients;
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  while (!mStopping) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    int highest = listener;
    for (int fd : clients) {
      FD_SET(fd, &readable);
      highest = std::max(highest, fd);
    }
    // Set on each pass because Linux select changes it. The 20 ms limit lets an idle server notice
    // mStopping.
    timeval wait{0, 20000};
    if (select(highest + 1, &readable, nullptr, nullptr, &wait) <= 0) continue;
    if (FD_ISSET(listener, &readable)) {
      const int client = accept(listener, nullptr, nullptr);
      if (client >= 0) clients.insert(client);
    }
    for (auto it = clients.begin(); it != clients.end();) {
      const int fd = *it;
      // A client accepted in this pass is not in readable yet, so it waits for the next select.
      if (!FD_ISSET(fd, &readable)) {
        ++it;
        continue;
      }
      // All clients share one context, so it is pointed at this client's socket before receiving
      // and replying.
      modbus_set_socket(mContext, fd);
      const int length = modbus_receive(mContext, query);
      if (length > 0) {
        // The MBAP header's unit id (byte 6) picks the table; function code follows.
        const std::lock_guard<std::mutex> hold(mLock);
        const auto table = mTables.find(query[6]);
        if (table != mTables.end()) {
          (void)modbus_reply(mContext, query, length, table->second);
          // Counted by function code (byte 7), only for unit ids that have a table.
          ++mServed[query[7]];
        } else {
          (void)modbus_reply_exception(mContext, query, MODBUS_EXCEPTION_GATEWAY_TARGET);
        }
      } else if (length < 0) {
        close(fd);
        // erase returns the next client, so the loop must skip its own increment.
        it = clients.erase(it);
        continue;
      }
      ++it;
    }
  }
  for (int fd : clients) close(fd);
  close(listener);
}

}  // namespace BlocksTest
