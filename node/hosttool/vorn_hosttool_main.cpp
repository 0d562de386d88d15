// vorn_hosttool: drives a running target from the command line, as the host tool would.
//
//   vorn_hosttool [options] action...
//
// Options:
//   --host ADDRESS        target address (default 127.0.0.1)
//   --request-port N      the target's request port
//   --control-port N      listen on N (0: any free port, printed) for the target's process-id
//                         and ports message and take both ports from it; then answer its control
//                         exchanges as the launcher's control process of a one-subsystem model
//   --send-port N         the target's send port: messages from the target are received,
//                         acknowledged and printed as they arrive
//   --no-ack              never acknowledge the target's chunks (to see how it copes)
//   --keep-alive MS       send system command 16 every MS ms while the actions run (default
//                         2000; 0: never)
//
// Actions, all checked before the tool connects, then run in order:
//   execute [STOP [PAUSE]]   pause   step   reset   disconnect   info   keepalive
//   time STOP PAUSE          stepsize SECONDS          system CODE
//   raw CLIENT HEX           a request of any client with a payload in hex
//   params                   read the parameter values (every page) and print them, by name with
//                            --parameters FILE (the model's parameter list)
//   param NAME VALUE         change the real parameter NAME of the list to VALUE; checked
//                            against the list before the tool connects
//   blob-count   blob-list   the number and the list of the registered blob ids
//   blob-read ID             read a blob (printed in hex as it comes back)
//   blob-write ID HEX        write a blob given in hex
//   signals CODE [LIST]      a return-signals request: 54 control values, 55 their number,
//                            56 S:G,... acquisition values (signal from 1, group index),
//                            57 I,... block outputs, 53 I=V,... set control values
//   snapshot-take NAME       take a snapshot (file NAME_1.snap in the model's directory)
//   snapshot-restore NAME    restore what snapshot-take NAME took (a NAME ending in ".snap": that
//                            file), while the model is paused; both print the target's answer
//   --dump-snapshot FILE     print the sections of a snapshot file (no target needed)
//   acquire GROUP SAMPLES FRAMES MS
//                            receive FRAMES frames of SAMPLES samples of GROUP (free-running
//                            trigger, quarter-frame requests), each within MS
//   probe GROUP LIST         a probe-control request for GROUP (1 to 25), LIST comma-separated:
//                            dec=N samples=N lowwater=N repeat=R:S trigger=ENABLE:HOLDOFF
//                            ids=I:I... (block outputs) file=NAME:VARIABLE:LIMIT nofile
//                            trig=TYPE:LEVEL:OFFSET:SIGNAL[:NODE] freerun blocktrig[:NODE]
//                            ready arm disarm armnotrig; sync[=SUBSYSTEMS] synchronises;
//                            "probe 25 describe" asks for the monitoring probes' description
//   sleep MS
//   listen MS                receive for MS ms (messages print as they come)
//   expect CODE MS           wait at most MS ms for a system message with command CODE that
//                            arrives after the last action began (exit status 1 if none does)
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"

