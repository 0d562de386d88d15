// The simulated machine of a bench from the shell, for demonstrations:
//
//   vorn_ohci_world create NAME HOST...   a world with these hosts, one OHCI card each (GUID
//                                         0x0050f200000000a0 + host index), joined in a chain
//                                         by cables
//   vorn_ohci_world cards NAME            the cards' interrupt attachments in use (open cards)
//   vorn_ohci_world remove NAME
//
// Processes join it with VORN_SIM_WORLD=NAME (and the machine's library, VORN_SIM_LIBRARY); a
// subsystem runs on the host its node map names.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ohcisim/ohci_sim.h"
#include "platform/pcisim/pci_world.h"

namespace {

int create(const std::string& name, int hosts, char** names) {
  std::unique_ptr<VornSim::World> world = VornSim::World::create(name);
  if (!world) {
    std::perror("vorn_ohci_world: cannot create the world");
    return 1;
  }
  if (VornSim::addChainOfHosts(*world, std::vector<std::string>(names, names + hosts)) != 0) {
    std::fprintf(stderr, "vorn_ohci_world: cannot build the hosts, cards and cables\n");
    return 1;
  }
  std::printf("world %s: %d hosts, one OHCI card each, joined by %d cables\n", name.c_str(), hosts, hosts - 1);
  return 0;
}

int cards(const std::string& name) {
  std::unique_ptr<VornSim::World> world = VornSim::World::open(name);
  if (!world) {
    std::fprintf(stderr, "vorn_ohci_world: no world %s\n", name.c_str());
    return 1;
  }
  int open = 0;
  for (const VornSim::SimAttach& attach : world->layout()->attach) open += attach.inUse != 0;
  std::printf("world %s: %d cards open\n", name.c_str(), open);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "create") == 0) return create(argv[2], argc - 3, argv + 3);
  if (argc == 3 && std::strcmp(argv[1], "cards") == 0) return cards(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "remove") == 0) {
    VornSim::World::remove(argv[2]);
    return 0;
  }
  std::fprintf(stderr, "usage: %s create NAME HOST... | cards NAME | remove NAME\n", argv[0]);
  return 2;
}
