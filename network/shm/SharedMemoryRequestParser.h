// The framing of a shared-memory session, as the server reads and answers it. Multi-byte words
// are little endian; strings are raw bytes without terminator.
//
//   request (client to server)   u8 flags, u8 count, then count times: u16 length, the bytes
//   reply (server to client)     u8 status (the low byte: 255 for -1), i32 length, the text
//   push frame (push mode)       u32 push id, u32 count, count values in their binary form
//
// Only a command whose flags have bit 0 clear is answered. After a SWITCH_PUSH request (128, 0)
// the ring carries push frames until it closes; a push id of 0xFFFFFFFF ends a batch of frames.
// Frames carry no lengths: a value that cannot be decoded, or a frame for a push connection
// that is unknown or closed, closes the request ring, since the next frame cannot be found.
#pragma once

#include <cstdint>

#include "framework/system/SharedPtr.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/String.h"

class SharedMemoryServer;

struct PacketFlags {
  enum Type : uint8_t {
    NONE = 0,
    CALL_COMMAND = 0,
    NO_RESULT = 1,            // bit 0: run the command, write no reply
    DISCONNECT_REQUEST = 64,  // bit 6: the client is leaving
    SWITCH_PUSH = 128,        // bit 7: the session carries push frames from now on
  };
};

class SharedMemoryRequestParserHelper {
 public:
  // Each wait for a request lasts at most this long before the server's state is looked at
  // again; a client that closes or dies, and shutdown, end it at once.
  static constexpr int WAIT_SLICE_MS = 1000;

  // A u16 length, then that many bytes. A short read leaves the reader failed (its sticky
  // status) and answers what was read.
  static String readString(Reader* reader);

  // The request stream as the session loop and push mode see it: a ring stream waits and
  // closes; any other stream holds only the bytes at hand.
  static bool hasData(StreamProvider* stream);
  // Waits for the next bytes: false once the stream (the ring) closed or the server stopped.
  static bool waitData(StreamProvider* stream, const SharedMemoryServer& server);
  static void close(StreamProvider* stream);
};

class SharedMemoryCallRequestParser {
 public:
  // Reads the rest of a command request, runs it on the server's delegates and, unless flags
  // has NO_RESULT, writes and flushes the reply. A request cut short is not run (nobody is left
  // to read its reply). The command's status.
  static Status execute(const Vorn::SharedPtr<SharedMemoryServer>& server, PacketFlags::Type flags,
                        Reader* requestReader, Writer* responseWriter);
};

class SharedMemoryPushRequestParser {
 public:
  static constexpr uint32_t END_OF_BATCH = 0xFFFFFFFFu;

  // Serves push mode after the SWITCH_PUSH flags byte, until the request ring closes (it closes
  // the ring itself when a frame is refused or broken). Over a reader of another stream than a
  // ring (tests, fuzzing) the bytes at hand are all there is. Always 0.
  static Status execute(const Vorn::SharedPtr<SharedMemoryServer>& server, PacketFlags::Type flags,
                        Reader* requestReader, Writer* responseWriter);
};