namespace {

using namespace VornHostTool;

struct Options {
  std::string host = "127.0.0.1";
  int requestPort = 0;
  int controlPort = -1;
  int sendPort = 0;
  bool noAck = false;
  int keepAliveMs = 2000;
  bool help = false;
  std::string dumpSnapshot;  // a snapshot file to describe, without any target
  std::string parameterList;  // the model's parameter list (names, offsets, types)
  std::vector<std::string> actions;
};

// Every action is acknowledged by the target with one byte, the low eight bits of the number of
// payload bytes it read: 27 for execute, 23 for time, 11 for stepsize, 7 for the other system
// commands.
void usage(FILE* stream) {
  std::fprintf(stream,
               "usage: vorn_hosttool [--host ADDRESS] [--request-port N] [--send-port N] [--control-port N]\n"
               "                     [--no-ack] [--keep-alive MS] action...\n"
               "  --request-port N, --send-port N  the target's two ports (the launcher prints them)\n"
               "  --control-port N  listen on port N (0: any, printed) for a target's process-id and ports\n"
               "                    message, and take both ports from it (a target started with this\n"
               "                    tool's address as its last argument); then answer its information\n"
               "                    exchanges and handshake as a launcher of that one subsystem would\n"
               "  --keep-alive MS   system command 16 every MS ms (default 2000; 0: none)\n"
               "  --no-ack          never acknowledge the target's chunks\n"
               "actions, run in order once all are checked:\n"
               "  execute [STOP [PAUSE]] | pause | step | reset | disconnect | info | keepalive |\n"
               "  time STOP PAUSE | stepsize SECONDS | system CODE | raw CLIENT HEX | sleep MS |\n"
               "  listen MS | expect CODE MS | params | param NAME VALUE | blob-count | blob-list | blob-read ID |\n"
               "  blob-write ID HEX | signals CODE [LIST] | probe GROUP LIST |\n"
               "  acquire GROUP SAMPLES FRAMES MS (frames on the free-running trigger) |\n"
               "  snapshot-take NAME | snapshot-restore NAME (file NAME_1.snap, or NAME if it ends in .snap;\n"
               "    relative to the model's directory; restore while the model is paused)\n"
               "  --dump-snapshot FILE  print the sections of a snapshot file and exit\n"
               "  --parameters FILE  the model's parameter list (NAME OFFSET COUNT TYPE lines, built beside the\n"
               "    model as <model>.parameters), for params (values by name) and param NAME VALUE (checked first)\n"
               "  probe LIST, comma-separated: dec=N samples=N lowwater=N repeat=R:S trigger=ENABLE:HOLDOFF\n"
               "    ids=I:I... file=NAME:VARIABLE:LIMIT nofile trig=TYPE:LEVEL:OFFSET:SIGNAL[:NODE] freerun\n"
               "    blocktrig[:NODE] ready arm disarm armnotrig sync[=SUBSYSTEMS]\n"
               "  probe 25 describe  the monitoring probes' description (group 25 alone has one)\n"
               "each request prints \"ack N\": the target read N payload bytes (27 execute, 7 pause).\n");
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
    } else if (argument == "--send-port") {
      if (!value(&options->sendPort)) return false;
    } else if (argument == "--no-ack") {
      options->noAck = true;
    } else if (argument == "--control-port") {
      if (!value(&options->controlPort)) return false;
    } else if (argument == "--keep-alive") {
      if (!value(&options->keepAliveMs)) return false;
    } else if (argument == "--help" || argument == "-h") {
      options->help = true;
    } else if (argument == "--parameters" && i + 1 < argc) {
      options->parameterList = argv[++i];
    } else if (argument == "--dump-snapshot" && i + 1 < argc) {
      options->dumpSnapshot = argv[++i];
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

constexpr int kAnyCommand = -1;
constexpr int kMonitoringGroup = 25;  // the acquisition group of the monitoring probes

// The file a snapshot NAME stands for: the take's NAME_1.snap, or a whole file name as given.
std::string snapshotFileName(const std::string& name) {
  const std::string suffix = ".snap";
  if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) return name;
  return name + "_1.snap";
}

// One parameter of the model's vector, from its parameter list: "NAME OFFSET COUNT TYPE" a line
// (offset and count in doubles; type real, size or text), '#' lines are comments.
struct Parameter {
  std::string name;
  uint32_t offset = 0;
  uint32_t count = 0;
  std::string type;
};

bool loadParameterList(const std::string& path, std::vector<Parameter>* out, std::string* problem) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    *problem = "cannot open the parameter list " + path + ": " + std::strerror(errno);
    return false;
  }
  char line[512];
  int number = 0;
  bool ok = true;
  while (ok && std::fgets(line, sizeof line, file) != nullptr) {
    ++number;
    if (line[0] == '#' || line[0] == '\n') continue;
    char name[256], type[16];
    unsigned offset = 0, count = 0;
    if (std::sscanf(line, "%255s %u %u %15s", name, &offset, &count, type) != 4 || count == 0 ||
        (std::strcmp(type, "real") != 0 && std::strcmp(type, "size") != 0 && std::strcmp(type, "text") != 0)) {
      *problem = path + ":" + std::to_string(number) + ": not \"NAME OFFSET COUNT real|size|text\"";
      ok = false;
    } else {
      out->push_back({name, offset, count, type});
    }
  }
  std::fclose(file);
  return ok;
}

