// A Modbus TCP server for the Modbus device's tests, made of Debian's libmodbus and nothing of
// ours: it listens on a loopback port (chosen by the system on the first start, kept over a
// restart), serves functions 3 and 16 over one holding-register table per unit id (the unit id
// of each request picks the table), and runs on a thread of its own until stop.
#pragma once

#include <modbus.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace BlocksTest {

class ModbusPeer {
 public:
  explicit ModbusPeer(std::vector<int> unitIds, int registers = 1024);
  ~ModbusPeer();
  ModbusPeer(const ModbusPeer&) = delete;
  ModbusPeer& operator=(const ModbusPeer&) = delete;

  // Listens (again) on the port; false when it cannot.
  bool start();
  // Closes the listening socket and every client's; the tables stay.
  void stop();
  int port() const { return mPort; }

  void set(int unitId, int address, std::vector<uint16_t> values);
  std::vector<uint16_t> get(int unitId, int address, int count) const;
  // How many requests of that function code were answered.
  int served(int function) const;

 private:
  void serve(int listener);

  std::map<int, modbus_mapping_t*> mTables;
  mutable std::mutex mLock;  // the tables and the counts
  std::map<int, int> mServed;
  modbus_t* mContext = nullptr;
  std::thread mThread;
  std::atomic<bool> mStopping{false};
  int mPort = 0;
};

}  // namespace BlocksTest
