// The IEEE 1394 buses of the simulated world: cables between PHY ports, bus resets with their
// self-ID sequences, and the asynchronous packets the controllers exchange.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ohcisim/ohci_sim_internal.h"
#include "platform/base/vorn_clock.h"

namespace VornSim {

namespace {

using namespace OhciReg;

// Marks the world's model area as holding a Topology; with another value there, topology() starts
// an empty one.
constexpr uint32_t kTopologyMagic = 0x31333934;

// Element 0 and element 1 of each array describe the two ends. A slot with inUse 0 is free, and
// its other fields may still hold the last cable's ends.
struct SimCable {
  int32_t inUse;
  int32_t host[2];
  int32_t device[2];
  int32_t port[2];
};

// Lives inside the world's model bytes, so it holds plain fixed-size fields and names cards by
// host and device index, not by pointer. nextToken is advanced at each completed reset to give the
// resulting bus its token.
struct Topology {
  uint32_t magic;
  uint32_t nextToken;
  SimCable cables[kMaxCables];
};
static_assert(sizeof(Topology) <= kWorldModelBytes);

// The world's lock is held by every caller.
Topology* topology(World& world) {
  auto* bus = reinterpret_cast<Topology*>(world.layout()->model);
  if (bus->magic != kTopologyMagic) {
    std::memset(bus, 0, sizeof *bus);
    bus->magic = kTopologyMagic;
  }
  return bus;
}

// One card during the computation of a single reset. Peers are indices into the node vector
// because its growth may move the elements. After assignIds, a parentPort of -1 marks the root.
struct Node {
  OhciCardState* card;
  int parentPort = -1;
  int phyId = -1;
  std::vector<int> peerOf;       // per port: node index of the peer, -1
  std::vector<int> childPorts;
};

int findNode(const std::vector<Node>& nodes, const OhciCardState* card) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].card == card) return static_cast<int>(i);
  }
  return -1;
}

// The cards connected to `start` by cables, with their ports, and the number of cables among them.
std::vector<Node> component(World& world, OhciCardState* start, int* edgesOut) {
  Topology* bus = topology(world);
  std::vector<Node> nodes;
  nodes.push_back({start, -1, -1, std::vector<int>(kPhyPorts, -1), {}});
  // A breadth-first walk: the vector grows while it is being read, so a card found through one
  // cable has its own cables followed later. It ends when no new card turns up.
  for (size_t next = 0; next < nodes.size(); ++next) {
    for (const SimCable& cable : bus->cables) {
      if (cable.inUse == 0) continue;
      // Either end of a cable may be the one on this card, so both are tried.
      for (int side = 0; side < 2; ++side) {
        if (cable.host[side] != nodes[next].card->host || cable.device[side] != nodes[next].card->device) continue;
        OhciCardState* peer = ohciCard(world, cable.host[1 - side], cable.device[1 - side]);
        if (peer == nullptr) continue;
        int index = findNode(nodes, peer);
        if (index < 0) {
          nodes.push_back({peer, -1, -1, std::vector<int>(kPhyPorts, -1), {}});
          index = static_cast<int>(nodes.size()) - 1;
        }
        nodes[next].peerOf[static_cast<size_t>(cable.port[side])] = index;
      }
    }
  }
  // Each cable is counted once, through its end 0. resetLocked compares this number with the
  // number of nodes to detect a loop.
  int edges = 0;
  for (const SimCable& cable : bus->cables) {
    if (cable.inUse == 0) continue;
    OhciCardState* a = ohciCard(world, cable.host[0], cable.device[0]);
    if (a != nullptr && findNode(nodes, a) >= 0) ++edges;
  }
  *edgesOut = edges;
  return nodes;
}

// Tree identifiers: children before their parent, ports in increasing order, the root last.
void assignIds(std::vector<Node>& nodes, int index, int parent, int* next) {
  Node& node = nodes[static_cast<size_t>(index)];
  for (int port = 0; port < kPhyPorts; ++port) {
    const int peer = node.peerOf[static_cast<size_t>(port)];
    if (peer < 0) continue;
    // The port leading back up is noted and not descended into, or the recursion would not end.
    // This relies on the cables forming a tree, which resetLocked checks first; even two cables
    // between the same pair count as a loop there.
    if (peer == parent) {
      node.parentPort = port;
      continue;
    }
    nodes[static_cast<size_t>(index)].childPorts.push_back(port);
    assignIds(nodes, peer, index, next);
  }
  // Numbered after all its children. In a chain A-B-C with A as root, C gets 0, B gets 1 and A
  // gets 2.
  nodes[static_cast<size_t>(index)].phyId = (*next)++;
}

uint32_t portState(const Node& node, int port) {
  // This test must come first: selfIdPackets asks about eight ports per extended packet, and those
  // past the card's count may lie beyond the end of peerOf.
  if (port >= node.card->spec.portCount) return 0;         // not present
  if (node.peerOf[static_cast<size_t>(port)] < 0) return 1;  // not connected
  // 2 means connected to the parent, 3 connected to a child.
  return port == node.parentPort ? 2 : 3;
}