// Receives, acknowledges and prints what the target sends, on a thread of its own.
class Receiver {
 public:
  Receiver(SendLink& link) : mLink(link) {}
  ~Receiver() { stop(); }
  void start() {
    mThread = std::thread([this] { run(); });
  }
  void stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }
  // An action is about to be sent: what came before it no longer answers an expect.
  void markAction() {
    std::lock_guard<std::mutex> lock(mMutex);
    mMark = mSystemCommands.size();
  }
  // Waits for a system message with the command, received since the last action began (the
  // first expects before any action see everything since the tool connected).
  bool expect(int command, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return std::find(mSystemCommands.begin() + static_cast<std::ptrdiff_t>(mMark), mSystemCommands.end(), command) !=
             mSystemCommands.end();
    });
  }
  // Messages of a kind and command (kAnyCommand: any) received so far.
  size_t count(int kind, int command) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCounts[{kind, command}];
  }
  // The last message of a kind and command (empty when none came).
  Message last(int kind, int command) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLast[{kind, command}];
  }
  // Waits until more than `seen` of them have come.
  bool expectMore(int kind, int command, size_t seen, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return mCounts[{kind, command}] > seen; });
  }

 private:
  void run() {
    Reassembler reassembler;
    size_t problems = 0;
    while (!mStop.load()) {
      Chunk chunk;
      if (!mLink.readChunk(&chunk, 100)) {
        if (mLink.lastError() == "timeout") continue;
        std::printf("send link: %s\n", mLink.lastError().c_str());
        std::fflush(stdout);
        break;
      }
      Message message;
      if (!reassembler.add(chunk, &message)) continue;
      for (; problems < reassembler.problems().size(); ++problems) {
        std::printf("send link problem: %s\n", reassembler.problems()[problems].c_str());
      }
      std::printf("%s\n", describe(message).c_str());
      std::fflush(stdout);
      std::lock_guard<std::mutex> lock(mMutex);
      if (message.kind == 0) mSystemCommands.push_back(message.header.command);
      mCounts[{message.kind, message.header.command}]++;
      mCounts[{message.kind, kAnyCommand}]++;
      mLast[{message.kind, message.header.command}] = message;
      mChanged.notify_all();
    }
  }

  SendLink& mLink;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<int> mSystemCommands;
  size_t mMark = 0;  // of mSystemCommands: the first message an expect may match
  std::map<std::pair<int, int>, size_t> mCounts;
  std::map<std::pair<int, int>, Message> mLast;
};

class Runner {
 public:
  Runner(RequestLink& link, Receiver* receiver) : mLink(link), mReceiver(receiver) {}
  // The model's parameter list, for params and param.
  void setParameters(std::vector<Parameter> list, std::string path) {
    mParameters = std::move(list);
    mParameterPath = std::move(path);
  }
  // The send side once its port is known (expect and the answered requests wait on it).
  void setReceiver(Receiver* receiver) { mReceiver = receiver; }

