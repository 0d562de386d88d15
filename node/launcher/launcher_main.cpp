// Stand-in for the launcher: starts the subsystems of a model on this machine with their seven
// arguments and the node-map variables, and runs the control process that they report to.
//
//   vorn_launcher [--listen HOST:PORT] [--instance ID] [--load ID] [--mode M] [--timeout S]
//                 [--host NAME=ADDRESS]... [--env NAME=VALUE]... [--fault NODE:KIND[:MS]]...
//                 --node NODE,HOST,SUBSYSTEM,STEP,EXECUTABLE [--node ...]
//
// The first --node is the master. Hosts without --host are reached at 127.0.0.1. The launcher
// ends when every subsystem has ended (or at the time-out, 600 s unless --timeout says): status
// 0 when all ended with 0 and announced themselves. Without a node daemon it creates the node
// registry for the run and removes it at the end. Each subsystem then waits for its host on the
// two ports that the launcher prints.
// --fault makes the control process mishandle one subsystem's handshake, for tests: "code"
// delivers its words with a wrong code, "delay:MS" delivers them MS ms late, "silent" never,
// "close" closes its control socket right after its announcement. --udp-loss relays the UDP
// links through a proxy that loses that share of their packets (in percent; --udp-seed picks
// the losses).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hostlink/node_registry.h"
#include "node/launcher/control_server.h"
#include "os/vorn_fpu.h"
#include "platform/base/vorn_clock.h"

extern char** environ;

namespace {

struct NodeSpec {
  int node = 0;
  std::string host;
  std::string subsystem;
  std::string step;
  std::string executable;
  pid_t pid = 0;
  bool ended = false;
  int status = -1;
};

struct Options {
  std::string listen = "127.0.0.1:0";
  std::string instance = "1";
  std::string load = "0";
  std::string mode = "1";
  int timeoutS = 600;
  std::vector<std::pair<std::string, std::string>> hosts;
  std::vector<std::string> environment;
  std::vector<NodeSpec> nodes;
  struct FaultSpec {
    int node;
    VornLauncher::HandshakeFault kind;
    int delayMs;
  };
  std::vector<FaultSpec> faults;
  double udpLossPercent = -1.0;  // below 0: no proxy
  uint32_t udpSeed = 1;
};

volatile sig_atomic_t gStopSignal = 0;
void onStop(int signal) { gStopSignal = signal; }

// A subsystem gives up on its host when none has connected to its request port within 60 s.
constexpr int kHostWaitS = 60;

int usage(const char* program, const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "vorn_launcher: %s\n", problem);
  std::fprintf(stderr,
               "usage: %s [--listen HOST:PORT] [--instance ID] [--load ID] [--mode M] [--timeout S]\n"
               "          [--host NAME=ADDRESS]... [--env NAME=VALUE]... [--fault NODE:code|delay:MS|silent|close]...\n"
               "          [--udp-loss PERCENT] [--udp-seed N]\n"
               "          --node NODE,HOST,SUBSYSTEM,STEP,EXECUTABLE...\n"
               "The first --node is the master. Every subsystem waits %d s for a host on the ports printed;\n"
               "the launcher stops the subsystems after --timeout seconds (default 600).\n",
               program, kHostWaitS);
  return 2;
}

bool isNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

bool parseFault(const std::string& text, Options::FaultSpec* fault) {
  std::vector<std::string> parts = split(text, ':');
  if (parts.size() < 2 || !isNumber(parts[0])) return false;
  fault->node = std::atoi(parts[0].c_str());
  fault->delayMs = 0;
  if (parts[1] == "code" && parts.size() == 2) {
    fault->kind = VornLauncher::HandshakeFault::kWrongCode;
  } else if (parts[1] == "delay" && parts.size() == 3 && isNumber(parts[2])) {
    fault->kind = VornLauncher::HandshakeFault::kDelay;
    fault->delayMs = std::atoi(parts[2].c_str());
  } else if (parts[1] == "silent" && parts.size() == 2) {
    fault->kind = VornLauncher::HandshakeFault::kSilent;
  } else if (parts[1] == "close" && parts.size() == 2) {
    fault->kind = VornLauncher::HandshakeFault::kEarlyClose;
  } else {
    return false;
  }
  return fault->node >= 1 && fault->node <= 64;
}