// The self-ID packets of one node (packet 0, then the extended packets for ports 3 and up).
std::vector<uint32_t> selfIdPackets(const Node& node) {
  const OhciCardState* card = node.card;
  const uint32_t id = static_cast<uint32_t>(node.phyId) << 24;
  const int ports = card->spec.portCount;
  std::vector<uint32_t> packets;
  // The fields are the self-ID mark in the top two bits, the phy_ID from bit 24, link active at
  // 22, the gap count from 16, the speed from 14, contender at 11, and two bits for each of ports
  // 0 to 2. A parent on port 0 therefore adds 2 << 6, or 0x80.
  uint32_t packet0 = 2u << 30 | id | (card->phy[4] & 0x80u ? 1u : 0u) << 22 | (card->phy[1] & 0x3Fu) << 16 |
                     (card->spec.phySpeed & 3u) << 14 | (card->phy[4] & 0x40u ? 1u : 0u) << 11 |
                     portState(node, 0) << 6 | portState(node, 1) << 4 | portState(node, 2) << 2;
  // The lowest bit announces that another packet of the same node follows.
  if (ports > 3) packet0 |= 1;
  packets.push_back(packet0);
  // Sequence 0 covers ports 3 to 10, 1 covers 11 to 18 and 2 covers 19 to 26. A card with 16 ports
  // sends packet 0 and two extended ones, and the last has its lowest bit clear.
  for (uint32_t sequence = 0; 3 + 8 * static_cast<int>(sequence) < ports && sequence < 3; ++sequence) {
    uint32_t packet = 2u << 30 | id | 1u << 23 | sequence << 20;
    // The first port of the group lands at bit 16 and the eighth at bit 2.
    for (int i = 0; i < 8; ++i) packet |= portState(node, 3 + 8 * static_cast<int>(sequence) + i) << (16 - 2 * i);
    if (3 + 8 * static_cast<int>(sequence + 1) < ports) packet |= 1;
    packets.push_back(packet);
  }
  return packets;
}

// One card's share of a reset, its lock held: self-ID buffer, counts, node id, PHY status.
void completeReset(World& world, const std::vector<Node>& nodes, size_t self, const std::vector<uint32_t>& sequence,
                   uint32_t token) {
  const Node& node = nodes[self];
  OhciCardState* card = node.card;
  OhciKnobs& knobs = card->knobs;
  const bool isRoot = node.parentPort < 0;
  card->busToken = token;
  ++card->busResets;
  // Eight bits wide, so 255 is followed by 0.
  card->generation = (card->generation + 1) & 0xFF;
  // The root with phy_ID 2 gets 2 << 2 | 2, which is 0x0A.
  card->phy[0] = static_cast<uint8_t>(node.phyId << 2 | (isRoot ? 2 : 0));
  // Clears the loop flag that resetLocked sets while the cables form a loop.
  card->phy[5] &= static_cast<uint8_t>(~0x20);
  for (int port = 0; port < kPhyPorts; ++port) {
    const int peer = node.peerOf[static_cast<size_t>(port)];
    // 0x04 marks a connected port, and 0x08 is added when the port leads to a child.
    card->phyPortStatus[port] = peer < 0 ? 0 : static_cast<uint8_t>(0x04 | (port != node.parentPort ? 0x08 : 0));
    card->phyPortSpeed[port] =
        peer < 0 ? 0 : static_cast<uint8_t>((nodes[static_cast<size_t>(peer)].card->spec.phySpeed & 7) << 5);
  }
  // The bus number in bits 6 to 15 survives the reset; the node number is replaced. The top bit
  // marks the ID as valid, and cardOnBus finds only cards that have it set.
  reg(card, kNodeID) = 0x80000000u | (isRoot ? 0x40000000u : 0) | 0x08000000u | (reg(card, kNodeID) & 0xFFC0u) |
                       static_cast<uint32_t>(node.phyId);

  // The knobs below spoil this copy, so the other cards on the bus still receive the true
  // sequence. Each knob is a count of resets to spoil and drops by one when used.
  std::vector<uint32_t> packets = sequence;
  uint32_t headerGeneration = card->generation;
  uint32_t error = 0;
  uint32_t quadlets;
  if (knobs.selfIdOutOfOrder > 0) {
    --knobs.selfIdOutOfOrder;
    // The second node's packet 0 announces one phy_ID too many.
    int packet0s = 0;
    for (uint32_t& packet : packets) {
      // Bit 23 is set in extended packets, so only packet 0s are counted. Adding 1 << 24 raises
      // the phy_ID field by one.
      if ((packet & 0x00800000u) == 0 && ++packet0s == 2) packet += 1u << 24;
    }
    if (packet0s < 2) packets[0] += 1u << 24;
  }
  if (knobs.selfIdFailedRoot > 0) {
    --knobs.selfIdFailedRoot;
    // The packets are in phy_ID order, so the last packet 0 is the root's. Giving its port 0 a
    // parent leaves the sequence without a root.
    for (size_t i = packets.size(); i-- > 0;) {
      if ((packets[i] & 0x00800000u) == 0) {
        packets[i] = (packets[i] & ~0xC0u) | 0x80u;  // p0: connected to a parent
        break;
      }
    }
  }
  if (knobs.selfIdGenerationMismatch > 0) {
    --knobs.selfIdGenerationMismatch;
    // Only the buffer's header gets the wrong generation; the count register below keeps the right
    // one, so the two disagree.
    headerGeneration = (headerGeneration + 1) & 0xFF;
  }
  if (knobs.selfIdErrorBit > 0) {
    --knobs.selfIdErrorBit;
    error = 0x80000000u;
  }
  if (knobs.selfIdNoPacket0 > 0) {
    --knobs.selfIdNoPacket0;
    packets.clear();
  }
  // One header quadlet, then each packet followed by its inverse: three packets make 7 quadlets.
  quadlets = 1 + 2 * static_cast<uint32_t>(packets.size());
  const uint32_t bufferPhysical = reg(card, kSelfIDBuffer);
  // With this bit clear, neither the buffer nor the count is written, but the events at the end
  // are still raised.
  if ((reg(card, kLinkControlSet) & 0x200u) != 0) {
    auto* buffer = static_cast<uint32_t*>(world.arenaAt(bufferPhysical, quadlets * 4));
    if (buffer != nullptr && quadlets <= 1024) {
      buffer[0] = headerGeneration << 16 | (static_cast<uint32_t>(VornClock_NowNs() / 1000) & 0xFFFF);
      for (size_t i = 0; i < packets.size(); ++i) {
        buffer[1 + 2 * i] = packets[i];
        buffer[2 + 2 * i] = ~packets[i];
      }
      if (knobs.selfIdBadInverse > 0 && !packets.empty()) {
        --knobs.selfIdBadInverse;
        // With n packets, index 2n is the inverse of the last one, so that pair no longer matches.
        buffer[2 * packets.size()] ^= 1;  // the last pair
      }
    }
    if (knobs.selfIdOversize > 0) {
      --knobs.selfIdOversize;
      // Only the reported count grows, and it still fits the 11-bit field. Nothing more is written
      // to the buffer.
      quadlets = 1100;
    }
    reg(card, kSelfIDCount) = error | card->generation << 16 | (quadlets & 0x7FF) << 2;
  }
  // Raised last, because the simulated handler may run inside this call and wake a reader, who
  // must find the registers and buffer complete.
  raiseEvents(card, kEventBusReset | kEventSelfIdComplete);
}

