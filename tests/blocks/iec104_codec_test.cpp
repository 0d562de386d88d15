// The IEC 60870-5-104 codec of the device plug-in, on frames spelled out as bytes: each is read
// from a heap buffer of exactly its length (so that AddressSanitizer sees a read past it), and
// every prefix of a frame is incomplete, never read beyond.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "plugins/devices/iec104/Iec104Codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace Iec104;

// One outcome of parseFrame. The error stays null unless the parser sets it, and frame.asdu is
// never usable here because parse() clears it before the copy is freed.
struct Parsed {
  ParseResult result;
  Frame frame;
  size_t consumed = 0;
  const char* error = nullptr;
};

// Parses a copy of bytes held in a buffer of exactly that size.
Parsed parse(const Bytes& bytes, size_t length) {
  // A length of 0 still gets a one-byte allocation, while the parser is told 0, so the empty
  // prefix goes through the same call as the others.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[length == 0 ? 1 : length]);
  if (length > 0) std::memcpy(exact.get(), bytes.data(), length);
  Parsed p;
  p.result = parseFrame(exact.get(), length, p.frame, p.consumed, p.error);
  p.frame.asdu = nullptr;  // it pointed into the copy
  return p;
}

TEST(Iec104Codec, EveryPrefixOfAFrameIsIncompleteAndTheWholeFrameIsRead) {
  // I-frame N(S) 3, N(R) 5 with M_ME_NC_1 of two objects.
  const Bytes frame{0x68, 0x1A, 0x06, 0x00, 0x0A, 0x00, 0x0D, 0x02, 0x03, 0x00, 0x01, 0x00, 0xE9,
                    0x03, 0x00, 0x00, 0x00, 0x20, 0x40, 0x00, 0xEA, 0x03, 0x00, 0x00, 0x00, 0x80, 0x3F};
  ASSERT_EQ(frame.size(), 2u + 0x1A - 1);  // one short: the second value's last byte is missing
  for (size_t n = 0; n < frame.size(); ++n) EXPECT_EQ(parse(frame, n).result, ParseResult::Incomplete) << n;

  // The length octet 0x1A counts the 26 bytes after it: 4 of control field, 6 of ASDU header and
  // two objects of 8 (address 3, float 4, quality 1). With the start byte and the length octet
  // itself the frame is 28 bytes.
  Bytes whole = frame;
  whole.push_back(0x00);  // the quality of the second value
  const Parsed p = parse(whole, whole.size());
  ASSERT_EQ(p.result, ParseResult::Complete);
  EXPECT_EQ(p.consumed, whole.size());
  EXPECT_EQ(p.frame.kind, FrameKind::I);
  // Sequence numbers sit one bit to the left in the control field: 0x06 >> 1 is 3 and 0x0A >> 1 is
  // 5.
  EXPECT_EQ(p.frame.send, 3);
  EXPECT_EQ(p.frame.receive, 5);
  EXPECT_EQ(p.frame.asduLength, 0x1Au - 4);
}

