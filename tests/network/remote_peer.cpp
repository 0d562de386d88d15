// The server process of the remote-pointer tests: serves a root of objects with two gauges,
// "root/a" (count 7, level 2.5, list 1 2 3, other linking "root/b") and "root/b", over the
// versions 1 to MAX_VERSION on PORT (0: a free one). Prints "port <n>" once it accepts clients,
// then serves until killed.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "tests/network/http_test_root.h"
#include "tests/network/served_root.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: remote_peer MAX_VERSION PORT\n");
    return 2;
  }
  VornTest::TestRoot root([](const String& name) -> Objects* { return new VornTest::ServedRoot(name); }, std::atoi(argv[1]), std::atoi(argv[2]));
  if (root.manager == nullptr || !root.server->isInitialized()) {
    std::fprintf(stderr, "remote_peer: the server did not start\n");
    return 1;
  }
  VornTest::Gauge* a = root.addGauge("a");
  VornTest::Gauge* b = root.addGauge("b");
  a->count = 7;
  a->level = 2.5;
  for (I32 item : {1, 2, 3}) a->list.pushBackItem(item);
  a->other = b;
  std::printf("port %d\n", root.port());
  std::fflush(stdout);
  for (;;) pause();
}
