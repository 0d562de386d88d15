#include "plugins/devices/iec104/Iec104Codec.h"

#include <cstring>

namespace Iec104 {

namespace {

uint16_t sequenceAt(const uint8_t* p) { return static_cast<uint16_t>((p[0] >> 1) | (p[1] << 7)); }

void putSequence(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>((value << 1) & 0xFE);
  p[1] = static_cast<uint8_t>((value >> 7) & 0xFF);
}

void putFloat(uint8_t* p, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// An I-frame's APCI with the ASDU header of one object; returns the place of its address.
uint8_t* startI(uint8_t* out, uint16_t send, uint16_t receive, uint8_t type, uint16_t commonAddress) {
  out[0] = kStart;
  putSequence(out + 2, send);
  putSequence(out + 4, receive);
  uint8_t* const asdu = out + 6;
  asdu[0] = type;
  asdu[1] = 1;  // one object, not a sequence
  asdu[2] = CAUSE_ACTIVATION;
  asdu[3] = 0;  // originator
  asdu[4] = static_cast<uint8_t>(commonAddress);
  asdu[5] = static_cast<uint8_t>(commonAddress >> 8);
  return asdu + kAsduHeaderLength;
}

void putAddress(uint8_t* p, uint32_t address) {
  p[0] = static_cast<uint8_t>(address);
  p[1] = static_cast<uint8_t>(address >> 8);
  p[2] = static_cast<uint8_t>(address >> 16);
}

size_t finish(uint8_t* out, const uint8_t* end) {
  const size_t length = static_cast<size_t>(end - out);
  out[1] = static_cast<uint8_t>(length - 2);
  return length;
}

}  // namespace

ParseResult parseFrame(const uint8_t* data, size_t available, Frame& frame, size_t& consumed, const char*& error) {
  if (available < 2) return ParseResult::Incomplete;
  if (data[0] != kStart) {
    error = "a frame does not begin with 0x68";
    return ParseResult::Invalid;
  }
  const size_t length = data[1];
  if (length < kMinApduLength || length > kMaxApduLength) {
    error = "an APDU length outside 4 to 253";
    return ParseResult::Invalid;
  }
  if (available < 2 + length) return ParseResult::Incomplete;
  const uint8_t* const control = data + 2;
  frame = Frame{};
  if ((control[0] & 0x01) == 0) {
    frame.kind = FrameKind::I;
    frame.send = sequenceAt(control);
    frame.receive = sequenceAt(control + 2);
    frame.asdu = data + 6;
    frame.asduLength = length - 4;
  } else if ((control[0] & 0x03) == 0x01) {
    if (length != 4) {
      error = "an S-frame longer than its control field";
      return ParseResult::Invalid;
    }
    frame.kind = FrameKind::S;
    frame.receive = sequenceAt(control + 2);
  } else {
    const uint8_t function = control[0];
    if (length != 4 || (function != STARTDT_ACT && function != STARTDT_CON && function != STOPDT_ACT &&
                        function != STOPDT_CON && function != TESTFR_ACT && function != TESTFR_CON)) {
      error = "a U-frame of no single known function";
      return ParseResult::Invalid;
    }
    frame.kind = FrameKind::U;
    frame.function = function;
  }
  consumed = 2 + length;
  return ParseResult::Complete;
}

bool parseAsduHeader(const uint8_t* asdu, size_t length, AsduHeader& header, const char*& error) {
  if (length < kAsduHeaderLength) {
    error = "an ASDU shorter than its header";
    return false;
  }
  header = AsduHeader{};
  header.type = asdu[0];
  header.sequence = (asdu[1] & 0x80) != 0;
  header.count = asdu[1] & 0x7F;
  header.cause = asdu[2] & 0x3F;
  header.negative = (asdu[2] & 0x40) != 0;
  header.test = (asdu[2] & 0x80) != 0;
  header.originator = asdu[3];
  header.commonAddress = static_cast<uint16_t>(asdu[4] | (asdu[5] << 8));
  const size_t size = elementSize(header.type);
  if (size == 0) return true;  // not read: its length is not checked
  const size_t count = header.count;
  const size_t needed = header.sequence ? (count > 0 ? 3 + count * size : 0) : count * (3 + size);
  if (kAsduHeaderLength + needed > length) {
    error = "an ASDU whose elements run past its APDU";
    return false;
  }
  return true;
}

size_t writeU(uint8_t* out, uint8_t function) {
  out[0] = kStart;
  out[1] = 4;
  out[2] = function;
  out[3] = out[4] = out[5] = 0;
  return 6;
}

size_t writeS(uint8_t* out, uint16_t receive) {
  out[0] = kStart;
  out[1] = 4;
  out[2] = 0x01;
  out[3] = 0;
  putSequence(out + 4, receive);
  return 6;
}

size_t writeInterrogation(uint8_t* out, uint16_t send, uint16_t receive, uint16_t commonAddress) {
  uint8_t* p = startI(out, send, receive, C_IC_NA_1, commonAddress);
  putAddress(p, 0);
  p[3] = kQoiStation;
  return finish(out, p + 4);
}

size_t writeSetpoint(uint8_t* out, uint16_t send, uint16_t receive, uint16_t commonAddress, uint32_t address,
                     float value) {
  uint8_t* p = startI(out, send, receive, C_SE_NC_1, commonAddress);
  putAddress(p, address);
  putFloat(p + 3, value);
  p[7] = 0;  // QOS: execute, qualifier 0
  return finish(out, p + 8);
}

}  // namespace Iec104