// A reset of the bus `start` is on; the world's lock is held.
void resetLocked(World& world, OhciCardState* start) {
  int edges = 0;
  std::vector<Node> nodes = component(world, start, &edges);
  // A tree of n nodes has n - 1 cables, so n or more means a loop. The cards then keep their
  // earlier identifiers and tokens, and no event is raised.
  if (edges >= static_cast<int>(nodes.size())) {
    // A loop: arbitration never ends, every PHY reports it.
    for (Node& node : nodes) {
      CardLock lock(node.card);
      node.card->phy[5] |= 0x20;
    }
    return;
  }
  // The root is the card listed first in the world, so identifiers do not depend on who reset.
  size_t root = 0;
  for (size_t i = 1; i < nodes.size(); ++i) {
    const OhciCardState* a = nodes[i].card;
    const OhciCardState* b = nodes[root].card;
    if (a->host < b->host || (a->host == b->host && a->device < b->device)) root = i;
  }
  int next = 0;
  assignIds(nodes, static_cast<int>(root), -1, &next);
  // Maps each phy_ID back to its node, so that the packets below are gathered in the order of the
  // identifiers.
  std::vector<size_t> byId(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) byId[static_cast<size_t>(nodes[i].phyId)] = i;
  std::vector<uint32_t> sequence;
  for (size_t id = 0; id < nodes.size(); ++id) {
    CardLock lock(nodes[byId[id]].card);
    for (uint32_t packet : selfIdPackets(nodes[byId[id]])) sequence.push_back(packet);
  }
  // Every card of this bus gets the same new token. Cards on other buses hold different ones,
  // which is how cardOnBus and broadcasts keep apart buses that use the same node numbers.
  const uint32_t token = ++topology(world)->nextToken;
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Cards are locked one after another, so no two card locks are held together here.
    CardLock lock(nodes[i].card);
    completeReset(world, nodes, i, sequence, token);
  }
}

OhciCardState* cardOnBus(World& world, uint32_t token, uint32_t node) {
  for (int h = 0; h < world.layout()->hostCount; ++h) {
    for (int d = 0; d < world.host(h)->deviceCount; ++d) {
      OhciCardState* card = ohciCard(world, h, d);
      if (card == nullptr) continue;
      CardLock lock(card);
      // The lock ends with the return, so callers lock the card again before they use its
      // registers.
      if (card->busToken == token && (reg(card, kNodeID) & 0x3F) == node && (reg(card, kNodeID) & 0x80000000u) != 0) {
        return card;
      }
    }
  }
  return nullptr;
}

// A quadlet read answered from the responder's configuration ROM into the requester's response
// receive context; false when nobody answers.
bool answerQuadletRead(World& world, OhciCardState* requester, OhciCardState* responder, uint32_t tLabel,
                       uint32_t offsetHigh, uint32_t offsetLow) {
  // What is needed from the responder is copied under its lock, which is released before the
  // requester's is taken, so the two are not held together.
  uint32_t romMap, sourceNode;
  {
    CardLock lock(responder);
    if ((reg(responder, kHCControlSet) & kHCLinkEnable) == 0) return false;
    romMap = reg(responder, kConfigROMmap);
    sourceNode = reg(responder, kNodeID) & 0xFFFF;
  }
  // Only the 1024 bytes of the configuration ROM answer, and only once it is mapped. Offset
  // 0xF0000408 reads the quadlet at romMap + 8.
  if (romMap == 0 || offsetHigh != 0xFFFF || offsetLow < 0xF0000400u || offsetLow >= 0xF0000800u) return false;
  const auto* rom = static_cast<const uint8_t*>(world.arenaAt(romMap + (offsetLow - 0xF0000400u), 4));
  if (rom == nullptr) return false;
  uint32_t data;
  std::memcpy(&data, rom, 4);  // bytes cross the bus unchanged

  CardLock lock(requester);
  uint32_t& control = reg(requester, kARResponseContext);
  if ((control & 0x8000u) == 0 || (control & 0x0400u) == 0) return true;  // answered, but nobody listens
  const uint32_t descriptorAddress = reg(requester, kARResponseContext + 0xC) & ~0xFu;
  auto* descriptor = static_cast<uint32_t*>(world.arenaAt(descriptorAddress, 16));
  if (descriptor == nullptr) return true;
  const uint32_t reqCount = descriptor[0] & 0xFFFF, resCount = descriptor[3] & 0xFFFF;
  // The response takes 20 bytes, four quadlets and a trailer. With less room it is dropped, yet
  // still counts as answered.
  if (resCount < 20 || resCount > reqCount) return true;
  // resCount is the space left, so the difference is where the last packet ended: 4096 requested
  // with 4076 left gives offset 20.
  auto* packet = static_cast<uint32_t*>(world.arenaAt(descriptor[1] + (reqCount - resCount), 20));
  if (packet == nullptr) return true;
  const uint32_t ownNode = reg(requester, kNodeID) & 0xFFFF;
  packet[0] = ownNode << 16 | tLabel << 10 | 1u << 8 | 6u << 4;  // read quadlet response
  packet[1] = sourceNode << 16;                                   // rcode 0
  packet[2] = 0;
  packet[3] = data;
  packet[4] = 0x11u << 16;
  const uint32_t left = resCount - 20;
  descriptor[3] = (0x8400u | 0x11u) << 16 | left;
  control = (control & ~0x1Fu) | 0x11u;
  if ((descriptor[2] & 0xF) == 0) control &= ~0x0400u;  // Z 0: the program ends with this buffer
  raiseEvents(requester, kEventRSPkt | kEventARRS);
  return true;
}

