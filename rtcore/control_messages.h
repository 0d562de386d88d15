// Messages on the control socket between a subsystem and the launcher's control process. Every
// message starts with a 7-byte header; all fields are little-endian and packed.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t {
  CTRL_MSG_PID_PORTS = 24,      // process id and host ports, to the control process
  CTRL_MSG_NODE_ANNOUNCE = 25,  // handshake announcement, to the control process
  CTRL_MSG_STATUS = 23,         // handshake status delivery, from the control process
  CTRL_MSG_NODE_TABLE = 26,     // handshake node table, from the control process
  CTRL_MSG_EXTRA_INFO = 27,     // information record, to the control process
  CTRL_MSG_EXTRA_ANSWER = 28,   // answer to 27, from the control process
};

// Kinds of the information exchange.
enum : uint16_t {
  COMMRT_INFO_GATHER = 0,  // publish a record, receive the records of all subsystems
  COMMRT_INFO_DONE = 1,    // empty record; the answer is read and discarded
};

struct __attribute__((packed)) CtrlMsgHeader {
  uint32_t length;  // whole message, header included
  uint8_t code;
  uint16_t spare;
};
static_assert(sizeof(CtrlMsgHeader) == 7);

struct __attribute__((packed)) CtrlMsgPidPorts {
  CtrlMsgHeader header;        // {25, 24, 0}
  uint16_t logicalNode;
  uint32_t processId;
  uint32_t third;              // third argument of SendPidPorts
  uint32_t second;             // second argument of SendPidPorts
  uint16_t hostRequestPort;    // where the host-request receiver listens
  uint16_t targetRequestPort;  // where the target-request sender listens
};
static_assert(sizeof(CtrlMsgPidPorts) == 25);
static_assert(offsetof(CtrlMsgPidPorts, logicalNode) == 7);
static_assert(offsetof(CtrlMsgPidPorts, processId) == 9);
static_assert(offsetof(CtrlMsgPidPorts, hostRequestPort) == 21);
static_assert(offsetof(CtrlMsgPidPorts, targetRequestPort) == 23);

// Head of an information record; the payload of `length` bytes follows.
struct __attribute__((packed)) CommRtInfoRecord {
  uint16_t length;
  uint16_t logicalNode;  // of the publishing subsystem
  uint16_t kind;
};
static_assert(sizeof(CommRtInfoRecord) == 6);

inline constexpr uint32_t CTRL_MSG_HEADER_SIZE = sizeof(CtrlMsgHeader);
inline constexpr uint32_t CTRL_MSG_EXTRA_INFO_MIN = CTRL_MSG_HEADER_SIZE + sizeof(CommRtInfoRecord);

// The initial handshake: every subsystem announces itself with its status words (25), the
// master receives one delivery per slave and every slave one from the master (23), then every
// subsystem receives the node table (26).
struct __attribute__((packed)) CtrlMsgNodeAnnounce {
  CtrlMsgHeader header;  // {41, 25, 0}
  uint16_t logicalNode;
  uint16_t udpPort;      // UDP receive port, 0 without UDP receive links
  uint8_t reserved[6];
  uint32_t status[6];    // StatusLocal on a slave, StatusRequest on the master
};
static_assert(sizeof(CtrlMsgNodeAnnounce) == 41);
static_assert(offsetof(CtrlMsgNodeAnnounce, logicalNode) == 7);
static_assert(offsetof(CtrlMsgNodeAnnounce, udpPort) == 9);
static_assert(offsetof(CtrlMsgNodeAnnounce, status) == 17);

struct __attribute__((packed)) CtrlMsgStatusDelivery {
  CtrlMsgHeader header;  // {33, 23, 0}
  uint16_t logicalNode;  // whose words these are
  uint32_t status[6];
};
static_assert(sizeof(CtrlMsgStatusDelivery) == 33);
static_assert(offsetof(CtrlMsgStatusDelivery, status) == 9);

// Node-table entry: bytes 7 to 16 of the subsystem's announcement.
struct __attribute__((packed)) CtrlNodeTableEntry {
  uint16_t logicalNode;
  uint16_t udpPort;
  uint8_t reserved[6];
};
static_assert(sizeof(CtrlNodeTableEntry) == 10);

// Message 26: the header, a u16 count, then count entries (one per subsystem of the model).
inline constexpr uint32_t CTRL_NODE_TABLE_OFFSET = CTRL_MSG_HEADER_SIZE;
inline constexpr uint32_t CtrlNodeTable_Length(uint32_t entries) {
  return CTRL_MSG_HEADER_SIZE + sizeof(uint16_t) + entries * sizeof(CtrlNodeTableEntry);
}
static_assert(CtrlNodeTable_Length(3) == 19 + 10 * 2);
