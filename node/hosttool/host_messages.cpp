#include "node/hosttool/host_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "node/hosttool/host_link.h"

namespace VornHostTool {

namespace {

template <typename T>
T at(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
T bodyAt(const Message& message, size_t messageOffset) {
  const size_t offset = messageOffset - kChunkHeaderSize;
  if (offset + sizeof(T) > message.body.size()) return T{};
  return at<T>(message.body.data() + offset);
}

std::string bodyText(const Message& message, size_t messageOffset) {
  const size_t offset = messageOffset - kChunkHeaderSize;
  if (offset >= message.body.size()) return {};
  const char* start = reinterpret_cast<const char*>(message.body.data() + offset);
  return std::string(start, strnlen(start, message.body.size() - offset));
}

const char* systemName(int command) {
  switch (command) {
    case 5: return "print";
    case 7: return "model paused";
    case 8: return "step size";
    case 9: return "model running";
    case 10: return "single step";
    case 13: return "reset";
    case 14: return "shutdown (model stop)";
    case 15: return "shutdown";
    case 16: return "keep-alive";
    case 17: return "model information";
    case 18: return "interrupts enabled";
    case 19: return "UHP mode";
    case 20: return "execution loop started";
    case 21: return "reset in progress";
    case 22: return "reset done";
    case 29: return "working directory";
    case 30: return "file opened";
    case 32: return "time information";
    case 33: return "file closed";
    default: return "system message";
  }
}

const char* kindName(int kind) {
  switch (kind) {
    case 0: return "system";
    case 1: return "probe control";
    case 2: return "parameters";
    case 3: return "snapshots";
    case 4: return "return signals";
    case 5: return "blobs";
    default: return "acquisition";
  }
}

}  // namespace

ChunkHeader parseChunkHeader(const uint8_t* bytes) {
  ChunkHeader header;
  header.headerLength = at<uint16_t>(bytes);
  header.kind = at<int16_t>(bytes + 2);
  header.chunkNumber = at<int32_t>(bytes + 4);
  header.lastChunk = bytes[8];
  header.command = at<int16_t>(bytes + 9);
  header.origin = at<int16_t>(bytes + 11);
  header.value = at<int16_t>(bytes + 13);
  std::memcpy(header.client, bytes + 15, sizeof header.client);
  header.marker = at<int16_t>(bytes + 25);
  header.dataLength = at<int32_t>(bytes + 27);
  header.stepNumber = at<int32_t>(bytes + 31);
  header.chunkLength = at<int32_t>(bytes + 35);
  return header;
}

SendLink::~SendLink() { close(); }

bool SendLink::connect(const std::string& host, int port, int timeoutMs) {
  close();
  mFd = connectTo(host, port, timeoutMs, &mError);
  return mFd >= 0;
}

void SendLink::close() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
}

bool SendLink::acknowledge() {
  const uint8_t ack = 1;
  return mFd >= 0 && writeAll(mFd, &ack, 1);
}

bool SendLink::readChunk(Chunk* chunk, int timeoutMs) {
  if (mFd < 0) {
    mError = "not connected";
    return false;
  }
  uint8_t header[kChunkHeaderSize];
  int ready = 0;
  if (mBusyPoll) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      ready = waitReadable(mFd, 0);
    } while (ready == 0 && std::chrono::steady_clock::now() < deadline);
  } else {
    ready = waitReadable(mFd, timeoutMs);
  }
  if (ready == 0) {
    mError = "timeout";
    return false;
  }
  if (ready < 0 || !readExact(mFd, header, sizeof header, 5000)) {
    mError = "closed";
    return false;
  }
  chunk->header = parseChunkHeader(header);
  const int32_t bodySize = chunk->header.chunkLength - kChunkHeaderSize;
  if (chunk->header.headerLength != kChunkHeaderSize || bodySize < 0 || bodySize > 65536) {
    mError = "bad chunk header (length " + std::to_string(chunk->header.chunkLength) + ")";
    return false;
  }
  chunk->body.resize(static_cast<size_t>(bodySize));
  if (bodySize > 0 && !readExact(mFd, chunk->body.data(), chunk->body.size(), 5000)) {
    mError = "closed";
    return false;
  }
  if (!mWithholdAcks && !acknowledge()) {
    mError = "closed";
    return false;
  }
  return true;
}