constexpr uint32_t kContextBase[2] = {kATRequestContext, kATResponseContext};

// The four-bit field n stands for 2 to the power n + 1 bytes: 8 means 512 and 10 means 2048.
uint32_t maxRecBytes(OhciCardState* card) { return 1u << (((reg(card, kBusOptions) >> 12) & 0xF) + 1); }

// A block write from `sender` to one receiver, as its controller stores it; the ack.
uint32_t deliverBlockWrite(World& world, OhciCardState* sender, OhciCardState* receiver, const uint32_t* header,
                           const uint8_t* data, uint32_t length) {
  uint32_t sourceId, destinationId;
  {
    CardLock lock(sender);
    sourceId = reg(sender, kNodeID) & 0xFFFF;
  }
  {
    // Released before receivePacket, which takes the receiver's lock itself.
    CardLock lock(receiver);
    if ((reg(receiver, kHCControlSet) & kHCLinkEnable) == 0) return 0x03;  // no link: no ack
    if (length > maxRecBytes(receiver)) return 0x1D;                     // ack_data_error
    destinationId = header[1] >> 16;
  }
  // A transmit header carries the destination in its second quadlet, a received one in its first,
  // with the source taking its place. The mask 0xFF00 keeps the transaction label and retry bits,
  // and 1 << 4 is the code of a block write.
  const std::vector<uint32_t> arHeader = {destinationId << 16 | (header[0] & 0xFF00u) | 1u << 4,
                                          sourceId << 16 | (header[1] & 0xFFFF), header[2], length << 16};
  return receivePacket(world, receiver, arHeader, data, length, (header[0] >> 16) & 7) ? 0x11u : 0x1Du;
}

// Block writes to a node or, for node 63, to every other card of the bus.
uint32_t transmitBlockWrite(World& world, OhciCardState* card, uint32_t token, const uint32_t* header,
                            const uint32_t* outputLast) {
  const uint32_t length = outputLast[0] & 0xFFFF;
  const auto* data = static_cast<const uint8_t*>(world.arenaAt(outputLast[1], length));
  if (length > 0 && data == nullptr) return 0x07;  // evt_data_read
  const uint32_t destination = (header[1] >> 16) & 0x3F;
  if (destination != 63) {
    OhciCardState* receiver = cardOnBus(world, token, destination);
    // A write to an absent node or to the sender itself ends as a missing ack.
    return receiver == nullptr || receiver == card ? 0x03u : deliverBlockWrite(world, card, receiver, header, data, length);
  }
  {
    CardLock lock(card);
    ++card->broadcastsSent;
  }
  for (int h = 0; h < world.layout()->hostCount; ++h) {
    for (int d = 0; d < world.host(h)->deviceCount; ++d) {
      OhciCardState* receiver = ohciCard(world, h, d);
      if (receiver == nullptr || receiver == card) continue;
      bool sameBus;
      {
        // The test has its own short lock, because deliverBlockWrite locks the same receiver
        // again.
        CardLock lock(receiver);
        sameBus = receiver->busToken == token && (reg(receiver, kNodeID) & 0x80000000u) != 0;
      }
      if (sameBus) deliverBlockWrite(world, card, receiver, header, data, length);
    }
  }
  // A broadcast completes whatever the receivers reported; their acks are not collected.
  return 0x11;
}

void recordResponse(World& world, OhciCardState* card, const uint32_t* header, const uint32_t* outputLast) {
  SentResponse response{};
  response.destination = (header[1] >> 16) & 0x3F;
  response.tLabel = (header[0] >> 10) & 0x3F;
  response.rcode = (header[1] >> 12) & 0xF;
  response.length = header[3] >> 16;
  // At most as many bytes as the log entry holds are copied, while length keeps the size given in
  // the header.
  const uint32_t copied = std::min<uint32_t>(outputLast[0] & 0xFFFF, sizeof response.data);
  const auto* data = static_cast<const uint8_t*>(world.arenaAt(outputLast[1], copied));
  if (data != nullptr && copied > 0) std::memcpy(response.data, data, copied);
  CardLock lock(card);
  // responsesSent keeps counting and its remainder picks the slot, so the oldest entry is
  // overwritten once the log is full. sentResponses relies on the same arithmetic.
  card->responses[card->responsesSent % kResponseLogSize] = response;
  ++card->responsesSent;
}