  // Checks every action and turns it into a step, before anything connects: a mistyped action
  // must not leave the target half driven. False with the reason in problem.
  bool compile(const std::vector<std::string>& actions, bool canExpect, std::string* problem) {
    for (size_t i = 0; i < actions.size(); ++i) {
      const std::string action = actions[i];
      mCompiling = action;
      auto argument = [&](double fallback) {
        if (i + 1 < actions.size() && isNumber(actions[i + 1])) return std::strtod(actions[++i].c_str(), nullptr);
        return fallback;
      };
      bool ok = true;
      if (action == "execute") {
        const double stop = argument(0.0);
        const double pause = argument(0.0);
        add([=, this] { return report("execute", mLink.request(0, executePayload(nextId(), stop, pause))); });
      } else if (action == "pause") {
        add([this] { return system(kPause, "pause"); });
      } else if (action == "step") {
        add([this] { return system(kSingleStep, "step"); });
      } else if (action == "reset") {
        add([this] { return system(kStopReceiving, "reset"); });
      } else if (action == "disconnect") {
        add([this] { return system(kDisconnect, "disconnect"); });
      } else if (action == "info") {
        add([this] { return system(kModelInfo, "info"); });
      } else if (action == "keepalive") {
        add([this] { return system(kKeepAlive, "keepalive"); });
      } else if (action == "time") {
        const double stop = argument(0.0);
        const double pause = argument(0.0);
        add([=, this] { return report("time", mLink.request(0, timeInfoPayload(nextId(), stop, pause))); });
      } else if (action == "stepsize") {
        const float step = static_cast<float>(argument(0.001));
        add([=, this] { return report("stepsize", mLink.request(0, stepSizePayload(nextId(), step))); });
      } else if (action == "system" && i + 1 < actions.size()) {
        int code = 0;
        ok = parseInt(actions[++i], &code);
        add([=, this] { return system(static_cast<uint8_t>(code), "system"); });
      } else if (action == "raw" && i + 2 < actions.size()) {
        int client = 0;
        std::vector<uint8_t> payload;
        ok = parseInt(actions[i + 1], &client) && fromHex(actions[i + 2], &payload);
        i += 2;
        add([=, this] { return report("raw", mLink.request(client, payload)); });
      } else if (action == "blob-count" || action == "blob-list") {
        const int16_t command = action == "blob-count" ? 60 : 61;
        add([=, this] { return answered(action.c_str(), 5, command, blobPayload(command, nextId(), "")); });
      } else if (action == "blob-read" && i + 1 < actions.size()) {
        const std::string id = actions[++i];
        add([=, this] { return answered("blob-read", 5, 59, blobPayload(59, nextId(), id)); });
      } else if (action == "blob-write" && i + 2 < actions.size()) {
        std::vector<uint8_t> data;
        ok = fromHex(actions[i + 2], &data);
        const std::string id = actions[i + 1];
        i += 2;
        add([=, this] { return answered("blob-write", 5, 58, blobPayload(58, nextId(), id, data)); });
      } else if (action == "signals" && i + 1 < actions.size()) {
        std::vector<uint8_t> payload;
        ok = signalsRequest(actions, &i, &payload);
        const int code = ok ? payload[0] | payload[1] << 8 : 0;
        add([=, this] {
          return code == 53 ? report("signals", mLink.request(4, payload)) : answered("signals", 4, code, payload);
        });
      } else if (action == "probe" && i + 2 < actions.size()) {
        int group = 0;
        std::vector<uint8_t> payload;
        bool describe = false;
        ok = parseInt(actions[i + 1], &group) && probeRequest(group - 1, actions[i + 2], &payload, &describe);
        i += 2;
        // Only the monitoring group describes itself, and only when the description is the
        // request's first code: the target drops any other with no answer.
        if (ok && describe && (group != kMonitoringGroup || actions[i] != "describe")) {
          *problem = "probe " + actions[i - 1] + " " + actions[i] + ": describe is the monitoring group's alone: \"probe " +
                     std::to_string(kMonitoringGroup) + " describe\"";
          return false;
        }
        add([=, this] { return describe ? answered("probe", 1, 48, payload, 3) : report("probe", mLink.request(3, payload)); });
      } else if ((action == "snapshot-take" || action == "snapshot-restore") && i + 1 < actions.size()) {
        // The take asks for number 1, so that NAME is always the file NAME_1.snap; the restore
        // of NAME restores that file (a NAME ending in ".snap" is a file's whole name). Any
        // snapshot feedback answers (a failed take is answered under the restore's command).
        const std::string name = actions[++i];
        const bool take = action == "snapshot-take";
        ok = !name.empty();
        const std::vector<uint8_t> payload =
            take ? snapshotPayload(51, name, "", true, 1) : snapshotPayload(52, snapshotFileName(name));
        add([=, this] { return answered(action.c_str(), 3, kAnyCommand, payload, 2); });
      } else if (action == "params") {
        if (!canExpect) {
          *problem = "params needs --send-port or --control-port: the values arrive on the send port";
          return false;
        }
        add([this] { return readParameters(); });
      } else if (action == "param" && i + 2 < actions.size()) {
        std::vector<uint8_t> payload;
        if (!parameterChange(actions[i + 1], actions[i + 2], &payload, problem)) return false;
        i += 2;
        add([=, this] { return answered("param", 2, 49, payload, 1); });
      } else if (action == "acquire" && i + 4 < actions.size()) {
        int group = 0, samples = 0, count = 0, ms = 0;
        ok = parseInt(actions[i + 1], &group) && parseInt(actions[i + 2], &samples) &&
             parseInt(actions[i + 3], &count) && parseInt(actions[i + 4], &ms) && group >= 1 && group <= 25;
        i += 4;
        if (ok && !canExpect) {
          *problem = "acquire needs --send-port or --control-port: the frames arrive on the send port";
          return false;
        }
        add([=, this] { return acquire(group, samples, count, ms); });
      } else if ((action == "sleep" || action == "listen") && i + 1 < actions.size()) {
        int ms = 0;
        ok = parseInt(actions[++i], &ms);
        add(
            [=] {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              return true;
            },
            "");
      } else if (action == "expect" && i + 2 < actions.size()) {
        int code = 0, ms = 0;
        ok = parseInt(actions[i + 1], &code) && parseInt(actions[i + 2], &ms);
        i += 2;
        if (ok && !canExpect) {
          *problem = "expect needs --send-port or --control-port: the target's messages arrive on the send port";
          return false;
        }
        add(
            [=, this] {
              if (mReceiver != nullptr && mReceiver->expect(code, ms)) return true;
              if (mLastAction.empty()) {
                std::fprintf(stderr, "vorn_hosttool: no system message %d within %d ms\n", code, ms);
              } else {
                std::fprintf(stderr, "vorn_hosttool: no system message %d within %d ms after %s\n", code, ms,
                             mLastAction.c_str());
              }
              return false;
            },
            "");
      } else {
        ok = false;
      }
      if (!ok) {
        *problem = "unknown action or missing argument: " + action;
        return false;
      }
    }
    return true;
  }