bool Reassembler::add(const Chunk& chunk, Message* message) {
  const int kind = chunk.header.kind;
  auto found = mPending.find(kind);
  if (found == mPending.end() || found->second.chunks == 0) {
    if (chunk.header.chunkNumber != 0) {
      mProblems.push_back("kind " + std::to_string(kind) + ": message starts with chunk " +
                          std::to_string(chunk.header.chunkNumber));
    }
    Message fresh;
    fresh.kind = kind;
    fresh.header = chunk.header;
    found = mPending.insert_or_assign(kind, fresh).first;
  } else if (chunk.header.chunkNumber != found->second.chunks) {
    mProblems.push_back("kind " + std::to_string(kind) + ": chunk " + std::to_string(chunk.header.chunkNumber) +
                        " where " + std::to_string(found->second.chunks) + " was due");
  }
  Message& pending = found->second;
  pending.body.insert(pending.body.end(), chunk.body.begin(), chunk.body.end());
  ++pending.chunks;
  if (chunk.header.lastChunk == 0) return false;
  pending.last = true;
  *message = std::move(pending);
  mPending.erase(kind);
  return true;
}

bool decodeSystem(const Message& message, SystemMessage* out) {
  if (message.kind != 0) return false;
  out->command = message.header.command;
  out->origin = message.header.origin;
  out->value = message.header.value;
  out->marker = message.header.marker;
  out->mode = bodyAt<uint8_t>(message, 41);
  out->argument = bodyAt<int32_t>(message, 42);
  out->modelState = bodyAt<int16_t>(message, 46);
  out->extra = bodyAt<int16_t>(message, 48);
  out->text = message.header.dataLength > 0 ? bodyText(message, 50) : std::string();
  return true;
}

bool decodeAcqFrame(const Message& message, AcqFrame* out) {
  if (message.kind < 6 || message.header.command != 62) return false;
  const std::vector<uint8_t>& body = message.body;
  if (body.size() < 7 + 26) return false;
  out->frameIndex = at<int16_t>(body.data());
  out->dataSize = at<int32_t>(body.data() + 2);
  out->triggerMode = body[6];
  const uint8_t* frame = body.data() + 7;
  out->decimation = at<uint32_t>(frame);
  out->fixedSignals = at<uint16_t>(frame + 4);
  out->dynamicSignals = at<uint16_t>(frame + 6);
  out->headerIds = at<uint16_t>(frame + 8);
  out->firstStamp = at<double>(frame + 10);
  const size_t idsEnd = 7 + 26 + 8 * static_cast<size_t>(out->headerIds);
  if (body.size() < idsEnd) return false;
  out->ids.clear();
  for (size_t i = 0; i < out->headerIds; ++i) out->ids.push_back(at<uint64_t>(frame + 26 + 8 * i));
  out->values.assign((body.size() - idsEnd) / 8, 0.0);
  std::memcpy(out->values.data(), body.data() + idsEnd, out->values.size() * 8);
  return true;
}

bool decodeProbe(const Message& message, ProbeAnswer* out) {
  if (message.kind != 1) return false;
  *out = ProbeAnswer{};
  out->command = message.header.command;
  if (out->command != 48) return true;
  out->commProbes = bodyAt<int32_t>(message, 39);
  out->ioEventProbes = bodyAt<int32_t>(message, 43);
  out->cpuMHz = bodyAt<uint32_t>(message, 47);
  out->probes = bodyAt<int32_t>(message, 51);
  const int events = bodyAt<int32_t>(message, 55);
  for (int i = 0; i < events && i < 128; ++i) out->ioEventIds.push_back(bodyAt<uint16_t>(message, 59 + 2 * static_cast<size_t>(i)));
  out->stampsSize = bodyAt<int32_t>(message, 315);
  out->startOffset = bodyAt<double>(message, 319);
  const int32_t length = bodyAt<int32_t>(message, 327);
  const size_t start = 331 - kChunkHeaderSize;
  if (length < 0 || start + static_cast<size_t>(length) > message.body.size()) return false;
  const char* names = reinterpret_cast<const char*>(message.body.data() + start);
  for (size_t at = 0; at < static_cast<size_t>(length);) {
    const size_t size = strnlen(names + at, static_cast<size_t>(length) - at);
    out->names.emplace_back(names + at, size);
    at += size + 1;
  }
  return true;
}

bool decodeSignals(const Message& message, SignalsAnswer* out) {
  if (message.kind != 4 || message.body.size() < 2) return false;
  out->command = message.header.command;
  out->node = static_cast<uint16_t>(at<int16_t>(message.header.client + 8));
  out->count = bodyAt<uint16_t>(message, 39);
  out->values.assign((message.body.size() - 2) / 8, 0.0);
  if (!out->values.empty()) std::memcpy(out->values.data(), message.body.data() + 2, out->values.size() * 8);
  return true;
}