// One descriptor block of a transmit program; its ack (or event code), and where the program
// goes on.
uint32_t transmitBlock(World& world, OhciCardState* card, int which, uint32_t block, uint32_t* lastOutputLast,
                       uint32_t* next) {
  // The low four bits give the number of 16-byte descriptors and the rest the address: 0x12343
  // means three descriptors at 0x12340.
  const uint32_t address = block & ~0xFu;
  const uint32_t z = block & 0xF;
  auto* words = static_cast<uint32_t*>(world.arenaAt(address, z * 16));
  *next = 0;
  // An immediate descriptor takes two units, its control words and then the packet header, so
  // fewer cannot hold a block.
  if (words == nullptr || z < 2) return 0x06;  // evt_descriptor_read
  const uint32_t cmd = words[0] >> 28, key = (words[0] >> 24) & 7;
  // Command 1 is a packet without separate data, whose first descriptor is also its last.
  // Otherwise the last descriptor follows the two immediate units, eight words in, and points at
  // the data.
  uint32_t* outputLast = cmd == 1 ? words : (z >= 3 ? words + 8 : nullptr);
  if (key != 2 || outputLast == nullptr || (outputLast[0] >> 28) != 1) return 0x06;
  const uint32_t* header = words + 4;
  const uint32_t tCode = (header[0] >> 4) & 0xF;
  uint32_t ack = 0x11;
  uint32_t token, knobAck;
  bool dead;
  {
    // The token and the knobs are copied under one lock. It must be released before the calls
    // below, which lock this card or others.
    CardLock lock(card);
    token = card->busToken;
    knobAck = card->knobs.ackCode;
    dead = card->knobs.deadTransmit > 0;
    if (dead) --card->knobs.deadTransmit;
  }
  if (dead) return 0x0E;  // evt_unknown: the context dies
  // A quadlet read request needs three header quadlets, hence the 12 bytes.
  if (which == 0 && tCode == 4 && (words[0] & 0xFFFF) >= 12) {
    const uint32_t destination = header[1] >> 16;
    OhciCardState* responder = cardOnBus(world, token, destination & 0x3F);
    if (responder == nullptr || responder == card) {
      ack = 0x03;  // evt_missing_ack
    } else {
      answerQuadletRead(world, card, responder, (header[0] >> 10) & 0x3F, header[1] & 0xFFFF, header[2]);
    }
  } else if (which == 0 && tCode == 1 && cmd == 0) {
    ack = transmitBlockWrite(world, card, token, header, outputLast);
  } else if (which == 1 && tCode == 7 && cmd == 0) {
    recordResponse(world, card, header, outputLast);
  }
  // The knob replaces only a successful ack, so real failures stay visible.
  if (knobAck != 0 && ack == 0x11) ack = knobAck;
  // Status write-back, then on along the branch while Z is not 0.
  __atomic_store_n(&outputLast[3], (0x8400u | ack) << 16 | (static_cast<uint32_t>(VornClock_NowNs() / 125000) & 0xFFFF),
                   __ATOMIC_RELEASE);
  *lastOutputLast = static_cast<uint32_t>(address + static_cast<uint32_t>((outputLast - words) * 4));
  *next = (outputLast[2] & 0xF) != 0 ? outputLast[2] : 0;
  return ack;
}

void runTransmit(World& world, OhciCardState* card, int which) {
  const uint32_t base = kContextBase[which];
  // The bound makes a program that branches back to itself return to the caller.
  for (int blocks = 0; blocks < 256; ++blocks) {
    uint32_t current;
    {
      CardLock lock(card);
      TransmitState& state = card->transmit[which];
      // Bit 0x8000 is run and 0x0800 is dead: a stopped or failed context processes nothing.
      if ((reg(card, base) & 0x8000u) == 0 || (reg(card, base) & 0x0800u) != 0) return;
      if (state.current == 0 && state.lastOutputLast != 0) {
        // A wake: the program may have grown behind its last descriptor.
        const auto* last = static_cast<const uint32_t*>(world.arenaAt(state.lastOutputLast, 16));
        if (last != nullptr && (__atomic_load_n(&last[2], __ATOMIC_ACQUIRE) & 0xF) != 0) state.current = last[2];
      }
      current = state.current;
      // The program has run out: the context goes inactive but keeps lastOutputLast, so a later
      // wake can follow a branch added there.
      if (current == 0) {
        reg(card, base) &= ~0x0400u;
        return;
      }
      reg(card, base) |= 0x0400u;
    }
    // Runs without the card's lock, because transmitBlock takes it and those of the receivers.
    uint32_t lastOutputLast = 0, next = 0;
    const uint32_t ack = transmitBlock(world, card, which, current, &lastOutputLast, &next);
    CardLock lock(card);
    TransmitState& state = card->transmit[which];
    // The lock was open during the block, so the context may have been stopped or restarted; its
    // new state must not be overwritten.
    if (state.current != current) return;  // stopped meanwhile
    uint32_t& control = reg(card, base);
    control = (control & ~0x1Fu) | ack;
    if (ack == 0x06 || ack == 0x0E) {
      control = (control & ~0x0400u) | 0x0800u;  // dead
      state.current = 0;
      return;
    }
    // Remembered for the wake case above, where the branch of this descriptor is read again.
    state.lastOutputLast = lastOutputLast;
    state.current = next;
    state.reportActive = 1;
    raiseEvents(card, which == 0 ? kEventReqTxComplete : 0x2u);  // reqTxComplete, respTxComplete
  }
}

// The background pump of deferred mode: runs the programs whose delay is over.
class TransmitPump {
 public:
  ~TransmitPump() { stop(); }
  void ensureRunning() {
    std::lock_guard<std::mutex> lock(mMutex);
    // A running thread is left alone; one serves all the cards.
    if (mThread.joinable()) return;
    mStop = false;
    mThread = std::thread([this] { loop(); });
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    // Joined after the mutex is released: the loop takes the mutex on each turn, so joining while
    // holding it would deadlock.
    if (mThread.joinable()) mThread.join();
  }

 private:
  void loop() {
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStop) return;
      }
      World* world = processWorld();
      if (world != nullptr) runDue(*world);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  static void runDue(World& world) {
    // The delays follow the system clock, as runPendingWork's due times do, so a test clock that
    // stands still does not hold them up.
    const uint64_t now = VornClock_SystemNowNs();
    for (int h = 0; h < world.layout()->hostCount; ++h) {
      for (int d = 0; d < world.host(h)->deviceCount; ++d) {
        OhciCardState* card = ohciCard(world, h, d);
        if (card == nullptr) continue;
        for (int which = 0; which < 2; ++which) {
          bool due;
          {
            CardLock lock(card);
            due = card->transmit[which].dueNs != 0 && card->transmit[which].dueNs <= now;
            // Cleared before the run, so a wake that arrives during it can set a new due time.
            if (due) card->transmit[which].dueNs = 0;
          }
          if (due) {
            // The card's lock is already released here: the world's lock is taken before a card's,
            // and the reverse order could deadlock with a reset.
            World::Guard guard(world);
            runTransmit(world, card, which);
          }
        }
      }
    }
  }
  std::mutex mMutex;
  std::thread mThread;
  bool mStop = false;
};