TEST(Iec104Codec, FramesThatBreakTheProtocolAreRefusedWithTheirFault) {
  struct Case {
    const char* label;
    Bytes bytes;
    const char* error;
  };
  // Its ASDU is 249 zero bytes, yet the frame must come back Complete: parseFrame judges the
  // framing and leaves the ASDU's content to parseAsduHeader.
  Bytes longest{0x68, 0xFD, 0x00, 0x00, 0x00, 0x00};
  longest.resize(2 + 0xFD);
  // The length of 254 comes with nothing behind it, so it must be refused from the length octet
  // alone instead of being reported as Incomplete. 0x0F is STARTDT act (0x07) and STARTDT con
  // (0x0B) combined.
  const Case cases[] = {
      {"no start byte", {0x67, 0x04, 0x07, 0x00, 0x00, 0x00}, "a frame does not begin with 0x68"},
      {"an APDU length of 3", {0x68, 0x03, 0x07, 0x00, 0x00}, "an APDU length outside 4 to 253"},
      {"an APDU length of 254", {0x68, 0xFE}, "an APDU length outside 4 to 253"},
      {"an S-frame with more", {0x68, 0x05, 0x01, 0x00, 0x02, 0x00, 0x00}, "an S-frame longer than its control field"},
      {"two U functions at once", {0x68, 0x04, 0x0F, 0x00, 0x00, 0x00}, "a U-frame of no single known function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Parsed p = parse(c.bytes, c.bytes.size());
    EXPECT_EQ(p.result, ParseResult::Invalid);
    ASSERT_NE(p.error, nullptr);
    EXPECT_STREQ(p.error, c.error);
  }
  // 253 is the longest APDU there is.
  EXPECT_EQ(parse(longest, longest.size()).result, ParseResult::Complete);
}

TEST(Iec104Codec, AnAsdusElementsMustLieInsideItsApdu) {
  struct Case {
    const char* label;
    Bytes asdu;
    bool accepted;
  };
  // Sizes needed after the 6-byte header: a single M_ME_NC_1 object takes 8, so 14 in all. The
  // sequence of two has one address and two 5-byte values, so 19, but only 14 are given. M_ME_TF_1
  // adds a 7-byte time tag, so 21 against 14.
  const Case cases[] = {
      {"a header cut short", {0x0D, 0x01, 0x03, 0x00, 0x01}, false},
      {"one M_ME_NC_1 object, whole", {0x0D, 0x01, 0x03, 0x00, 0x01, 0x00, 0xE9, 0x03, 0x00, 0, 0, 0x80, 0x3F, 0x00}, true},
      {"one M_ME_NC_1 object, its quality missing", {0x0D, 0x01, 0x03, 0x00, 0x01, 0x00, 0xE9, 0x03, 0x00, 0, 0, 0x80, 0x3F}, false},
      {"a sequence of two, one value short", {0x0D, 0x82, 0x03, 0x00, 0x01, 0x00, 0xE9, 0x03, 0x00, 0, 0, 0x80, 0x3F, 0x00}, false},
      {"M_ME_TF_1 without its time tag", {0x24, 0x01, 0x03, 0x00, 0x01, 0x00, 0xE9, 0x03, 0x00, 0, 0, 0x80, 0x3F, 0x00}, false},
      {"a type not read here, of any length", {0x01, 0x7F, 0x03, 0x00, 0x01, 0x00}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.asdu.size()]);
    std::memcpy(exact.get(), c.asdu.data(), c.asdu.size());
    AsduHeader header;
    const char* error = nullptr;
    EXPECT_EQ(parseAsduHeader(exact.get(), c.asdu.size(), header, error), c.accepted) << (error ? error : "");
    // Reading each element of an accepted ASDU proves that acceptance covers the bytes element()
    // touches. Types without an element size are skipped, since the last case announces 127
    // objects and carries none.
    if (c.accepted && elementSize(header.type) > 0) {
      for (int i = 0; i < header.count; ++i) (void)element(exact.get(), header, i);
    }
  }
}

TEST(Iec104Codec, ASequenceCountsItsAddressesUpFromTheFirst) {
  // 0x82 is the sequence bit 0x80 with a count of 2. The one address is 0xFFFF, so the second
  // object's must carry into the third octet.
  const Bytes asdu{0x0D, 0x82, 0x14, 0x00, 0x2A, 0x00, 0xFF, 0xFF, 0x00, 0, 0, 0x80, 0x3F, 0x00, 0, 0, 0x00, 0xC0, 0x01};
  AsduHeader header;
  const char* error = nullptr;
  ASSERT_TRUE(parseAsduHeader(asdu.data(), asdu.size(), header, error));
  EXPECT_TRUE(header.sequence);
  EXPECT_EQ(header.cause, CAUSE_INTERROGATED);
  EXPECT_EQ(header.commonAddress, 42);
  const Element first = element(asdu.data(), header, 0);
  const Element second = element(asdu.data(), header, 1);
  EXPECT_EQ(first.address, 0xFFFFu);
  EXPECT_EQ(first.value, 1.0f);
  EXPECT_EQ(second.address, 0x10000u);
  EXPECT_EQ(second.value, -2.0f);
  EXPECT_EQ(second.qualifier, 0x01);
}

TEST(Iec104Codec, WrittenFramesAreTheStandardsBytes) {
  uint8_t out[kMaxFrame];
  EXPECT_EQ(Bytes(out, out + writeU(out, TESTFR_CON)), (Bytes{0x68, 0x04, 0x83, 0x00, 0x00, 0x00}));
  // 32767 is the largest 15-bit sequence number; shifted left by one it is 0xFFFE, sent low octet
  // first.
  EXPECT_EQ(Bytes(out, out + writeS(out, 32767)), (Bytes{0x68, 0x04, 0x01, 0x00, 0xFE, 0xFF}));
  // N(R) 300 becomes 600, or 0x0258, hence 0x58 0x02.
  EXPECT_EQ(Bytes(out, out + writeInterrogation(out, 1, 300, 0x1234)),
            (Bytes{0x68, 0x0E, 0x02, 0x00, 0x58, 0x02, 0x64, 0x01, 0x06, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x14}));
  EXPECT_EQ(Bytes(out, out + writeSetpoint(out, 0, 0, 1, 0xABCDEF, 1.0f)),
            (Bytes{0x68, 0x12, 0x00, 0x00, 0x00, 0x00, 0x32, 0x01, 0x06, 0x00, 0x01, 0x00, 0xEF, 0xCD, 0xAB, 0x00, 0x00,
                   0x80, 0x3F, 0x00}));
}

}  // namespace
