// Host tool stand-in, send direction: the host opens a second connection to the target's send
// port and receives chunks {39-byte header, at most 1400 body bytes}, acknowledging each with one
// byte. Chunks of one client kind are reassembled into messages (the last-chunk flag ends one);
// system messages (kind 0) come whole. The decoders know every message kind the target sends.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VornHostTool {

inline constexpr int kChunkHeaderSize = 39;
inline constexpr int kChunkBodyMax = 1400;

struct ChunkHeader {
  uint16_t headerLength = 0;
  int16_t kind = 0;
  int32_t chunkNumber = 0;
  uint8_t lastChunk = 0;
  int16_t command = 0;
  int16_t origin = 0;
  int16_t value = 0;
  uint8_t client[10] = {};
  int16_t marker = 0;
  int32_t dataLength = 0;
  int32_t stepNumber = 0;
  int32_t chunkLength = 0;
};
ChunkHeader parseChunkHeader(const uint8_t* bytes);

struct Chunk {
  ChunkHeader header;
  std::vector<uint8_t> body;
};

class SendLink {
 public:
  SendLink() = default;
  ~SendLink();
  SendLink(const SendLink&) = delete;
  SendLink& operator=(const SendLink&) = delete;

  bool connect(const std::string& host, int port, int timeoutMs = 5000);
  void close();
  bool connected() const { return mFd >= 0; }
  int fd() const { return mFd; }
  const std::string& lastError() const { return mError; }

  // Reads the next chunk within timeoutMs; it is acknowledged unless acknowledgements are
  // withheld. False on time-out (lastError "timeout"), a closed connection ("closed") or a bad
  // header.
  bool readChunk(Chunk* chunk, int timeoutMs);
  void setWithholdAcks(bool withhold) { mWithholdAcks = withhold; }
  // Polls the socket without sleeping while waiting for a chunk (benchmarks: the host's own
  // wake-up time then does not count against the target).
  void setBusyPoll(bool busy) { mBusyPoll = busy; }
  bool acknowledge();  // sends one acknowledgement byte by hand

 private:
  int mFd = -1;
  bool mWithholdAcks = false;
  bool mBusyPoll = false;
  std::string mError;
};

struct Message {
  int kind = 0;
  ChunkHeader header;          // of the first chunk
  std::vector<uint8_t> body;   // the message from its byte 39 on
  int chunks = 0;
  bool last = false;
};

// Joins chunks per kind; a message is complete with its last chunk. A chunk number out of order
// is reported and starts the message afresh.
class Reassembler {
 public:
  // True when chunk completed a message, returned in *message.
  bool add(const Chunk& chunk, Message* message);
  const std::vector<std::string>& problems() const { return mProblems; }

 private:
  std::map<int, Message> mPending;
  std::vector<std::string> mProblems;
};

struct SystemMessage {
  int command = 0;
  int origin = 0;   // 0 answers, -1 notifications
  int value = 0;    // value or error code
  int marker = 0;   // request id of a feedback
  int mode = 0;     // file notifications: mode letter
  int argument = 0; // file notifications: file kind
  int modelState = 0;
  int extra = 0;
  std::string text;
};
bool decodeSystem(const Message& message, SystemMessage* out);

struct AcqFrame {
  int frameIndex = 0;
  int dataSize = 0;
  int triggerMode = 0;
  uint32_t decimation = 0;
  uint16_t fixedSignals = 0;
  uint16_t dynamicSignals = 0;
  uint16_t headerIds = 0;
  double firstStamp = 0;
  std::vector<uint64_t> ids;   // 8 bytes each, as received
  std::vector<double> values;  // sample after sample
};
bool decodeAcqFrame(const Message& message, AcqFrame* out);

// Kind 4: the answer to a return-signals request (codes 54 to 57): the count field at 39 and the
// doubles from 41 (one zero double when no value is asked for).
struct SignalsAnswer {
  int command = 0;
  int node = 0;
  int count = 0;
  std::vector<double> values;
};
bool decodeSignals(const Message& message, SignalsAnswer* out);

// Kind 5: a blob feedback (error code and text), a blob (59 with error 0), the number of ids
// (60) or their list (61).
struct BlobAnswer {
  int command = 0;
  int error = 0;
  int requestId = 0;
  int node = 0;
  std::string text;
  uint32_t count = 0;              // blob size, or the number of ids
  std::vector<uint8_t> blob;
  std::vector<std::string> ids;
};
bool decodeBlob(const Message& message, BlobAnswer* out);

// Kind 1: a probe feedback (the command applied), or the monitoring description (command 48):
// the logger's counts, its counter speed and the probe names.
struct ProbeAnswer {
  int command = 0;
  int commProbes = 0;
  int ioEventProbes = 0;
  uint32_t cpuMHz = 0;
  int probes = 0;
  std::vector<uint16_t> ioEventIds;
  int stampsSize = 0;
  double startOffset = 0.0;
  std::vector<std::string> names;
};
bool decodeProbe(const Message& message, ProbeAnswer* out);

// The sections of a snapshot file, one line each (comment, step, solver, sizes, the model's
// parts, timing, DWork, the user elements); the last line says where a section ran past the end.
std::vector<std::string> dumpSnapshot(const std::vector<uint8_t>& file);

// One line that says what the message is, for every kind the target sends.
std::string describe(const Message& message);

}  // namespace VornHostTool