TransmitPump gPump;

// True for an existing port with no cable in it. It reads the topology, so the caller holds the
// world's lock.
bool validPort(World& world, int host, int device, int port) {
  OhciCardState* card = ohciCard(world, host, device);
  if (card == nullptr || port < 0 || port >= card->spec.portCount || port >= kPhyPorts) return false;
  for (const SimCable& cable : topology(world)->cables) {
    for (int side = 0; side < 2 && cable.inUse != 0; ++side) {
      if (cable.host[side] == host && cable.device[side] == device && cable.port[side] == port) return false;
    }
  }
  return true;
}

}  // namespace

namespace {

constexpr uint32_t kMasterIntEnable = 0x80000000u;
// The ring's 500 four-byte words fill bytes 36 to 2035, so the write index at 2036 follows
// directly. The whole record must span at least the 2052 bytes that findHandler asks for.
constexpr uint32_t kIsrRingOffset = 36;
constexpr uint32_t kIsrRingSize = 500;
constexpr uint32_t kIsrWriteIndexOffset = 2036;
constexpr uint32_t kIsrTxCountOffset = 2044;

// The attachment of this board and the record it shares with the kernel handler (the helper's
// shared block that starts with the board's PciDevice). Read without the world's lock: the
// handler runs inside register accesses and bus resets that may hold it.
bool findHandler(World& world, OhciCardState* card, SimAttach** attachOut, uint8_t** recordOut) {
  SimHost* owner = world.host(card->host);
  if (owner == nullptr) return false;
  const uint32_t handle = owner->devices[card->device].handle;
  SimAttach* attach = nullptr;
  for (SimAttach& candidate : world.layout()->attach) {
    if (__atomic_load_n(&candidate.inUse, __ATOMIC_ACQUIRE) != 0 && candidate.host == card->host &&
        candidate.helperHandle == handle) {
      attach = &candidate;
    }
  }
  if (attach == nullptr) return false;
  // The record's address is remembered per attachment, so the blocks are searched only when the
  // attachment changes. The id is cleared first, so a failed search is tried again next time.
  if (card->isrAttachId != attach->id) {
    card->isrAttachId = 0;
    for (const SimBlock& block : world.layout()->blocks) {
      if (block.kind != kBlockShared || block.host != card->host || block.size < 2052) continue;
      const auto* record = static_cast<const uint8_t*>(world.arenaAt(block.physical, 2052));
      uint32_t recordHandle;
      // The shared block belongs to this board when the handle at byte 8 equals the device's.
      std::memcpy(&recordHandle, record + 8, 4);
      if (recordHandle == handle) {
        card->isrAttachId = attach->id;
        card->isrPhysical = block.physical;
      }
    }
    if (card->isrAttachId == 0) return false;
  }
  *attachOut = attach;
  *recordOut = static_cast<uint8_t*>(world.arenaAt(card->isrPhysical, 2052));
  return *recordOut != nullptr;
}

// The kernel handler: takes the unmasked events, appends them to the ring (the word, then the
// write index), counts transmit completions and wakes the waiter of request 8.
void takeInterrupt(OhciCardState* card) {
  World* world = processWorld();
  SimAttach* attach = nullptr;
  uint8_t* record = nullptr;
  if (world == nullptr || !findHandler(*world, card, &attach, &record)) return;
  // Only events that are both raised and unmasked are taken; masked ones stay pending in the event
  // register.
  const uint32_t events = reg(card, kIntEventSet) & reg(card, kIntMaskSet) & ~kMasterIntEnable;
  if (events == 0) return;
  reg(card, kIntEventSet) &= ~events;  // the handler acknowledges what it takes
  auto* ring = reinterpret_cast<uint32_t*>(record + kIsrRingOffset);
  auto* writeIndex = reinterpret_cast<uint32_t*>(record + kIsrWriteIndexOffset);
  uint32_t index = __atomic_load_n(writeIndex, __ATOMIC_RELAXED);
  // The index comes from shared memory, so a value outside the ring restarts at 0 before it is
  // used.
  if (index >= kIsrRingSize) index = 0;
  __atomic_store_n(&ring[index], events, __ATOMIC_RELAXED);
  // The release store comes after the word, so a reader who acquires the new index also sees the
  // word. Index 499 is followed by 0.
  __atomic_store_n(writeIndex, (index + 1) % kIsrRingSize, __ATOMIC_RELEASE);
  if ((events & kEventReqTxComplete) != 0) __atomic_add_fetch(record + kIsrTxCountOffset, 1, __ATOMIC_RELEASE);
  ++card->interrupts;
  int value = 0;
  sem_getvalue(&attach->irq, &value);
  // Posting only at a count of 0 merges a burst of interrupts into one wake. A masked attachment
  // is not woken, though its events are already in the ring.
  if (value == 0 && attach->masked == 0) sem_post(&attach->irq);
}

}  // namespace

// Called with the card's lock held. While the master enable is clear, raised events simply stay in
// the register.
void evaluateInterrupt(OhciCardState* card) {
  if ((reg(card, kIntMaskSet) & kMasterIntEnable) == 0) return;
  if ((reg(card, kIntEventSet) & reg(card, kIntMaskSet) & ~kMasterIntEnable) != 0) takeInterrupt(card);
}

