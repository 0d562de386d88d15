// A user-supplied link medium for tests: every link's data goes into a buffer per peer,
// transfers are counted and can be made to fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "links/commrt.h"

namespace VornTest {

// All state is static because the layer consists of plain function pointers with no object to
// carry it. It therefore outlives a test, and reset has to run between tests that use it.
struct UserMedium {
  struct Link {
    int peer = 0;
    int direction = 0;
    int calls = 0;
    int result = 0;
  };
  static inline std::vector<Link> links;
  static inline std::vector<std::string> calls;
  static inline int initResult = 0;
  // One row per peer number, shared by both directions: what is sent to a peer is what a receive
  // from that peer reads back. Peer numbers must stay below 65 and a link's blocks within 256
  // bytes in total.
  static inline uint8_t wire[65][256];

  static int init(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable) {
    calls.push_back("init " + std::to_string(sendTable != nullptr ? sendTable->count : -1) + " " +
                    std::to_string(recvTable != nullptr ? recvTable->count : -1));
    // prep hands out addresses of elements of links, so the vector must not reallocate while they
    // are in use. 130 leaves room for a send and a receive link for each of the 65 rows.
    links.reserve(130);
    return initResult;
  }
  static int close() {
    calls.push_back("close");
    return 0;
  }
  static int prep(uint16_t peer, void** first, CommRtXferFn* routine, int direction) {
    links.push_back({peer, direction, 0, 0});
    *first = &links.back();
    *routine = direction == 0 ? receive : send;
    calls.push_back((direction == 0 ? "recvPrep " : "sendPrep ") + std::to_string(peer));
    return 0;
  }
  static int recvPrep(uint16_t peer, void** first, CommRtXferFn* routine) { return prep(peer, first, routine, 0); }
  static int sendPrep(uint16_t peer, void** first, CommRtXferFn* routine) { return prep(peer, first, routine, 1); }
  // Only the pointer to the block list is kept, so the list must live as long as transfers use it.
  // It comes back to send and receive as their second argument; the third is ignored there.
  static int bufPrep(void* first, CommRtBlkList* blocks, int direction, void** second, void** third) {
    calls.push_back("bufPrep " + std::to_string(direction) + " " + std::to_string(blocks->total));
    *second = blocks;
    *third = first;
    return 0;
  }
  // Packs the blocks end to end: blocks of 8 and 16 bytes fill bytes 0 to 7 and 8 to 23 of the
  // row. The set result is returned after the copy, so a transfer made to fail has still moved its
  // data and been counted.
  static int send(void* first, void* second, void*) {
    auto* link = static_cast<Link*>(first);
    ++link->calls;
    auto* blocks = static_cast<CommRtBlkList*>(second);
    uint8_t* out = wire[link->peer];
    for (uint16_t i = 0; i < blocks->count; ++i) {
      std::memcpy(out, blocks->block[i].address, blocks->block[i].length);
      out += blocks->block[i].length;
    }
    return link->result;
  }
  // Splits the row in block order, the reverse of send, so both lists need the same total for a
  // full round trip.
  static int receive(void* first, void* second, void*) {
    auto* link = static_cast<Link*>(first);
    ++link->calls;
    auto* blocks = static_cast<CommRtBlkList*>(second);
    const uint8_t* in = wire[link->peer];
    for (uint16_t i = 0; i < blocks->count; ++i) {
      std::memcpy(blocks->block[i].address, in, blocks->block[i].length);
      in += blocks->block[i].length;
    }
    return link->result;
  }
  // Direction is 0 for receive and 1 for send. The pointer is good until reset; a test can set
  // result through it to make later transfers fail, or read calls.
  static Link* find(int peer, int direction) {
    for (Link& link : links) {
      if (link.peer == peer && link.direction == direction) return &link;
    }
    return nullptr;
  }
  static void reset() {
    links.clear();
    calls.clear();
    initResult = 0;
    std::memset(wire, 0, sizeof wire);
  }
  static constexpr CommRtUserLayer layer = {init, close, recvPrep, sendPrep, bufPrep};
};

}  // namespace VornTest
