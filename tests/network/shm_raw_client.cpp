// The client process of the shared-memory session tests: opens the two rings of a session by
// their Guids, writes request bytes into the request ring and reads reply bytes from the reply
// ring, as its steps say. It knows the framing only as bytes, so it checks the server's side of
// it without sharing its code. Each step reports one line on standard output:
//
//   send:PATH       the file's bytes into the request ring, flushed       "sent N"
//   reply           one reply                  "reply STATUS LENGTH HASH TEXT" (text escaped,
//                                              cut at 200 characters; HASH is FNV-1a, 16 digits)
//   replies:N       N replies, one line each
//   quiet:MS        whether any reply byte comes within MS                 "quiet" or "data"
//   loop:N:PATH     N round trips of the file's request                    "loop N HASH" when
//                                              every reply was the same, else "loop mismatch I"
//   wait-closed:MS  whether the server closes the request ring within MS   "server closed" or
//                                                                          "still open"
//   disconnect      the disconnect request (64, 0), then both rings closed "disconnected"
//   close           both rings closed without a request                    "closed"
//   hold            keeps the rings open until the process is killed       "holding"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "network/shm/SharedMemoryStream.h"
#include "os/vorn_fpu.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/MonotonicDeadline.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

uint64_t fnv1a(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < 200; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x21 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    }
  }
  return out;
}

bool readFile(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

struct Reply {
  int status = -1;
  int length = -1;
  std::string text;
};

class Session {
 public:
  bool open(const char* tx, const char* rx) {
    return mTx.open(Guid(String(tx))) == STATUS_SUCCESS && mRx.open(Guid(String(rx))) == STATUS_SUCCESS;
  }
  bool send(const std::string& bytes) {
    return mWriter.writeBytes(bytes.data(), bytes.size()) == STATUS_SUCCESS && mWriter.flushBuffer() == STATUS_SUCCESS;
  }
  bool reply(Reply& reply) {
    unsigned char status = 0;
    int length = 0;
    if (mReader.readItem(status) != STATUS_SUCCESS || mReader.readItem(length) != STATUS_SUCCESS || length < 0) {
      return false;
    }
    reply.status = status;
    reply.length = length;
    reply.text.assign(static_cast<size_t>(length), '\0');
    return length == 0 || mReader.readItems(reply.text.data(), length) == STATUS_SUCCESS;
  }
  bool anyData(int ms) { return mRx.hasUnreadData() || mRx.waitData(ms); }
  bool serverClosed(int ms) {
    const long long deadline = MonotonicDeadline::after(ms);
    timespec left;
    while (mTx.isOpen()) {
      if (!MonotonicDeadline::left(deadline, &left)) return false;
      usleep(2000);
    }
    return true;
  }
  void close() {
    mTx.close();
    mRx.close();
  }

 private:
  SharedMemoryStream mTx;
  SharedMemoryStream mRx;
  Writer mWriter{&mTx};
  Reader mReader{&mRx};
};

std::string replyLine(const Reply& reply) {
  return "reply " + std::to_string(reply.status) + " " + std::to_string(reply.length) + " " +
         hex64(fnv1a(reply.text)) + " " + escaped(reply.text);
}

// One step; false ends the process with status 1.
bool run(Session& session, const std::string& step) {
  const size_t colon = step.find(':');
  const std::string verb = step.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : step.substr(colon + 1);
  if (verb == "send") {
    std::string bytes;
    if (!readFile(rest, bytes) || !session.send(bytes)) return false;
    say("sent " + std::to_string(bytes.size()));
    return true;
  }
  if (verb == "reply" || verb == "replies") {
    const int count = verb == "reply" ? 1 : std::atoi(rest.c_str());
    for (int i = 0; i < count; ++i) {
      Reply reply;
      if (!session.reply(reply)) {
        say("no reply");
        return false;
      }
      say(replyLine(reply));
    }
    return true;
  }
  if (verb == "quiet") {
    say(session.anyData(std::atoi(rest.c_str())) ? "data" : "quiet");
    return true;
  }
  if (verb == "loop") {
    const size_t second = rest.find(':');
    const int count = std::atoi(rest.substr(0, second).c_str());
    std::string bytes;
    if (second == std::string::npos || !readFile(rest.substr(second + 1), bytes)) return false;
    std::string first;
    for (int i = 0; i < count; ++i) {
      Reply reply;
      if (!session.send(bytes) || !session.reply(reply)) {
        say("loop broken " + std::to_string(i));
        return false;
      }
      const std::string line = replyLine(reply);
      if (i == 0) first = line;
      if (line != first) {
        say("loop mismatch " + std::to_string(i));
        return false;
      }
    }
    say("loop " + std::to_string(count) + " " + first);
    return true;
  }
  if (verb == "wait-closed") {
    say(session.serverClosed(std::atoi(rest.c_str())) ? "server closed" : "still open");
    return true;
  }
  if (verb == "disconnect") {
    const std::string bytes("\x40\x00", 2);
    if (!session.send(bytes)) return false;
    session.close();
    say("disconnected");
    return true;
  }
  if (verb == "close") {
    session.close();
    say("closed");
    return true;
  }
  if (verb == "hold") {
    say("holding");
    for (;;) pause();
  }
  std::fprintf(stderr, "unknown step: %s\n", step.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc < 3) {
    std::fprintf(stderr, "usage: shm_raw_client TX_GUID RX_GUID STEP...\n");
    return 2;
  }
  Session session;
  if (!session.open(argv[1], argv[2])) {
    say("open failed");
    return 1;
  }
  say("opened");
  for (int i = 3; i < argc; ++i) {
    if (!run(session, argv[i])) return 1;
  }
  session.close();
  return 0;
}