  // Runs the compiled steps in order; false on the first one that fails.
  bool run() {
    for (const Step& step : mSteps) {
      if (!step.action.empty()) {
        if (mReceiver != nullptr) mReceiver->markAction();
        mLastAction = step.action;
      }
      if (!step.run()) return false;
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
  static std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t end = text.find(separator, start);
      parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) return parts;
      start = end + 1;
    }
  }
  static bool parseNumbers(const std::vector<std::string>& parts, size_t from, std::vector<double>* out) {
    for (size_t k = from; k < parts.size(); ++k) {
      char* stop = nullptr;
      const double value = std::strtod(parts[k].c_str(), &stop);
      if (parts[k].empty() || *stop != '\0') return false;
      out->push_back(value);
    }
    return true;
  }
  // "probe GROUP LIST": the subcommands in the order given, arming codes last (the target reads
  // the code after one of them at its own place again).
  static bool probeRequest(int group, const std::string& list, std::vector<uint8_t>* payload, bool* describe) {
    std::vector<ProbeSubcommand> subcommands, arming;
    bool synchronised = false;
    int subsystems = 1;
    for (const std::string& item : split(list, ',')) {
      const size_t equals = item.find('=');
      const std::string name = item.substr(0, equals);
      const std::vector<std::string> parts = equals == std::string::npos ? std::vector<std::string>{} : split(item.substr(equals + 1), ':');
      std::vector<double> n;
      if (name != "file" && !parseNumbers(parts, 0, &n)) return false;
      auto number = [&](size_t k, double fallback) { return k < n.size() ? n[k] : fallback; };
      const auto whole = [&](size_t k, double fallback) { return static_cast<int32_t>(number(k, fallback)); };
      if (name == "dec" && n.size() == 1) {
        subcommands.push_back(probeValues(34, whole(0, 1)));
      } else if (name == "samples" && n.size() == 1) {
        subcommands.push_back(probeValues(35, whole(0, 1)));
      } else if (name == "lowwater" && n.size() == 1) {
        subcommands.push_back(probeValues(36, whole(0, 1)));
      } else if (name == "repeat" && !n.empty()) {
        subcommands.push_back(probeValues(37, whole(0, 1), whole(1, 1)));
      } else if (name == "trigger" && !n.empty()) {
        subcommands.push_back(probeValues(40, whole(0, 1), whole(1, 0)));
      } else if (name == "ids") {
        std::vector<int32_t> ids;
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (size_t k = 0; k < n.size(); ++k) {
          ids.push_back(whole(k, -1));
          pairs.emplace_back(static_cast<int32_t>(k) + 1, 0);
        }
        subcommands.push_back(probeSignalList(ids, pairs));
      } else if (name == "file" && parts.size() >= 1) {
        int limit = 0;
        if (parts.size() > 2 && !parseInt(parts[2], &limit)) return false;
        subcommands.push_back(probeFile(true, limit, parts[0], parts.size() > 1 ? parts[1] : "data"));
      } else if (name == "nofile") {
        subcommands.push_back(probeFile(false, 0, "", ""));
      } else if (name == "trig" && n.size() >= 4) {
        subcommands.push_back(probeTrigger(whole(0, 0), number(1, 0), whole(2, 0), whole(3, 0), whole(4, 1)));
      } else if (name == "freerun") {
        subcommands.push_back(probeTriggerRestore(-1));
      } else if (name == "blocktrig") {
        subcommands.push_back(probeTriggerRestore(whole(0, 1)));
      } else if (name == "ready") {
        subcommands.push_back(probeValues(45));
      } else if (name == "arm" || name == "disarm" || name == "armnotrig") {
        arming.push_back(probeValues(name == "arm" ? 42 : name == "disarm" ? 43 : 44));
      } else if (name == "describe") {
        subcommands.push_back(probeValues(48));
        *describe = true;
      } else if (name == "sync") {
        synchronised = true;
        subsystems = whole(0, 1);
      } else {
        return false;
      }
    }
    subcommands.insert(subcommands.end(), arming.begin(), arming.end());
    *payload = probePayload(group, subcommands, synchronised, subsystems);
    return true;
  }
  // "signals CODE [LIST]": the list is one argument of comma-separated entries.
  static bool signalsRequest(const std::vector<std::string>& actions, size_t* i, std::vector<uint8_t>* payload) {
    int code = 0;
    if (!parseInt(actions[++*i], &code)) return false;
    if (code == 54 || code == 55) {
      *payload = signalsPayload(static_cast<uint16_t>(code));
      return true;
    }
    if (*i + 1 >= actions.size() || (code != 53 && code != 56 && code != 57)) return false;
    const std::string list = actions[++*i];
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<std::pair<uint16_t, double>> values;
    size_t start = 0;
    while (start <= list.size()) {
      const size_t end = std::min(list.find(',', start), list.size());
      const std::string entry = list.substr(start, end - start);
      const size_t mark = entry.find(code == 53 ? '=' : ':');
      int first = 0, second = 0;
      if (code == 57) {
        if (!parseInt(entry, &first)) return false;
      } else if (mark == std::string::npos || !parseInt(entry.substr(0, mark), &first)) {
        return false;
      } else if (code == 53) {
        char* stop = nullptr;
        const std::string text = entry.substr(mark + 1);
        const double value = std::strtod(text.c_str(), &stop);
        if (text.empty() || *stop != '\0') return false;
        values.emplace_back(static_cast<uint16_t>(first), value);
      } else if (!parseInt(entry.substr(mark + 1), &second)) {
        return false;
      }
      if (code != 53) pairs.emplace_back(first, second);
      start = end + 1;
    }
    *payload = code == 53 ? controlValuesPayload(values) : signalsPairsPayload(static_cast<uint16_t>(code), pairs);
    return true;
  }
  bool system(uint8_t code, const char* name) { return report(name, mLink.systemCommand(code, nextId())); }
  // A request of a client whose answers share few slots (blobs, return signals): with a send
  // link the next request waits for this one's answer, so no answer finds its slot taken.
  bool answered(const char* name, int kind, int command, const std::vector<uint8_t>& payload, int client = -1) {
    const size_t seen = mReceiver != nullptr ? mReceiver->count(kind, command) : 0;
    if (!report(name, mLink.request(client >= 0 ? client : kind, payload))) return false;
    if (mReceiver == nullptr || mReceiver->expectMore(kind, command, seen, kAnswerWaitMs)) return true;
    std::fprintf(stderr, "vorn_hosttool: %s: no answer within %d ms\n", name, kAnswerWaitMs);
    return false;
  }
  static constexpr int kAnswerWaitMs = 10000;

  // "param NAME VALUE": one real parameter of the list, its new value a finite number.
  bool parameterChange(const std::string& name, const std::string& text, std::vector<uint8_t>* payload,
                       std::string* problem) const {
    if (mParameters.empty()) {
      *problem = "param " + name + ": no parameter list (--parameters FILE, the model's list of names)";
      return false;
    }
    const auto found = std::find_if(mParameters.begin(), mParameters.end(), [&](const Parameter& p) { return p.name == name; });
    if (found == mParameters.end()) {
      *problem = "param " + name + ": the model has no parameter of that name (params lists them; " + mParameterPath + ")";
      return false;
    }
    if (found->type != "real" || found->count != 1) {
      *problem = "param " + name + ": a " + found->type + " parameter of " + std::to_string(found->count) +
                 " values; only a single real value changes here";
      return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value)) {
      *problem = "param " + name + ": \"" + text + "\" is not a finite number";
      return false;
    }
    *payload = parameterChangePayload(found->offset, value);
    return true;
  }
  // The change of one value: code 49, one subsystem, one parameter of one double.
  static std::vector<uint8_t> parameterChangePayload(uint32_t offset, double value) {
    std::vector<uint8_t> payload(30 + 4 + 4 + 8, 0);
    const int16_t code = 49;
    const int32_t subsystems = 1, parameters = 1, values = 1, size = 1;
    const int32_t at = static_cast<int32_t>(offset);
    std::memcpy(payload.data(), &code, 2);
    std::memcpy(payload.data() + 2, &subsystems, 4);
    std::memcpy(payload.data() + 6, &parameters, 4);
    std::memcpy(payload.data() + 10, &values, 4);
    std::memcpy(payload.data() + 30, &at, 4);
    std::memcpy(payload.data() + 34, &size, 4);
    std::memcpy(payload.data() + 38, &value, 8);
    return payload;
  }
  // "params": every page of the parameter values, then one line per parameter of the list (or
  // per value without a list).
  bool readParameters() {
    std::vector<double> values;
    uint32_t pages = 1;
    int32_t blockParameters = 0;
    for (uint32_t page = 0; page < pages; ++page) {
      std::vector<uint8_t> payload(30, 0);
      const int16_t code = 50;
      const int32_t id = nextId();
      std::memcpy(payload.data(), &code, 2);
      std::memcpy(payload.data() + 2, &id, 4);
      std::memcpy(payload.data() + 14, &page, 4);
      if (!answered("params", 2, 50, payload, 1)) return false;
      const Message answer = mReceiver->last(2, 50);
      // The record from byte 39: value count, page count, block parameters, then the values.
      if (answer.body.size() < 8) {
        std::fprintf(stderr, "vorn_hosttool: params: a values record of %zu bytes\n", answer.body.size() + 39);
        return false;
      }
      uint16_t count = 0, pageCount = 0;
      std::memcpy(&count, answer.body.data(), 2);
      std::memcpy(&pageCount, answer.body.data() + 2, 2);
      std::memcpy(&blockParameters, answer.body.data() + 4, 4);
      if (answer.body.size() < 8 + 8 * static_cast<size_t>(count)) {
        std::fprintf(stderr, "vorn_hosttool: params: page %u says %u values but holds %zu bytes\n", page, count,
                     answer.body.size() - 8);
        return false;
      }
      pages = std::max<uint32_t>(pageCount, 1);
      const size_t first = values.size();
      values.resize(first + count);
      std::memcpy(values.data() + first, answer.body.data() + 8, 8 * static_cast<size_t>(count));
    }
    std::printf("parameters: %zu values in %u page(s), %d block parameters\n", values.size(), pages, blockParameters);
    if (mParameters.empty()) {
      for (size_t k = 0; k < values.size(); ++k) std::printf("  [%zu] %.17g\n", k, values[k]);
    }
    for (const Parameter& p : mParameters) {
      if (p.offset + p.count > values.size()) {
        std::printf("  %s: beyond the %zu values received (not this model's list?)\n", p.name.c_str(), values.size());
        continue;
      }
      const double* v = values.data() + p.offset;
      if (p.type == "text") {
        std::string text;
        for (uint32_t k = 0; k < p.count; ++k) text += v[k] >= 32 && v[k] < 127 ? static_cast<char>(v[k]) : '?';
        std::printf("  %s = \"%s\" (text)\n", p.name.c_str(), text.c_str());
      } else if (p.type == "size" && p.count == 2) {
        std::printf("  %s = [%g %g] (size)\n", p.name.c_str(), v[0], v[1]);
      } else if (p.count == 1) {
        std::printf("  %s = %.17g (%s)\n", p.name.c_str(), v[0], p.type.c_str());
      } else {
        std::printf("  %s = [", p.name.c_str());
        for (uint32_t k = 0; k < p.count; ++k) std::printf(k == 0 ? "%.17g" : " %.17g", v[k]);
        std::printf("] (%s)\n", p.type.c_str());
      }
    }
    std::fflush(stdout);
    return true;
  }
  // "acquire GROUP SAMPLES FRAMES MS": frames of SAMPLES samples on the free-running trigger, in
  // low-water requests of a quarter frame; the host says it is ready again after each frame.
  bool acquire(int group, int samples, int count, int ms) {
    const int kind = group + 5;
    const ProbeSubcommand ready = probeValues(45);
    const std::vector<uint8_t> setUp = probePayload(
        group - 1, {probeValues(35, samples), probeValues(36, std::max(samples / 4, 1)), probeTriggerRestore(-1), ready});
    const size_t before = mReceiver->count(kind, 62);
    if (!report("acquire", mLink.request(3, setUp))) return false;
    for (int frame = 0; frame < count; ++frame) {
      // Counted from the start: a frame may come before this loop looks again.
      if (!mReceiver->expectMore(kind, 62, before + static_cast<size_t>(frame), ms)) {
        std::fprintf(stderr, "vorn_hosttool: no frame of group %d within %d ms\n", group, ms);
        return false;
      }
      if (mLink.request(3, probePayload(group - 1, {ready})) < 0) return false;
    }
    return true;
  }
  bool report(const char* name, int ack) {
    if (ack < 0) {
      std::fprintf(stderr, "vorn_hosttool: %s: %s\n", name, mLink.lastError().c_str());
      return false;
    }
    std::printf("%s: ack %d (request %u)\n", name, ack, mRequestId);
    std::fflush(stdout);
    return true;
  }

  // A step that sends something is an action (named, for the reasons an expect gives); waiting
  // steps (sleep, listen, expect) have no name and leave what an expect may match alone.
  struct Step {
    std::function<bool()> run;
    std::string action;
  };
  void add(std::function<bool()> step, std::string action) { mSteps.push_back({std::move(step), std::move(action)}); }
  void add(std::function<bool()> step) { add(std::move(step), mCompiling); }

  RequestLink& mLink;
  Receiver* mReceiver;
  uint16_t mRequestId = 0;
  std::vector<Step> mSteps;
  std::vector<Parameter> mParameters;
  std::string mParameterPath;
  std::string mCompiling;   // the action being compiled
  std::string mLastAction;  // the last action run
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    usage(stderr);
    return 2;
  }
  if (options.help) {
    usage(stdout);
    return 0;
  }
  if (!options.dumpSnapshot.empty()) {
    std::FILE* file = std::fopen(options.dumpSnapshot.c_str(), "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "vorn_hosttool: cannot open %s\n", options.dumpSnapshot.c_str());
      return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    for (const std::string& line : VornHostTool::dumpSnapshot(bytes)) std::printf("%s\n", line.c_str());
    return 0;
  }
  RequestLink link;
  SendLink sendLink;
  Receiver receiver(sendLink);
  const bool canExpect = options.sendPort > 0 || options.controlPort >= 0;
  Runner runner(link, nullptr);
  std::string problem = "no action given";
  if (!options.parameterList.empty()) {
    std::vector<Parameter> list;
    if (!loadParameterList(options.parameterList, &list, &problem)) {
      std::fprintf(stderr, "vorn_hosttool: %s\n", problem.c_str());
      return 2;
    }
    runner.setParameters(std::move(list), options.parameterList);
  }
  if (options.actions.empty() || !runner.compile(options.actions, canExpect, &problem)) {
    std::fprintf(stderr, "vorn_hosttool: %s\n", problem.c_str());
    usage(stderr);
    return 2;
  }
  int controlFd = -1;
  ControlPeer controlPeer;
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
    if (options.sendPort == 0) options.sendPort = ports.sendPort;
    // The subsystem serves no host before its control exchanges are answered.
    controlPeer.start(controlFd);
  }
  if (options.requestPort <= 0) {
    std::fprintf(stderr, "vorn_hosttool: no request port (use --request-port or --control-port)\n");
    return 2;
  }

  setConnectRetryReport([](const std::string& line) {
    std::printf("vorn_hosttool: %s\n", line.c_str());
    std::fflush(stdout);
  });
  if (!link.connect(options.host, options.requestPort, 10000)) {
    std::fprintf(stderr, "vorn_hosttool: %s\n", link.lastError().c_str());
    return 1;
  }
  std::printf("connected to %s:%d\n", options.host.c_str(), options.requestPort);
  std::fflush(stdout);
  if (options.sendPort > 0) {
    if (!sendLink.connect(options.host, options.sendPort, 10000)) {
      std::fprintf(stderr, "vorn_hosttool: send port: %s\n", sendLink.lastError().c_str());
      return 1;
    }
    sendLink.setWithholdAcks(options.noAck);
    std::printf("connected to send port %d%s\n", options.sendPort, options.noAck ? " (acknowledgements withheld)" : "");
    std::fflush(stdout);
    receiver.start();
  }
  if (options.keepAliveMs > 0) link.startKeepAlive(options.keepAliveMs);
  runner.setReceiver(options.sendPort > 0 ? &receiver : nullptr);
  const bool ok = runner.run();
  if (!ok) {
    // The subsystem does not end with its host: it takes the next one that connects.
    std::fprintf(stderr,
                 "vorn_hosttool: stopped; the subsystem goes on as it is and accepts the next host on request port "
                 "%d (a tool that sends reset ends it)\n",
                 options.requestPort);
  }
  link.close();
  receiver.stop();
  sendLink.close();
  controlPeer.stop();
  if (controlFd >= 0) ::close(controlFd);
  return ok ? 0 : 1;
}