void raiseEvents(OhciCardState* card, uint32_t events) {
  reg(card, kIntEventSet) |= events;
  evaluateInterrupt(card);
}

// For callers that do not hold the card's lock; raiseEvents expects it to be held.
void raiseCardEvents(OhciCardState* card, uint32_t events) {
  CardLock lock(card);
  raiseEvents(card, events);
}

namespace {

// A view of a descriptor in the arena, not a copy, so setResCount changes what the driver sees.
// resCount is the number of bytes still free in the buffer.
struct ArDescriptor {
  uint32_t* words;  // control, dataAddress, branch, status
  uint32_t reqCount() const { return words[0] & 0xFFFF; }
  uint32_t resCount() const { return words[3] & 0xFFFF; }
  void setResCount(uint32_t count) { words[3] = (0x8400u | 0x11u) << 16 | (count & 0xFFFF); }
};

bool descriptorAt(World& world, uint32_t address, ArDescriptor* out) {
  out->words = static_cast<uint32_t*>(world.arenaAt(address, 16));
  // A residue above the requested count would make reqCount - resCount wrap around, so such a
  // descriptor is refused.
  return out->words != nullptr && out->resCount() <= out->reqCount();
}

bool copyToBuffer(World& world, const ArDescriptor& descriptor, uint32_t offset, const uint8_t* bytes, uint32_t n) {
  auto* target = static_cast<uint8_t*>(world.arenaAt(descriptor.words[1] + offset, n));
  if (target == nullptr) return false;
  std::memcpy(target, bytes, n);
  return true;
}

// Buffer-fill mode: the packet goes where the last one ended; what does not fit continues at
// the start of the next buffer when its descriptor is armed (Z 1), else the packet is lost.
bool fillRequestBuffers(World& world, OhciCardState* card, const std::vector<uint8_t>& packet) {
  if ((reg(card, kARRequestContext) & 0x8000u) == 0 || card->arRequestDescriptor == 0) return false;
  ArDescriptor current;
  if (!descriptorAt(world, card->arRequestDescriptor, &current)) return false;
  const auto total = static_cast<uint32_t>(packet.size());
  if (current.resCount() == 0) {
    // The full buffer had no armed successor when it was filled; the driver may have linked one
    // since.
    if ((current.words[2] & 0xF) == 0) return false;
    card->arRequestDescriptor = current.words[2] & ~0xFu;
    if (!descriptorAt(world, card->arRequestDescriptor, &current)) return false;
  }
  const uint32_t space = current.resCount();
  if (total <= space) {
    if (!copyToBuffer(world, current, current.reqCount() - space, packet.data(), total)) return false;
    current.setResCount(space - total);
    // A buffer filled to its end is left at once for the armed next one, as the controller does.
    if (space == total && (current.words[2] & 0xF) != 0) card->arRequestDescriptor = current.words[2] & ~0xFu;
    return true;
  }
  // With 100 bytes free in a buffer of 4096, a packet of 120 puts 100 at offset 3996 and 20 at the
  // start of the next. The next buffer must be untouched and large enough for the rest, since a
  // packet spans at most two.
  ArDescriptor next;
  if ((current.words[2] & 0xF) == 0 || !descriptorAt(world, current.words[2] & ~0xFu, &next) ||
      next.resCount() != next.reqCount() || next.reqCount() < total - space) {
    return false;
  }
  if (!copyToBuffer(world, current, current.reqCount() - space, packet.data(), space) ||
      !copyToBuffer(world, next, 0, packet.data() + space, total - space)) {
    return false;
  }
  // The counts change only after both copies succeeded, so a packet that is lost leaves both
  // descriptors as they were.
  current.setResCount(0);
  next.setResCount(next.reqCount() - (total - space));
  card->arRequestDescriptor = current.words[2] & ~0xFu;
  return true;
}

}  // namespace

bool receivePacket(World& world, OhciCardState* card, const std::vector<uint32_t>& header, const void* data,
                   uint32_t length, uint32_t speedCode) {
  // Header, data padded to whole quadlets, and a trailer: 5 data bytes after a 16-byte header make
  // 16 + 8 + 4 = 28. The zero fill provides the padding.
  std::vector<uint8_t> packet(header.size() * 4 + ((length + 3) & ~3u) + 4, 0);
  std::memcpy(packet.data(), header.data(), header.size() * 4);
  if (length > 0) std::memcpy(packet.data() + header.size() * 4, data, length);
  // The trailer holds the speed from bit 21, the event code from bit 16 and a time stamp in units
  // of 125 microseconds.
  const uint32_t trailer = (speedCode & 7) << 21 | 0x11u << 16 | (static_cast<uint32_t>(VornClock_NowNs() / 125000) & 0xFFFF);
  std::memcpy(packet.data() + packet.size() - 4, &trailer, 4);
  CardLock lock(card);
  if (!fillRequestBuffers(world, card, packet)) {
    // A lost packet is counted but raises no event.
    ++card->packetsLost;
    return false;
  }
  raiseEvents(card, 0x00000010u | 0x00000004u);  // RQPkt, ARRQ
  return true;
}

bool injectBlockWrite(World& world, OhciCardState* card, uint32_t sourceNode, const void* data, uint32_t length,
                      uint32_t speedCode) {
  uint32_t destination;
  {
    CardLock lock(card);
    destination = reg(card, kNodeID) & 0xFFFF;
  }
  const std::vector<uint32_t> header = {destination << 16 | 1u << 8 | 1u << 4, (0xFFC0u | (sourceNode & 0x3F)) << 16 | 0x000F,
                                        0, length << 16};
  return receivePacket(world, card, header, data, length, speedCode);
}