bool decodeBlob(const Message& message, BlobAnswer* out) {
  if (message.kind != 5) return false;
  constexpr size_t kIdSize = 256, kData = 43;
  *out = BlobAnswer{};
  out->command = message.header.command;
  out->error = message.header.value;
  out->requestId = message.header.marker;
  out->node = at<int16_t>(message.header.client + 8);
  const size_t size = message.body.size() + kChunkHeaderSize;
  switch (out->command) {
    case 60:
      out->count = bodyAt<uint32_t>(message, 39);
      return true;
    case 61:
      out->count = bodyAt<uint32_t>(message, 39);
      for (size_t i = 0; i < out->count && kData + (i + 1) * kIdSize <= size; ++i) {
        const char* id = reinterpret_cast<const char*>(message.body.data() + kData - kChunkHeaderSize + i * kIdSize);
        out->ids.emplace_back(id, strnlen(id, kIdSize));
      }
      return true;
    case 59:
      if (out->error == 0 && message.header.dataLength == 0) {
        out->count = bodyAt<uint32_t>(message, 39);
        if (size < kData || size - kData < out->count) return false;
        const uint8_t* blob = message.body.data() + kData - kChunkHeaderSize;
        out->blob.assign(blob, blob + out->count);
        return true;
      }
      [[fallthrough]];
    default:
      if (message.header.dataLength > 0) out->text = bodyText(message, 40);
      return true;
  }
}

std::vector<std::string> dumpSnapshot(const std::vector<uint8_t>& file) {
  std::vector<std::string> lines;
  size_t cursor = 0;
  auto room = [&](size_t size) { return cursor + size <= file.size(); };
  auto text = [&](const char* what) -> bool {
    const void* zero = cursor < file.size() ? std::memchr(file.data() + cursor, 0, file.size() - cursor) : nullptr;
    if (zero == nullptr) return false;
    const std::string value(reinterpret_cast<const char*>(file.data() + cursor));
    lines.push_back(std::string(what) + " \"" + value + "\"");
    cursor += value.size() + 1;
    return true;
  };
  auto section = [&](const char* what, size_t size) {
    if (!room(size)) return false;
    lines.push_back(std::string(what) + ": " + std::to_string(size) + " bytes cursor " + std::to_string(cursor));
    cursor += size;
    return true;
  };
  auto broken = [&](const char* where) {
    lines.push_back(std::string("the file ends inside the ") + where);
    return lines;
  };
  if (!text("comment")) return broken("comment");
  if (!room(16)) return broken("counters");
  lines.push_back("step counter " + std::to_string(at<double>(file.data() + cursor)) + ", calculation step " +
                  std::to_string(at<double>(file.data() + cursor + 8)));
  cursor += 16;
  if (!text("solver")) return broken("solver name");
  if (!room(80 + 12)) return broken("sizes");
  const int32_t states = at<int32_t>(file.data() + cursor), zeroCrossings = at<int32_t>(file.data() + cursor + 60);
  cursor += 80;
  const int32_t outputs = at<int32_t>(file.data() + cursor), dwork = at<int32_t>(file.data() + cursor + 4),
                parameters = at<int32_t>(file.data() + cursor + 8);
  cursor += 12;
  lines.push_back("sizes block: " + std::to_string(states) + " continuous states, " + std::to_string(zeroCrossings) +
                  " zero crossings; outputs " + std::to_string(outputs) + ", DWork " + std::to_string(dwork) +
                  ", parameters " + std::to_string(parameters) + " bytes");
  if (states < 0 || zeroCrossings < 0 || outputs < 0 || dwork < 0 || parameters < 0) return broken("sizes");
  if (!section("parameters", static_cast<size_t>(parameters)) || !section("block outputs", static_cast<size_t>(outputs)) ||
      !section("continuous states", 8u * static_cast<size_t>(states)) ||
      !section("zero-crossing values", 8u * static_cast<size_t>(zeroCrossings)) ||
      !section("disabled-state flags", 8u * static_cast<size_t>(states)) || !section("model data", 48) ||
      !section("timing data", 124) || !section("DWork", static_cast<size_t>(dwork))) {
    return broken("model's sections");
  }
  while (cursor < file.size()) {
    if (!text("user element")) return broken("user elements");
    if (!room(4)) return broken("user elements");
    const int32_t size = at<int32_t>(file.data() + cursor);
    cursor += 4;
    if (size < 0 || !section("  its data", static_cast<size_t>(size))) return broken("user elements");
  }
  lines.push_back("total " + std::to_string(file.size()) + " bytes");
  return lines;
}

