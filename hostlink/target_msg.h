// Target-to-host messages: every message the target queues for the host starts with a 50-byte
// stored header whose first 39 bytes are the chunk header that goes on the wire (little-endian,
// packed). A message is sent as chunks of that 39-byte header and at most 1400 body bytes, each
// acknowledged by the host with one byte; system messages (kind 0) go in one piece.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int VORN_MSG_HEADER_SIZE = 39;         // chunk header on the wire
inline constexpr int VORN_MSG_STORED_HEADER_SIZE = 50;  // header as stored in a client slot
inline constexpr int VORN_MSG_CHUNK_BODY_MAX = 1400;

#pragma pack(push, 1)
struct TargetMsgHeader {
  uint16_t headerLength;   // 0: always 39
  int16_t kind;            // 2: client kind (row), 0 to 35
  int32_t chunkNumber;     // 4: from 0
  uint8_t lastChunk;       // 8: 1 on the last chunk of a message
  int16_t command;         // 9: system code, client command, 62 acquisition data
  int16_t origin;          // 11: 0 answers and client data, -1 notifications
  int16_t value;           // 13: value or error code
  uint8_t client[10];      // 15: client-specific
  int16_t marker;          // 25: client-specific (1 system messages, request id in feedback)
  int32_t dataLength;      // 27: data length of the message
  int32_t stepNumber;      // 31: step number when queued
  int32_t chunkLength;     // 35: length of this chunk (stored: total stored length)
};
#pragma pack(pop)
static_assert(sizeof(TargetMsgHeader) == VORN_MSG_HEADER_SIZE);
static_assert(offsetof(TargetMsgHeader, kind) == 2);
static_assert(offsetof(TargetMsgHeader, chunkNumber) == 4);
static_assert(offsetof(TargetMsgHeader, lastChunk) == 8);
static_assert(offsetof(TargetMsgHeader, command) == 9);
static_assert(offsetof(TargetMsgHeader, origin) == 11);
static_assert(offsetof(TargetMsgHeader, value) == 13);
static_assert(offsetof(TargetMsgHeader, client) == 15);
static_assert(offsetof(TargetMsgHeader, marker) == 25);
static_assert(offsetof(TargetMsgHeader, dataLength) == 27);
static_assert(offsetof(TargetMsgHeader, stepNumber) == 31);
static_assert(offsetof(TargetMsgHeader, chunkLength) == 35);

// Byte offsets of the header fields, for code that reads or writes them in a byte buffer.
enum : int {
  VORN_MSG_OFF_HEADER_LENGTH = 0,
  VORN_MSG_OFF_KIND = 2,
  VORN_MSG_OFF_CHUNK_NUMBER = 4,
  VORN_MSG_OFF_LAST_CHUNK = 8,
  VORN_MSG_OFF_COMMAND = 9,
  VORN_MSG_OFF_ORIGIN = 11,
  VORN_MSG_OFF_VALUE = 13,
  VORN_MSG_OFF_MARKER = 25,
  VORN_MSG_OFF_DATA_LENGTH = 27,
  VORN_MSG_OFF_STEP = 31,
  VORN_MSG_OFF_LENGTH = 35,
};

// System messages (kind 0): the stored header continues with these fields before the text.
#pragma pack(push, 1)
struct SysMsgHeader {
  TargetMsgHeader head;  // 0
  uint8_t ready;         // 39: 0 while the slot is written, 1 when complete
  uint8_t givenUp;       // 40: set by the sender when it gave the slot up
  uint8_t mode;          // 41: file notifications: mode letter
  int32_t argument;      // 42: file notifications: file kind
  int16_t modelState;    // 46: model information: host-visible model state
  int16_t extra;         // 48: model information: -1
};
#pragma pack(pop)
static_assert(sizeof(SysMsgHeader) == VORN_MSG_STORED_HEADER_SIZE);
static_assert(offsetof(SysMsgHeader, ready) == 39);
static_assert(offsetof(SysMsgHeader, givenUp) == 40);
static_assert(offsetof(SysMsgHeader, mode) == 41);
static_assert(offsetof(SysMsgHeader, argument) == 42);
static_assert(offsetof(SysMsgHeader, modelState) == 46);
static_assert(offsetof(SysMsgHeader, extra) == 48);