bool parseNode(const std::string& text, NodeSpec* spec) {
  std::vector<std::string> parts = split(text, ',');
  if (parts.size() != 5 || !isNumber(parts[0])) return false;
  spec->node = std::atoi(parts[0].c_str());
  spec->host = parts[1];
  spec->subsystem = parts[2];
  spec->step = parts[3];
  spec->executable = parts[4];
  for (const std::string& part : parts) {
    if (part.empty() || part.find_first_of(" \t\n") != std::string::npos) return false;
  }
  return spec->node >= 1 && spec->node <= 64;
}

int parseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") return usage(argv[0], nullptr);
    if (i + 1 >= argc) return usage(argv[0], ("missing value of " + flag).c_str());
    std::string value = argv[++i];
    if (flag == "--listen") {
      options->listen = value;
    } else if (flag == "--instance" && isNumber(value) && value != "0") {
      options->instance = value;
    } else if (flag == "--load" && isNumber(value)) {
      options->load = value;
    } else if (flag == "--mode" && isNumber(value)) {
      options->mode = value;
    } else if (flag == "--timeout" && isNumber(value)) {
      options->timeoutS = std::atoi(value.c_str());
    } else if (flag == "--host" && value.find('=') != std::string::npos) {
      options->hosts.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    } else if (flag == "--env" && value.find('=') != std::string::npos && value.front() != '=') {
      options->environment.push_back(value);
    } else if (flag == "--udp-loss") {
      char* end = nullptr;
      options->udpLossPercent = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || options->udpLossPercent < 0.0 || options->udpLossPercent > 100.0) {
        return usage(argv[0], ("invalid --udp-loss " + value).c_str());
      }
    } else if (flag == "--udp-seed" && isNumber(value)) {
      options->udpSeed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (flag == "--fault") {
      Options::FaultSpec fault;
      if (!parseFault(value, &fault)) return usage(argv[0], ("invalid --fault " + value).c_str());
      options->faults.push_back(fault);
    } else if (flag == "--node") {
      NodeSpec spec;
      if (!parseNode(value, &spec)) return usage(argv[0], ("invalid --node " + value).c_str());
      for (const NodeSpec& other : options->nodes) {
        if (other.node == spec.node) return usage(argv[0], ("logical node given twice: " + value).c_str());
      }
      options->nodes.push_back(spec);
    } else {
      return usage(argv[0], ("invalid option " + flag + " " + value).c_str());
    }
  }
  if (options->nodes.empty()) return usage(argv[0], "no --node given");
  return 0;
}

// The node-map variables of the model, as every subsystem reads them.
std::vector<std::string> nodeMap(const Options& options) {
  std::string names, subsystems, executables, addresses, routes;
  std::map<std::string, std::string> hostAddress;
  for (const auto& [host, address] : options.hosts) hostAddress[host] = address;
  std::vector<std::string> hosts;
  for (const NodeSpec& spec : options.nodes) {
    std::string node = std::to_string(spec.node);
    names += node + " " + spec.host + " ";
    subsystems += node + " " + spec.subsystem + " ";
    size_t slash = spec.executable.rfind('/');
    executables += node + " " + (slash == std::string::npos ? spec.executable : spec.executable.substr(slash + 1)) + " ";
    bool known = false;
    for (const std::string& host : hosts) known = known || host == spec.host;
    if (!known) hosts.push_back(spec.host);
  }
  for (const std::string& host : hosts) {
    auto found = hostAddress.find(host);
    addresses += host + " " + (found != hostAddress.end() ? found->second : "127.0.0.1") + " ";
    routes += host + " " + host + " ";
  }
  return {"nODE_mAP_lOG_nAME=" + names, "nODE_mAP_lOG_sUBsYSnAME=" + subsystems, "nODE_mAP_lOG_eXEnAME=" + executables,
          "nODE_mAP_nAME_iPaDDR=" + addresses, "nODE_mAP_nAME_vIAnAME=" + routes};
}

