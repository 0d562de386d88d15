// vorn_hosttool: drives a running target from the command line, as the host tool would.
//
//   vorn_hosttool [options] action...
//
// Options:
//   --host ADDRESS        target address (default 127.0.0.1)
//   --request-port N      the target's request port
//   --control-port N      wait on N (0: any free port, printed) for the target's process-id and
//                         ports message and take both ports from it
//   --keep-alive MS       send system command 16 every MS ms while the actions run (default
//                         2000; 0: never)
//
// Actions, run in order:
//   execute [STOP [PAUSE]]   pause   step   reset   disconnect   info   keepalive
//   time STOP PAUSE          stepsize SECONDS          system CODE
//   raw CLIENT HEX           a request of any client with a payload in hex
//   sleep MS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/target/hosttool/host_link.h"

namespace {

using namespace VornHostTool;

struct Options {
  std::string host = "127.0.0.1";
  int requestPort = 0;
  int controlPort = -1;
  int keepAliveMs = 2000;
  std::vector<std::string> actions;
};

void usage() {
  std::fprintf(stderr,
               "usage: vorn_hosttool [--host ADDRESS] [--request-port N] [--control-port N] [--keep-alive MS]\n"
               "                     action...\n"
               "actions: execute [STOP [PAUSE]] | pause | step | reset | disconnect | info | keepalive |\n"
               "         time STOP PAUSE | stepsize SECONDS | system CODE | raw CLIENT HEX | sleep MS\n");
}

bool parseInt(const std::string& text, int* out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return false;
  *out = static_cast<int>(value);
  return true;
}

bool parseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto value = [&](int* out) { return i + 1 < argc && parseInt(argv[++i], out); };
    if (argument == "--host" && i + 1 < argc) {
      options->host = argv[++i];
    } else if (argument == "--request-port") {
      if (!value(&options->requestPort)) return false;
    } else if (argument == "--control-port") {
      if (!value(&options->controlPort)) return false;
    } else if (argument == "--keep-alive") {
      if (!value(&options->keepAliveMs)) return false;
    } else if (argument == "--help" || argument == "-h") {
      return false;
    } else {
      options->actions.push_back(argument);
    }
  }
  return true;
}

bool fromHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    long byte = std::strtol(pair, &end, 16);
    if (*end != '\0') return false;
    out->push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

class Runner {
 public:
  explicit Runner(RequestLink& link) : mLink(link) {}

  // Runs the actions; false on the first one that fails.
  bool run(const std::vector<std::string>& actions) {
    for (size_t i = 0; i < actions.size(); ++i) {
      const std::string& action = actions[i];
      auto argument = [&](double fallback) {
        if (i + 1 < actions.size() && isNumber(actions[i + 1])) return std::strtod(actions[++i].c_str(), nullptr);
        return fallback;
      };
      bool ok = true;
      if (action == "execute") {
        double stop = argument(0.0);
        double pause = argument(0.0);
        ok = report("execute", mLink.request(0, executePayload(nextId(), stop, pause)));
      } else if (action == "pause") {
        ok = system(kPause, "pause");
      } else if (action == "step") {
        ok = system(kSingleStep, "step");
      } else if (action == "reset") {
        ok = system(kStopReceiving, "reset");
      } else if (action == "disconnect") {
        ok = system(kDisconnect, "disconnect");
      } else if (action == "info") {
        ok = system(kModelInfo, "info");
      } else if (action == "keepalive") {
        ok = system(kKeepAlive, "keepalive");
      } else if (action == "time") {
        double stop = argument(0.0);
        double pause = argument(0.0);
        ok = report("time", mLink.request(0, timeInfoPayload(nextId(), stop, pause)));
      } else if (action == "stepsize") {
        ok = report("stepsize", mLink.request(0, stepSizePayload(nextId(), static_cast<float>(argument(0.001)))));
      } else if (action == "system" && i + 1 < actions.size()) {
        int code = 0;
        ok = parseInt(actions[++i], &code) && system(static_cast<uint8_t>(code), "system");
      } else if (action == "raw" && i + 2 < actions.size()) {
        int client = 0;
        std::vector<uint8_t> payload;
        ok = parseInt(actions[i + 1], &client) && fromHex(actions[i + 2], &payload);
        i += 2;
        ok = ok && report("raw", mLink.request(client, payload));
      } else if (action == "sleep" && i + 1 < actions.size()) {
        int ms = 0;
        ok = parseInt(actions[++i], &ms);
        if (ok) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      } else {
        std::fprintf(stderr, "vorn_hosttool: unknown action or missing argument: %s\n", action.c_str());
        return false;
      }
      if (!ok) return false;
    }
    return true;
  }

 private:
  static bool isNumber(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
  }
  uint16_t nextId() { return ++mRequestId; }
  bool system(uint8_t code, const char* name) { return report(name, mLink.systemCommand(code, nextId())); }
  bool report(const char* name, int ack) {
    if (ack < 0) {
      std::fprintf(stderr, "vorn_hosttool: %s: %s\n", name, mLink.lastError().c_str());
      return false;
    }
    std::printf("%s: ack %d (request %u)\n", name, ack, mRequestId);
    std::fflush(stdout);
    return true;
  }

  RequestLink& mLink;
  uint16_t mRequestId = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options) || options.actions.empty()) {
    usage();
    return 2;
  }
  int controlFd = -1;
  if (options.controlPort >= 0) {
    int port = options.controlPort;
    int listener = listenControl(&port);
    if (listener < 0) {
      std::fprintf(stderr, "vorn_hosttool: cannot listen on control port %d\n", options.controlPort);
      return 1;
    }
    std::printf("control port %d\n", port);
    std::fflush(stdout);
    PidPorts ports;
    std::string error;
    bool ok = acceptPidPorts(listener, 60000, &ports, &controlFd, &error);
    ::close(listener);
    if (!ok) {
      std::fprintf(stderr, "vorn_hosttool: %s\n", error.c_str());
      return 1;
    }
    std::printf("target pid %u node %u: request port %u, send port %u\n", ports.pid, ports.logicalNode,
                ports.requestPort, ports.sendPort);
    options.requestPort = ports.requestPort;
  }
  if (options.requestPort <= 0) {
    std::fprintf(stderr, "vorn_hosttool: no request port (use --request-port or --control-port)\n");
    return 2;
  }

  RequestLink link;
  if (!link.connect(options.host, options.requestPort, 10000)) {
    std::fprintf(stderr, "vorn_hosttool: %s\n", link.lastError().c_str());
    return 1;
  }
  std::printf("connected to %s:%d\n", options.host.c_str(), options.requestPort);
  std::fflush(stdout);
  if (options.keepAliveMs > 0) link.startKeepAlive(options.keepAliveMs);
  Runner runner(link);
  const bool ok = runner.run(options.actions);
  link.close();
  if (controlFd >= 0) ::close(controlFd);
  return ok ? 0 : 1;
}
