// How the PCI access layer finds the simulated machine: the table a process's set-up installs, or
// the stand-in library that VORN_SIM_LIBRARY names, loaded only when it is safe to run its code.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "links/pci/pci_port.h"
#include "platform/ohcisim/ohci_sim.h"
#include "platform/pcisim/pci_world.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

constexpr char kRefused[] = "VnPci: error opening the simulated machine's library - ";

// A copy of the machine's library in a folder of the test's own, with that folder's rights.
std::string copyLibrary(const VornTest::TempDir& folder, mode_t folderMode) {
  const std::string lib = folder.file("lib");
  mkdir(lib.c_str(), 0755);
  std::ifstream source(VORN_TEST_SIM_LIBRARY, std::ios::binary);
  std::ofstream target(lib + "/libvornsim.so", std::ios::binary);
  target << source.rdbuf();
  target.close();
  chmod((lib + "/libvornsim.so").c_str(), 0755);
  chmod(lib.c_str(), folderMode);
  return lib + "/libvornsim.so";
}

// A library of the system that holds no machine.
std::string systemLibrary() {
  Dl_info info = {};
  double (*cosine)(double) = std::cos;
  return dladdr(reinterpret_cast<void*>(cosine), &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST(SimulatedMachine, WithoutSettingOrSetUpTheSystemServes) {
  // The machine is chosen at the process's first request: each of these in a fresh process.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    ScopedEnv env({"VORN_SIM_LIBRARY"});
    EXPECT_EQ(VnPci_Machine(), nullptr);
    EXPECT_EQ(VnPci_Port(), VnPci_SystemPort());
    EXPECT_EQ(VnPci_Runner(), VnPci_SystemRunner());
    EXPECT_EQ(VnPci_SimulatedHostName(), "");
  });
}

TEST(SimulatedMachine, TheLibraryTheSettingNamesIsTheMachine) {
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    const std::string name = VornTest::uniqueName("vorn_sim_world_");
    std::unique_ptr<VornSim::World> world = VornSim::World::create(name);
    ASSERT_TRUE(world);
    world->addHost("hostA");
    world->addHost("hostB");
    ScopedEnv env;
    env.set("VORN_SIM_LIBRARY", VORN_TEST_SIM_LIBRARY);
    env.set("VORN_SIM_WORLD", name);
    env.set("VORN_SIM_HOST", "hostB");
    const VornSimMachine* machine = VnPci_Machine();
    ASSERT_NE(machine, nullptr);
    EXPECT_NE(machine, VornSim::machine()) << "the library's own copy of the simulator";
    EXPECT_GE(machine->size, sizeof(VornSimMachine));
    EXPECT_NE(VnPci_Port(), VnPci_SystemPort());
    EXPECT_NE(VnPci_Runner(), VnPci_SystemRunner());
    // The library opened the world this process made.
    EXPECT_EQ(VnPci_SimulatedHostName(), "hostB");
    world.reset();
    VornSim::World::remove(name);
  });
}

TEST(SimulatedMachine, AnInstalledMachineComesBeforeTheSetting) {
  ScopedEnv env;
  env.set("VORN_SIM_LIBRARY", VORN_TEST_SIM_LIBRARY);
  VnPci_SetMachine(VornSim::machine());
  EXPECT_EQ(VnPci_Machine(), VornSim::machine());
  EXPECT_NE(VnPci_Port(), VnPci_SystemPort());
  // Put back, the system serves again; the setting is not read any more.
  VnPci_SetMachine(nullptr);
  EXPECT_EQ(VnPci_Machine(), nullptr);
  EXPECT_EQ(VnPci_Port(), VnPci_SystemPort());
}

struct RefusedLibrary {
  const char* name;
  std::function<std::string(const VornTest::TempDir&)> path;
  std::string reason;
};
void PrintTo(const RefusedLibrary& c, std::ostream* out) { *out << c.name; }

class RefusedMachineLibrary : public ::testing::TestWithParam<RefusedLibrary> {};

TEST_P(RefusedMachineLibrary, IsNamedAndTheSystemServes) {
  VORN_EXPECT_IN_FRESH_PROCESS([&] {
    VornTest::TempDir folder;
    ScopedEnv env;
    const std::string path = GetParam().path(folder);
    env.set("VORN_SIM_LIBRARY", path);
    VornTest::LogCapture log;
    EXPECT_EQ(VnPci_Machine(), nullptr);
    EXPECT_EQ(VnPci_Port(), VnPci_SystemPort());
    bool found = false;
    for (const std::string& text : log.texts()) {
      found = found || (text.find(kRefused) != std::string::npos && text.find(GetParam().reason) != std::string::npos);
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(log.texts());
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedMachineLibrary,
    ::testing::Values(
        RefusedLibrary{"Relative", [](const VornTest::TempDir&) { return std::string("build/default/libvornsim.so"); },
                       "VORN_SIM_LIBRARY must be an absolute path without \"..\""},
        RefusedLibrary{"UpAFolder",
                       [](const VornTest::TempDir&) { return std::string(VORN_TEST_SIM_LIBRARY) + "/../libvornsim.so"; },
                       "VORN_SIM_LIBRARY must be an absolute path without \"..\""},
        RefusedLibrary{"Missing", [](const VornTest::TempDir& folder) { return folder.file("libvornsim.so"); },
                       "/libvornsim.so: No such file or directory"},
        RefusedLibrary{"InAFolderOthersMayWrite", [](const VornTest::TempDir& folder) { return copyLibrary(folder, 0775); },
                       "/lib may be written by group or others"},
        RefusedLibrary{"WithoutTheMachine", [](const VornTest::TempDir&) { return systemLibrary(); },
                       ": no VornSimMachine_Get"}),
    [](const ::testing::TestParamInfo<RefusedLibrary>& info) { return std::string(info.param.name); });

}  // namespace