pid_t start(const NodeSpec& spec, bool master, const Options& options, const std::string& address,
            const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> arguments = {spec.executable, spec.step,  std::to_string(spec.node), options.instance,
                                        options.load,    master ? "1" : "0", options.mode, address};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string key = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& extra : extraEnvironment) replaced = replaced || extra.compare(0, key.size() + 1, key + "=") == 0;
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Until exec the child would run the launcher's handlers and lose a forwarded stop: the
  // stop signals wait blocked, then find the default action.
  sigset_t stops, previous;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &previous);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    execve(argv[0], argv.data(), envp.data());
    const char message[] = "vorn_launcher: cannot start the subsystem executable\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return child;
}

void signalAll(std::vector<NodeSpec>& nodes, int signal) {
  for (NodeSpec& spec : nodes) {
    if (spec.pid > 0 && !spec.ended) kill(spec.pid, signal);
  }
}

bool reap(std::vector<NodeSpec>& nodes, VornLauncher::ControlServer& server) {
  bool all = true;
  for (NodeSpec& spec : nodes) {
    if (spec.pid > 0 && !spec.ended) {
      int status = 0;
      if (waitpid(spec.pid, &status, WNOHANG) == spec.pid) {
        spec.ended = true;
        spec.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::printf("vorn_launcher: subsystem %d (pid %d) ended with status %d\n", spec.node, spec.pid, spec.status);
        std::fflush(stdout);
        server.markGone(spec.node);
      }
    }
    all = all && (spec.pid <= 0 || spec.ended);
  }
  return all;
}

// Says once per subsystem, as its message 24 arrives, that it now waits for its host.
void reportHostWaits(const VornLauncher::ControlServer& server, std::vector<bool>* reported, int timeoutS) {
  const std::vector<VornLauncher::Subsystem>& subsystems = server.subsystems();
  reported->resize(subsystems.size(), false);
  for (size_t i = 0; i < subsystems.size(); ++i) {
    const VornLauncher::Subsystem& subsystem = subsystems[i];
    if ((*reported)[i] || !subsystem.announced) continue;
    (*reported)[i] = true;
    std::printf("vorn_launcher: subsystem %d waiting for a host on request port %u / send port %u (time-out %d s)\n",
                subsystem.node, subsystem.hostRequestPort, subsystem.targetRequestPort, std::min(kHostWaitS, timeoutS));
  }
}

// The node registry is a node daemon's; without one the launcher creates it for its run, as an
// auto-run subsystem would. -1 when it cannot, 1 when it created it, 0 when it was there.
int createRegistryIfMissing() {
  if (VornSharedMem_DoExist() != 0) return 0;
  NodeShMem* memory = nullptr;
  int handle = -1;
  if (CreateVornSharedMem(&memory, &handle, nullptr, -1) != 0) {
    std::fprintf(stderr, "vorn_launcher: no node registry %s, and it cannot be created: %s\n", VORN_NODE_SHMEM_NAME,
                 std::strerror(errno));
    return -1;
  }
  VornSharedMem_Unmap(memory, handle);
  std::printf("vorn_launcher: no node daemon holds the node registry %s: created it for this run\n",
              VORN_NODE_SHMEM_NAME);
  return 1;
}

