// What the reflective-memory tests share: a root of the tests' own whose services are the
// plug-ins placed beside the test program (the simulated driver "RFM/Driver" among them), the
// settings files written into a fresh folder, the driver's call log and board fields read
// through reflection, and the simulated memory segment opened from outside the driver.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/rfm/VnRfm.h"
#include "blocks/simulink/BlockRoot.h"
#include "infrastructure/GlobalRoot.h"
#include "plugins/devices/rfm/SimulatedRfm.h"
#include "tests/blocks/services_root.h"
#include "tests/support/block_record.h"
#include "tests/support/test_support.h"

namespace RfmTest {

typedef BlocksTest::ServicesRoot DriverRoot;
using BlocksTest::ScopedEnv;

// One item of a settings file.
struct Item {
  std::string type;  // "RFM::Data<U16>", "RFM::Functor", ...
  unsigned offset;
  std::string mode;
};

// A VnRfm block whose parameter is the given text, wired with the given port widths (0: no port).
VornTest::BlockSpec vnRfm(const std::string& parameter, int inputs, int outputs);

// The text of a settings file.
std::string settingsText(const std::string& boardType, int pciIndex, const std::string& dolphinSwitch,
                         const std::vector<Item>& items);

// Published driver root, a ring name of the test's own (VORN_RFM_RING), a folder for the settings
// files; at the end the blocks' counters are checked, the segments of the ring removed and the
// root shut down.
class RfmFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the settings file name.vorn into the folder; the block parameter that names it.
  std::string writeSettings(const std::string& name, const std::string& text);
  static VornTest::BlockSpec block(const std::string& parameter, int inputs, int outputs) {
    return vnRfm(parameter, inputs, outputs);
  }

  Service* driver() const;
  // The driver's call log, one word per call, and the words added since the last call of this.
  std::vector<std::string> calls() const;
  std::vector<std::string> newCalls();
  // A one-byte field of the driver's board; -1 when there is no board or no such field.
  int boardByte(const char* field) const;
  // The number of items on the board's list field ("rdatas" or "wdatas"); -1 without board.
  int boardItems(const char* field) const;
  // The simulated memory of a PCI index, mapped from outside the driver (made when absent).
  unsigned char* segment(int pciIndex);

  Vorn::SharedPtr<BaseGlobalRoot> mRoot;
  VornTest::TempDir mFolder;
  std::string mRing;
  size_t mCallsSeen = 0;
  std::vector<std::pair<int, unsigned char*>> mMapped;
};

inline constexpr unsigned kMemorySize = RFM::SimulatedBoard::kMemorySize;

}  // namespace RfmTest
