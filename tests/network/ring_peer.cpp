// The other process of the ring tests: opens (or creates) a ring by Guid and writes, reads,
// holds it without using it, or streams items, as its arguments say. It reports each step on
// standard output, one line each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include "network/shm/SharedMemoryStream.h"
#include "os/vorn_fpu.h"
#include "platform/base/BinaryStream.h"

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

[[noreturn]] void holdUntilKilled() {
  for (;;) pause();
}

int usage() {
  std::fprintf(stderr,
               "usage: ring_peer open-hold GUID | create-hold GUID | open-write GUID COUNT |"
               " open-read GUID | stream-write GUID COUNT SEED\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const Guid guid{String(argv[2])};
  SharedMemoryStream stream;
  if (mode == "create-hold") {
    if (stream.create(guid) != STATUS_SUCCESS) return 1;
    say("created");
    holdUntilKilled();
  }
  if (stream.open(guid) != STATUS_SUCCESS) {
    say("open failed");
    return 1;
  }
  say("opened");
  SharedMemoryStream::Queue& queue = stream.getQueue();
  if (mode == "open-hold") holdUntilKilled();
  if (mode == "open-write" && argc == 4) {
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      SharedMemoryStream::Packet* slot = queue.getNextWriteItem(-1);
      if (slot == nullptr) return 1;
      slot->amount = static_cast<uint8_t>(i % 256);
      std::memset(slot->data, i & 0xFF, sizeof slot->data);
      queue.postWriteItem();
    }
    say("written");
    stream.close();
    return 0;
  }
  if (mode == "open-read") {
    int packets = 0;
    while (queue.getNextReadItem(-1) != nullptr) {
      queue.releaseReadItem();
      ++packets;
    }
    std::printf("closed after %d packets\n", packets);
    return 0;
  }
  if (mode == "stream-write" && argc == 5) {
    const long count = std::atol(argv[3]);
    std::mt19937 random(static_cast<unsigned>(std::atol(argv[4])));
    Writer writer(&stream);
    unsigned char item[256];
    for (long i = 0; i < count; ++i) {
      const unsigned char size = static_cast<unsigned char>(random() % 200);
      for (unsigned j = 0; j < size; ++j) item[j] = static_cast<unsigned char>(random());
      if (writer.writeItem(size) != STATUS_SUCCESS || writer.writeItems(item, size) != STATUS_SUCCESS) return 1;
    }
    if (writer.flushBuffer() != STATUS_SUCCESS) return 1;
    say("streamed");
    // The reader closes first; its close byte ends this side (at most 30 s).
    for (int i = 0; i < 3000 && stream.isOpen(); ++i) usleep(10000);
    return 0;
  }
  return usage();
}