// Removes the registry it created unless subsystems of another run registered in it meanwhile
// (the last subsystem to leave may have removed it already).
void removeCreatedRegistry() {
  NodeShMem* memory = nullptr;
  int handle = -1;
  if (VornSharedMem_Open(&memory, &handle, nullptr) != 0) return;
  const int registered = memory->count;
  VornSharedMem_Unmap(memory, handle);
  if (registered != 0) {
    std::printf("vorn_launcher: the node registry %s stays: %d subsystems are registered in it\n",
                VORN_NODE_SHMEM_NAME, registered);
  } else if (VornSharedMem_Remove() == 0) {
    std::printf("vorn_launcher: removed the node registry %s it created\n", VORN_NODE_SHMEM_NAME);
  }
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  setvbuf(stdout, nullptr, _IOLBF, 0);  // its lines and the control process's log stay in order
  Options options;
  int parsed = parseOptions(argc, argv, &options);
  if (parsed != 0) return parsed;
  std::vector<int> order;
  for (const NodeSpec& spec : options.nodes) order.push_back(spec.node);
  VornLauncher::ControlServer server(order);
  for (const Options::FaultSpec& fault : options.faults) server.setHandshakeFault(fault.node, fault.kind, fault.delayMs);
  if (options.udpLossPercent >= 0.0) {
    std::map<std::string, std::string> hostAddress;
    for (const auto& [host, address] : options.hosts) hostAddress[host] = address;
    std::map<int, std::string> addresses;
    for (const NodeSpec& spec : options.nodes) {
      const auto found = hostAddress.find(spec.host);
      addresses[spec.node] = found != hostAddress.end() ? found->second : "127.0.0.1";
    }
    VornLauncher::UdpFaults faults;
    faults.loss = options.udpLossPercent / 100.0;
    faults.seed = options.udpSeed;
    server.enableUdpProxy(faults, addresses);
  }
  if (server.listen(options.listen) != 0) {
    std::fprintf(stderr, "vorn_launcher: cannot listen at %s: %s\n", options.listen.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("vorn_launcher: control process at %s\n", server.address().c_str());
  const int createdRegistry = createRegistryIfMissing();
  if (createdRegistry < 0) return 1;
  std::fflush(stdout);
  signal(SIGINT, onStop);
  signal(SIGTERM, onStop);

  std::vector<std::string> environment = nodeMap(options);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  for (size_t i = 0; i < options.nodes.size(); ++i) {
    NodeSpec& spec = options.nodes[i];
    spec.pid = start(spec, i == 0, options, server.address(), environment);
    if (spec.pid < 0) {
      std::fprintf(stderr, "vorn_launcher: cannot start subsystem %d: %s\n", spec.node, std::strerror(errno));
      server.markGone(spec.node);
      continue;
    }
    std::printf("vorn_launcher: started subsystem %d (%s) pid %d\n", spec.node, spec.subsystem.c_str(), spec.pid);
    std::fflush(stdout);
  }

  const uint64_t deadline = VornClock_NowNs() + static_cast<uint64_t>(options.timeoutS) * 1000000000u;
  uint64_t killAt = 0;
  bool stopping = false;
  std::vector<bool> hostWaitReported;
  for (;;) {
    server.serveOnce(50);
    reportHostWaits(server, &hostWaitReported, options.timeoutS);
    bool allEnded = reap(options.nodes, server);
    if (allEnded) {
      server.serveOnce(0);  // the last bytes of the ended subsystems
      break;
    }
    if (!stopping && (gStopSignal != 0 || VornClock_NowNs() >= deadline)) {
      std::printf("vorn_launcher: %s, stopping the subsystems\n", gStopSignal != 0 ? "signal received" : "time-out");
      std::fflush(stdout);
      signalAll(options.nodes, SIGINT);
      stopping = true;
      killAt = VornClock_NowNs() + 5000000000u;
    }
    if (stopping && VornClock_NowNs() >= killAt) {
      signalAll(options.nodes, SIGKILL);
      killAt = UINT64_MAX;
    }
  }

  bool success = !stopping && server.protocolErrors() == 0;
  for (const NodeSpec& spec : options.nodes) success = success && spec.status == 0;
  for (const VornLauncher::Subsystem& subsystem : server.subsystems()) {
    success = success && subsystem.announced;
    std::printf("vorn_launcher: subsystem %d %s, %d exchanges\n", subsystem.node,
                subsystem.announced ? "announced" : "never announced", subsystem.exchanges);
  }
  if (const VornLauncher::UdpProxy* proxy = server.udpProxy()) {
    const VornLauncher::UdpProxy::Counts counts = proxy->counts();
    std::printf("vorn_launcher: UDP proxy forwarded %llu packets, lost %llu\n",
                static_cast<unsigned long long>(counts.forwarded), static_cast<unsigned long long>(counts.dropped));
  }
  if (createdRegistry == 1) removeCreatedRegistry();
  std::printf("vorn_launcher: %d exchanges answered, %s\n", server.roundsAnswered(), success ? "success" : "failure");
  return success ? 0 : 1;
}
