/*
 * Builds a chain of hosts with the given number of cards each, cabling card c of a host to card c
 * of the host before it, so each card number forms a separate bus.
 */
#include "platform/ohcisim/ohci_sim.h"

namespace VornSim {

int addChainOfHosts(World& world, const std::vector<std::string>& hosts, int cards) {
  for (size_t h = 0; h < hosts.size(); ++h) {
    const int index = world.addHost(hosts[h]);
    if (index < 0) return -1;
    world.host(index)->moduleLoaded = 1;
    for (int c = 0; c < cards; ++c) {
      OhciCardSpec card;
      // Card 1 of host 2 gets 0xB2; the values stay distinct while host indices are below 16.
      card.guidLo = 0xA0u + 0x10u * static_cast<uint32_t>(c) + static_cast<uint32_t>(index);
      DeviceSpec pci;
      pci.vendor = 0x104C;  // a supported OHCI chip
      pci.device = 0x8023;
      pci.slot = c;
      pci.bars[0] = 0xFEB00000u + 0x1000u * static_cast<uint32_t>(c);
      // The card must exist before plugCable can find its port. A failure returns at once and
      // leaves what was already built.
      if (addOhciCard(world, index, card, pci) < 0) return -1;
      // Port 0 towards the previous host, port 1 towards the next.
      if (h > 0 && plugCable(world, index - 1, c, h == 1 ? 0 : 1, index, c, 0) < 0) return -1;
    }
  }
  return 0;
}

}  // namespace VornSim