std::string describe(const Message& message) {
  char line[1024];
  if (message.kind == 1) {
    ProbeAnswer answer;
    if (!decodeProbe(message, &answer)) return "probe control: malformed message";
    if (answer.command != 48) {
      std::snprintf(line, sizeof line, "probe feedback: cmd %d done", answer.command);
      return line;
    }
    int used = std::snprintf(line, sizeof line, "monitoring description: %d probes (%d comm, %d I/O events), %u MHz:",
                             answer.probes, answer.commProbes, answer.ioEventProbes, answer.cpuMHz);
    for (const std::string& name : answer.names) {
      if (used >= static_cast<int>(sizeof line) - 8) break;
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " \"%s\"", name.c_str());
    }
    return line;
  }
  if (message.kind == 4) {
    SignalsAnswer answer;
    decodeSignals(message, &answer);
    int used = std::snprintf(line, sizeof line, "return signals %d (node %d): count %d", answer.command, answer.node,
                             answer.count);
    const size_t shown = std::min<size_t>(answer.values.size(), 16);
    for (size_t i = 0; i < shown && used < static_cast<int>(sizeof line) - 32; ++i) {
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%s%.17g", i == 0 ? ", values " : " ",
                            answer.values[i]);
    }
    if (shown < answer.values.size()) std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " ...");
    return line;
  }
  if (message.kind == 5) {
    BlobAnswer answer;
    decodeBlob(message, &answer);
    if (answer.command == 60) {
      std::snprintf(line, sizeof line, "blobs: %u registered ids", answer.count);
    } else if (answer.command == 61) {
      int used = std::snprintf(line, sizeof line, "blobs: %u registered ids:", answer.count);
      for (const std::string& id : answer.ids) {
        if (used >= static_cast<int>(sizeof line) - 8) break;
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " \"%s\"", id.c_str());
      }
    } else if (answer.command == 59 && answer.error == 0 && answer.text.empty()) {
      int used = std::snprintf(line, sizeof line, "blob of %u bytes (request %d, node %d):", answer.count,
                               answer.requestId, answer.node);
      for (size_t i = 0; i < answer.blob.size() && i < 32; ++i) {
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02x", answer.blob[i]);
      }
      if (answer.blob.size() > 32) std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " ...");
    } else {
      std::snprintf(line, sizeof line, "blob feedback %d (request %d): error %d%s%s", answer.command, answer.requestId,
                    answer.error, answer.text.empty() ? "" : ": ", answer.text.c_str());
    }
    return line;
  }
  if (message.kind == 0) {
    SystemMessage system;
    decodeSystem(message, &system);
    int used = std::snprintf(line, sizeof line, "system %d (%s): %s%d value %d id %d", system.command,
                             systemName(system.command), system.origin == -1 ? "notification " : "answer ",
                             system.origin, system.value, system.marker);
    if (system.command == 17) {
      const char* state = system.modelState == 8 ? "running" : system.modelState == 7 ? "paused" : "stopped";
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), ", model state %d (%s)",
                            system.modelState, state);
    }
    if (system.command == 30) {
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), ", mode '%c', file kind %d",
                            system.mode, system.argument);
    }
    if (!system.text.empty()) {
      std::string text = system.text;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      std::snprintf(line + used, sizeof line - static_cast<size_t>(used), ": %s", text.c_str());
    }
    return line;
  }
  if (message.kind >= 6) {
    AcqFrame frame;
    if (decodeAcqFrame(message, &frame)) {
      const unsigned columns = frame.fixedSignals + frame.dynamicSignals;
      std::snprintf(line, sizeof line,
                    "acquisition group %d frame %d: %zu values (%u signals, %zu samples), decimation %u, first stamp "
                    "%.0f, %u ids, %d chunks",
                    message.kind - 5, frame.frameIndex, frame.values.size(), columns,
                    columns > 0 ? frame.values.size() / columns : 0, frame.decimation, frame.firstStamp,
                    frame.headerIds, message.chunks);
      return line;
    }
  }
  int used = std::snprintf(line, sizeof line, "%s message: command %d, value %d, id %d, %zu bytes in %d chunks",
                           kindName(message.kind), message.header.command, message.header.value,
                           message.header.marker, message.body.size() + kChunkHeaderSize, message.chunks);
  std::string text;
  if (message.kind == 2 && message.header.command != 50) text = bodyText(message, 55);  // parameter feedback
  if (message.kind == 3) text = bodyText(message, 40);                                  // snapshot feedback
  if (message.kind == 2 && message.header.command == 50) {
    std::snprintf(line + used, sizeof line - static_cast<size_t>(used), ", %u values, page count %u",
                  bodyAt<uint16_t>(message, 39), bodyAt<uint16_t>(message, 41));
  } else if (!text.empty()) {
    std::snprintf(line + used, sizeof line - static_cast<size_t>(used), ": %s", text.c_str());
  }
  return line;
}

}  // namespace VornHostTool