bool injectFiller(World& world, OhciCardState* card, uint32_t bytes) {
  if (bytes < 20 || bytes % 4 != 0) return false;
  // For 100 bytes the data is 80, and receivePacket adds the other 20. The check above keeps this
  // from going below 0 and from being padded.
  const uint32_t length = bytes - 20;  // 16 header bytes, data, one trailer quadlet
  const std::vector<uint32_t> header = {7u << 4, 0xFFC0u << 16, 0, length << 16};
  std::vector<uint8_t> data(length, 0x5A);
  return receivePacket(world, card, header, data.data(), length);
}

void runPendingWork(World& world, OhciCardState* card) {
  bool reset;
  uint32_t transmit;
  uint32_t delayUs;
  {
    // The pending flags are taken and cleared in one step, and the work is done after the release,
    // because it needs the world's lock, which comes before a card's.
    CardLock lock(card);
    reset = card->pendingReset != 0;
    transmit = card->pendingTransmit;
    delayUs = card->knobs.transmitDelayUs;
    card->pendingReset = 0;
    card->pendingTransmit = 0;
    if (delayUs != 0) {
      for (int which = 0; which < 2; ++which) {
        // A wake during a running delay does not push the due time back.
        if ((transmit & (1u << which)) != 0 && card->transmit[which].dueNs == 0) {
          card->transmit[which].dueNs = VornClock_SystemNowNs() + delayUs * 1000ull;
        }
      }
    }
  }
  // Delayed programs are left to the pump, but a reset is never delayed.
  if (delayUs != 0 && transmit != 0) {
    gPump.ensureRunning();
    transmit = 0;
  }
  if (!reset && transmit == 0) return;
  World::Guard guard(world);
  // The reset comes first, so the programs run with the new token and node numbers.
  if (reset) resetLocked(world, card);
  for (int which = 0; which < 2; ++which) {
    if ((transmit & (1u << which)) != 0) runTransmit(world, card, which);
  }
}

void runTransmitNow(World& world, OhciCardState* card) {
  for (int which = 0; which < 2; ++which) {
    {
      CardLock lock(card);
      // Cancels a pending delay, or the pump would run the context again later.
      card->transmit[which].dueNs = 0;
    }
    World::Guard guard(world);
    runTransmit(world, card, which);
  }
}

void stopTransmitPump() {
  World* world = processWorld();
  // Gives the delayed programs about two seconds to start. A program already started has no due
  // time any more, but the join in stop() waits for it.
  for (int i = 0; i < 2000 && world != nullptr; ++i) {
    bool pending = false;
    for (int h = 0; h < world->layout()->hostCount; ++h) {
      for (int d = 0; d < world->host(h)->deviceCount; ++d) {
        OhciCardState* card = ohciCard(*world, h, d);
        if (card == nullptr) continue;
        CardLock lock(card);
        pending = pending || card->transmit[0].dueNs != 0 || card->transmit[1].dueNs != 0;
      }
    }
    if (!pending) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  gPump.stop();
}

std::vector<SentResponse> sentResponses(OhciCardState* card) {
  CardLock lock(card);
  std::vector<SentResponse> responses;
  // Older entries have been overwritten once the count exceeds the log size, so the copy starts at
  // the oldest one left and runs to the newest.
  const uint64_t first = card->responsesSent > kResponseLogSize ? card->responsesSent - kResponseLogSize : 0;
  for (uint64_t i = first; i < card->responsesSent; ++i) responses.push_back(card->responses[i % kResponseLogSize]);
  return responses;
}

bool injectBlockRead(World& world, OhciCardState* card, uint32_t sourceNode, uint16_t offsetHigh, uint32_t offsetLow,
                     uint32_t length, uint32_t tLabel) {
  uint32_t destination;
  {
    CardLock lock(card);
    destination = reg(card, kNodeID) & 0xFFFF;
  }
  // A block read request (code 5) carries no data; the length in its last quadlet is the amount
  // asked for. The label is cut to its six bits.
  const std::vector<uint32_t> header = {destination << 16 | (tLabel & 0x3F) << 10 | 1u << 8 | 5u << 4,
                                        (0xFFC0u | (sourceNode & 0x3F)) << 16 | offsetHigh, offsetLow, length << 16};
  return receivePacket(world, card, header, nullptr, 0);
}

int plugCable(World& world, int hostA, int deviceA, int portA, int hostB, int deviceB, int portB) {
  World::Guard guard(world);
  if (!validPort(world, hostA, deviceA, portA) || !validPort(world, hostB, deviceB, portB)) return -1;
  // validPort would accept two different free ports of one card, so a cable from a card to itself
  // is refused here.
  if (hostA == hostB && deviceA == deviceB) return -1;
  Topology* bus = topology(world);
  for (int i = 0; i < kMaxCables; ++i) {
    SimCable& cable = bus->cables[i];
    if (cable.inUse != 0) continue;
    cable = {1, {hostA, hostB}, {deviceA, deviceB}, {portA, portB}};
    // One reset is enough, because the new cable has joined both ends into one bus.
    resetLocked(world, ohciCard(world, hostA, deviceA));
    return i;
  }
  return -1;
}

void unplugCable(World& world, int index) {
  World::Guard guard(world);
  if (index < 0 || index >= kMaxCables) return;
  SimCable& cable = topology(world)->cables[index];
  if (cable.inUse == 0) return;
  // Freed before the resets, so that component() no longer follows the cable; the ends stay
  // readable in the slot.
  cable.inUse = 0;
  OhciCardState* a = ohciCard(world, cable.host[0], cable.device[0]);
  OhciCardState* b = ohciCard(world, cable.host[1], cable.device[1]);
  // The two ends may now be separate buses, so each gets a reset. If other cables still join them,
  // that bus is reset twice.
  if (a != nullptr) resetLocked(world, a);
  if (b != nullptr) resetLocked(world, b);
}

void busReset(World& world, int host, int device) {
  World::Guard guard(world);
  OhciCardState* card = ohciCard(world, host, device);
  if (card != nullptr) resetLocked(world, card);
}

}  // namespace VornSim
