// The frames of IEC 60870-5-104 that the project's controlling station speaks: the APCI (start
// byte 0x68, the APDU length, four control octets) with its U-frames (STARTDT, STOPDT, TESTFR),
// S-frames and I-frames with 15-bit send and receive sequence numbers, and in I-frames the ASDUs
// of IEC 60870-5-101 with a two-octet cause of transmission, a two-octet common address and
// three-octet information object addresses. Of the type ids only M_ME_NC_1 (13), M_ME_TF_1 (36),
// C_SE_NC_1 (50) and C_IC_NA_1 (100) are read or written; any other is handed up as such.
//
// Everything received is checked before use: the start byte, the APDU length (4 to 253), and the
// ASDU's elements inside the APDU. Nothing is read past the bytes handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Iec104 {

constexpr uint8_t kStart = 0x68;
constexpr size_t kMinApduLength = 4;
constexpr size_t kMaxApduLength = 253;
constexpr size_t kMaxFrame = 2 + kMaxApduLength;
constexpr uint16_t kSequenceModulo = 1u << 15;
constexpr uint32_t kMaxAddress = (1u << 24) - 1;

enum class FrameKind : uint8_t { I, S, U };

// The U-frame functions, as their control octet 1.
enum UFunction : uint8_t {
  STARTDT_ACT = 0x07,
  STARTDT_CON = 0x0B,
  STOPDT_ACT = 0x13,
  STOPDT_CON = 0x23,
  TESTFR_ACT = 0x43,
  TESTFR_CON = 0x83,
};

enum TypeId : uint8_t {
  M_ME_NC_1 = 13,
  M_ME_TF_1 = 36,
  C_SE_NC_1 = 50,
  C_IC_NA_1 = 100,
};

enum Cause : uint8_t {
  CAUSE_SPONTANEOUS = 3,
  CAUSE_ACTIVATION = 6,
  CAUSE_ACTIVATION_CON = 7,
  CAUSE_ACTIVATION_TERM = 10,
  CAUSE_INTERROGATED = 20,
};

constexpr uint8_t kQoiStation = 20;  // the qualifier of a station (general) interrogation

struct Frame {
  FrameKind kind = FrameKind::U;
  uint8_t function = 0;  // U
  uint16_t send = 0;     // I
  uint16_t receive = 0;  // I and S
  const uint8_t* asdu = nullptr;  // I: the ASDU, inside the bytes parsed
  size_t asduLength = 0;
};

enum class ParseResult { Complete, Incomplete, Invalid };

// Reads the frame at data (available bytes). Complete: frame filled and consumed set to its
// length; Incomplete: more bytes are needed; Invalid: error names the fault.
ParseResult parseFrame(const uint8_t* data, size_t available, Frame& frame, size_t& consumed, const char*& error);

struct AsduHeader {
  uint8_t type = 0;
  bool sequence = false;  // SQ: one address, then consecutive elements
  uint8_t count = 0;
  uint8_t cause = 0;      // 6 bits
  bool negative = false;
  bool test = false;
  uint8_t originator = 0;
  uint16_t commonAddress = 0;
};

// One information element of a measured value or set-point.
struct Element {
  uint32_t address = 0;
  float value = 0.0f;
  uint8_t qualifier = 0;  // QDS or QOS / QOI
};

constexpr size_t kAsduHeaderLength = 6;

// Reads the ASDU's header; false (error set) when it is shorter than a header or its elements of
// a known type would not fit.
bool parseAsduHeader(const uint8_t* asdu, size_t length, AsduHeader& header, const char*& error);
// The size of one element of the type (without its address), 0 for a type not read here.
constexpr size_t elementSize(uint8_t type) {
  switch (type) {
    case M_ME_NC_1:
      return 5;  // short float, QDS
    case M_ME_TF_1:
      return 12;  // short float, QDS, CP56Time2a
    case C_SE_NC_1:
      return 5;  // short float, QOS
    case C_IC_NA_1:
      return 1;  // QOI
    default:
      return 0;
  }
}
// Element index of an ASDU of a type with elementSize > 0, checked by parseAsduHeader. Inline:
// a receiver reads every element of every frame.
inline Element element(const uint8_t* asdu, const AsduHeader& header, int index) {
  const size_t size = elementSize(header.type);
  const uint8_t* const objects = asdu + kAsduHeaderLength;
  Element e;
  const uint8_t* value;
  if (header.sequence) {
    e.address = (static_cast<uint32_t>(objects[0] | (objects[1] << 8) | (objects[2] << 16)) +
                 static_cast<uint32_t>(index)) & kMaxAddress;
    value = objects + 3 + static_cast<size_t>(index) * size;
  } else {
    const uint8_t* const object = objects + static_cast<size_t>(index) * (3 + size);
    e.address = static_cast<uint32_t>(object[0] | (object[1] << 8) | (object[2] << 16));
    value = object + 3;
  }
  if (header.type == C_IC_NA_1) {
    e.qualifier = value[0];
  } else {
    const uint32_t bits = value[0] | (value[1] << 8) | (value[2] << 16) | (static_cast<uint32_t>(value[3]) << 24);
    std::memcpy(&e.value, &bits, sizeof e.value);
    e.qualifier = value[4];
  }
  return e;
}

// ---- writing: each returns the frame's length; out holds kMaxFrame bytes ----

size_t writeU(uint8_t* out, uint8_t function);
size_t writeS(uint8_t* out, uint16_t receive);
// An I-frame of one C_IC_NA_1 activation (station interrogation) or one C_SE_NC_1 activation.
size_t writeInterrogation(uint8_t* out, uint16_t send, uint16_t receive, uint16_t commonAddress);
size_t writeSetpoint(uint8_t* out, uint16_t send, uint16_t receive, uint16_t commonAddress, uint32_t address,
                     float value);

}  // namespace Iec104
