// The host services of the example model, driven over loopback by a host on both ports.
#include <gtest/gtest.h>

#include <matio.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/info_register.h"
#include "tests/hostlink/example_bench.h"

namespace {

using namespace std::chrono_literals;
using VornHostTool::BlobAnswer;
using VornHostTool::Message;

class HostServicesEndToEnd : public VornTest::ExampleBench {
 protected:
  BlobAnswer blobAnswer(int command, int skip = 0) {
    Message message;
    BlobAnswer answer;
    EXPECT_TRUE(host->waitMessage(5, command, &message, skip)) << output();
    EXPECT_TRUE(VornHostTool::decodeBlob(message, &answer));
    return answer;
  }
};

TEST_F(HostServicesEndToEnd, TheInformationRegisterIsWrittenAndReadBackAsABlob) {
  ASSERT_TRUE(start()) << output();

  ASSERT_GE(requests.request(5, VornHostTool::blobPayload(61, 1, "")), 0);
  BlobAnswer list = blobAnswer(61);
  EXPECT_EQ(list.ids, (std::vector<std::string>{"VN_INFO_REGISTER_GET_INFO", "VN_INFO_REGISTER_SET_INFO_1",
                                                "STATIC_ACQ_INFO"}));

  // A register of two records, written through the set id, read back through the get id.
  VornInfoRecord records[2] = {};
  std::strcpy(records[0].name, "bench board");
  std::strcpy(records[0].product, "simulated I/O");
  std::strcpy(records[1].name, "second");
  std::strcpy(records[1].version, "1.2.3");
  std::vector<uint8_t> image(2 + sizeof records);
  const uint16_t count = 2;
  std::memcpy(image.data(), &count, 2);
  std::memcpy(image.data() + 2, records, sizeof records);
  ASSERT_GE(requests.request(5, VornHostTool::blobPayload(58, 21, "VN_INFO_REGISTER_SET_INFO_1", image)), 0);
  BlobAnswer written = blobAnswer(58);
  EXPECT_EQ(written.requestId, 21);
  EXPECT_EQ(written.error, 0);

  ASSERT_GE(requests.request(5, VornHostTool::blobPayload(59, 22, "VN_INFO_REGISTER_GET_INFO")), 0);
  BlobAnswer read = blobAnswer(59);
  EXPECT_EQ(read.requestId, 22);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(read.node, 1);
  EXPECT_EQ(read.blob, image) << "byte-equal";

  ASSERT_GE(requests.request(5, VornHostTool::blobPayload(59, 23, "no such blob")), 0);
  BlobAnswer missing = blobAnswer(59, 1);
  EXPECT_EQ(missing.error, 2);
  EXPECT_EQ(missing.text, "No function registered for this blob id.");

  // The number of control signals: the example has no control block.
  ASSERT_GE(requests.request(4, VornHostTool::signalsPayload(55)), 0);
  Message message;
  ASSERT_TRUE(host->waitMessage(4, 55, &message)) << output();
  VornHostTool::SignalsAnswer signals;
  ASSERT_TRUE(VornHostTool::decodeSignals(message, &signals));
  EXPECT_EQ(signals.count, 0);
  EXPECT_EQ(message.body.size() + 39, 49u);

  EXPECT_EQ(finish(), 0) << output();
}

// The host tool's own actions and decoders against the example model.
TEST_F(HostServicesEndToEnd, TheHostToolListsAndReadsBlobsAndAsksForSignals) {
  VornTest::SubsystemPorts ports;
  ASSERT_TRUE(launch(&ports)) << output();
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(ports.request), "--send-port",
                               std::to_string(ports.send), "--keep-alive", "1000", "expect", "20", "10000",
                               "blob-count", "blob-list", "blob-read", "VN_INFO_REGISTER_GET_INFO", "blob-read",
                               "nothing", "signals", "55", "signals", "57", "0,1,99", "probe", "25", "describe", "listen", "1500", "reset",
                               "expect", "22", "10000"});
  ASSERT_EQ(tool.wait(30s), 0) << tool.output();
  const std::string out = tool.output();
  EXPECT_NE(out.find("blobs: 3 registered ids\n"), std::string::npos) << out;
  EXPECT_NE(out.find("blobs: 3 registered ids: \"VN_INFO_REGISTER_GET_INFO\" \"VN_INFO_REGISTER_SET_INFO_1\" "
                     "\"STATIC_ACQ_INFO\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("blob of 2 bytes (request 3, node 1): 00 00"), std::string::npos) << "an empty register\n" << out;
  EXPECT_NE(out.find("blob feedback 59 (request 4): error 2: No function registered for this blob id."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("return signals 55 (node 1): count 0"), std::string::npos) << out;
  EXPECT_NE(out.find("return signals 57 (node 1): count 3, values "), std::string::npos) << out;
  EXPECT_NE(out.find("monitoring description: 0 probes (0 comm, 0 I/O events), 0 MHz:"), std::string::npos) << out;
  EXPECT_EQ(mLauncher->wait(60s), 0) << output();
}

// Code 56 reads the send block's thirteenth input, the pulse generator of 5 over 600 of every
// 2000 steps: while the model runs in real time, the values follow the pulse.
TEST_F(HostServicesEndToEnd, AcquisitionValuesFollowThePulseOfTheSendBlocksInput) {
  ASSERT_TRUE(start({}, "2")) << output();
  ASSERT_GE(requests.request(0, VornHostTool::executePayload(1, 0.0, 0.0)), 0);
  ASSERT_TRUE(host->wait(9, -1)) << output();
  // Asked every 13 ms until both levels were seen three times: on a loaded machine the model may
  // run slower than real time, so the bound is a time, not a number of requests.
  int highs = 0, lows = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (int i = 0; (highs < 3 || lows < 3) && std::chrono::steady_clock::now() < deadline; ++i) {
    ASSERT_GE(requests.request(4, VornHostTool::signalsPairsPayload(56, {{13, 0}, {9, 0}, {14, 0}})), 0);
    Message message;
    ASSERT_TRUE(host->waitMessage(4, 56, &message, i)) << output();
    VornHostTool::SignalsAnswer answer;
    ASSERT_TRUE(VornHostTool::decodeSignals(message, &answer));
    ASSERT_EQ(answer.count, 3);
    ASSERT_EQ(answer.values.size(), 3u);
    EXPECT_TRUE(answer.values[0] == 0.0 || answer.values[0] == 5.0) << answer.values[0];
    (answer.values[0] == 5.0 ? highs : lows)++;
    EXPECT_EQ(answer.values[1], 1.0) << "input 9 is a constant of 1";
    EXPECT_EQ(answer.values[2], 0.0) << "past the block's width";
    std::this_thread::sleep_for(13ms);
  }
  EXPECT_GE(highs, 3);
  EXPECT_GE(lows, 3);
  EXPECT_EQ(finish(), 0) << output();
}

// Group 1 of the example model on a rising trigger at 2.5 of its pulse generator (5 for 600 of
// every 2000 steps, block output 3), 20 samples before the trigger, 100 samples per frame and a
// low-water mark of 25: each frame comes in four requests and shows the edge where the
// alignment puts it.
TEST_F(HostServicesEndToEnd, TriggeredFramesComeInLowWaterRequestsWithThePretrigger) {
  VornTest::SubsystemPorts ports;
  ASSERT_TRUE(launch(&ports, {"AcquisitionMemory=0,1000"})) << output();
  ASSERT_TRUE(requests.connect("127.0.0.1", ports.request)) << requests.lastError();
  ASSERT_TRUE(sends.connect("127.0.0.1", ports.send)) << sends.lastError();
  requests.startKeepAlive(1000);
  using VornHostTool::probeValues;
  const std::vector<uint8_t> setUp = VornHostTool::probePayload(
      0, {probeValues(35, 100), probeValues(36, 25), VornHostTool::probeTrigger(1, 2.5, -20, 3, 1), probeValues(45)});
  ASSERT_GE(requests.request(3, setUp), 0);
  ASSERT_GE(requests.request(0, VornHostTool::executePayload(1, 0.0, 0.0)), 0);

  struct Frame {
    std::vector<int> chunkSizes;
    std::vector<uint8_t> body;
  };
  std::vector<Frame> frames;
  Frame current;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (frames.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    VornHostTool::Chunk chunk;
    if (!sends.readChunk(&chunk, 200)) {
      ASSERT_EQ(sends.lastError(), "timeout") << output();
      continue;
    }
    if (chunk.header.kind != 6) continue;
    current.chunkSizes.push_back(static_cast<int>(chunk.body.size()));
    current.body.insert(current.body.end(), chunk.body.begin(), chunk.body.end());
    if (chunk.header.lastChunk == 0) continue;
    frames.push_back(current);
    current = Frame{};
    ASSERT_GE(requests.request(3, VornHostTool::probePayload(0, {probeValues(45)})), 0);  // ready for the next
  }
  ASSERT_EQ(frames.size(), 2u) << output();
  for (const Frame& frame : frames) {
    // 7 bytes of transfer header and the 26-byte frame header come with the first request.
    EXPECT_EQ(frame.chunkSizes, (std::vector<int>{1400, 1233, 1400, 1200, 1400, 1200, 1400, 1200}));
    VornHostTool::Message message;
    message.kind = 6;
    message.header.command = 62;
    message.body = frame.body;
    VornHostTool::AcqFrame decoded;
    ASSERT_TRUE(VornHostTool::decodeAcqFrame(message, &decoded));
    ASSERT_EQ(decoded.fixedSignals, 13);
    ASSERT_EQ(decoded.values.size(), 13u * 100);
    // The pulse is the thirteenth signal: 0 before the edge, 5 from the step that fired, which
    // the alignment puts last of the 20 samples kept from before the start.
    for (int i = 0; i < 100; ++i) {
      const double pulse = decoded.values[static_cast<size_t>(13 * i + 12)];
      EXPECT_EQ(pulse, i < 19 ? 0.0 : 5.0) << "sample " << i;
    }
  }
  host = std::make_unique<VornTest::HostReceiver>(sends);  // acknowledges what comes until the end
  EXPECT_EQ(finish(), 0) << output();
}

TEST_F(HostServicesEndToEnd, TheHostToolConfiguresAGroupAndPrintsItsFrames) {
  VornTest::SubsystemPorts ports;
  ASSERT_TRUE(launch(&ports, {"AcquisitionMemory=0,500"})) << output();
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(ports.request), "--send-port",
                               std::to_string(ports.send), "--keep-alive", "1000", "expect", "20", "10000", "execute",
                               "acquire", "1", "40", "3", "10000", "reset", "expect", "22", "10000"});
  ASSERT_EQ(tool.wait(30s), 0) << tool.output() << output();
  const std::string out = tool.output();
  size_t frames = 0;
  for (size_t at = out.find("acquisition group 1 frame"); at != std::string::npos;
       at = out.find("acquisition group 1 frame", at + 1)) {
    ++frames;
  }
  EXPECT_GE(frames, 3u) << out;
  EXPECT_NE(out.find("520 values (13 signals, 40 samples), decimation 1"), std::string::npos) << out;
  EXPECT_EQ(mLauncher->wait(60s), 0) << output();
}

// With monitoring on, group 25 carries the stamps of the logger's probes: two values per probe
// and sample, the probes that code 48 names.
TEST_F(HostServicesEndToEnd, TheMonitoringGroupCarriesTwoStampsPerDescribedProbe) {
  VornTest::SubsystemPorts ports;
  ASSERT_TRUE(launch(&ports, {"MONITORING=ON", "AcquisitionMemory=24,200"})) << output();
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(ports.request), "--send-port",
                               std::to_string(ports.send), "--keep-alive", "1000", "expect", "20", "10000", "probe",
                               "25", "describe", "execute", "acquire", "25", "20", "2", "10000", "reset", "expect",
                               "22", "10000"});
  ASSERT_EQ(tool.wait(30s), 0) << tool.output() << output();
  const std::string out = tool.output();
  EXPECT_NE(out.find("monitoring description: 22 probes (0 comm, 0 I/O events), "), std::string::npos) << out;
  EXPECT_NE(out.find("\"Sync Handler Jitter\" \"Synchronized IOs\" \"Status Update\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"Total idle\" \"Number of Overruns\""), std::string::npos) << out;
  EXPECT_NE(out.find("acquisition group 25 frame"), std::string::npos) << out;
  EXPECT_NE(out.find("880 values (44 signals, 20 samples)"), std::string::npos) << out;
  EXPECT_EQ(mLauncher->wait(60s), 0) << output();
}

// Probe 46 moves the example's group 1 from the host to a file in the model's directory and back:
// console frames resume afterwards and the file reads back with matio.
TEST_F(HostServicesEndToEnd, AConsoleGroupGoesToAFileAndBack) {
  ASSERT_TRUE(start({"AcquisitionMemory=0,1000"})) << output();
  using VornHostTool::probeValues;
  const VornHostTool::ProbeSubcommand ready = probeValues(45);
  ASSERT_GE(requests.request(3, VornHostTool::probePayload(0, {probeValues(35, 100), probeValues(36, 25),
                                                               VornHostTool::probeTriggerRestore(-1), ready})),
            0);
  ASSERT_GE(requests.request(0, VornHostTool::executePayload(1, 0.0, 0.0)), 0);
  ASSERT_TRUE(host->waitMessage(6, 62, nullptr, 0, 20s)) << "a console frame\n" << output();

  ASSERT_GE(requests.request(3, VornHostTool::probePayload(0, {VornHostTool::probeFile(true, 0, "g1.mat", "g1")})), 0);
  // Notification 30 for the file, after those of the system log and the step-0 snapshot.
  VornHostTool::SystemMessage opened;
  for (int skip = 0; skip < 6 && opened.text != mDir.file("g1.mat"); ++skip) {
    ASSERT_TRUE(host->wait(30, -1, &opened, skip)) << output();
  }
  EXPECT_EQ(opened.text, mDir.file("g1.mat"));
  EXPECT_EQ(opened.mode, 'b');
  std::this_thread::sleep_for(300ms);
  const size_t consoleFrames = host->messageCount(6);
  ASSERT_GE(requests.request(3, VornHostTool::probePayload(0, {VornHostTool::probeFile(false, 0, "", ""), ready})), 0);
  ASSERT_TRUE(host->wait(33, -1)) << "the file is closed\n" << output();
  ASSERT_TRUE(host->waitMessage(6, 62, nullptr, static_cast<int>(consoleFrames), 20s)) << "console frames resume\n"
                                                                                          << output();
  EXPECT_EQ(finish(), 0) << output();
  EXPECT_NE(output().find("Starting data logging to file for group 1. Acquisition to the console will stop"),
            std::string::npos);
  EXPECT_NE(output().find("Stopping data logging to file for group 1. Acquisition to the console will start"),
            std::string::npos);

  mat_t* mat = Mat_Open(mDir.file("g1.mat").c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  matvar_t* variable = Mat_VarReadNext(mat);
  ASSERT_NE(variable, nullptr);
  EXPECT_STREQ(variable->name, "g1");
  ASSERT_EQ(variable->rank, 2);
  EXPECT_EQ(variable->dims[0], 14u) << "the time and the 13 signals";
  EXPECT_GE(variable->dims[1], 100u);
  EXPECT_EQ(variable->dims[1] % 100, 0u) << "whole chunks of 100 samples";
  // Consecutive steps within each chunk; a file thread that falls behind may make the group skip
  // steps between chunks, never go back.
  const auto* values = static_cast<const double*>(variable->data);
  for (size_t c = 1; c < variable->dims[1]; ++c) {
    const double gap = values[c * 14] - values[(c - 1) * 14];
    if (c % 100 != 0) {
      EXPECT_NEAR(gap, 5e-05, 1e-9) << "consecutive steps, column " << c;
    } else {
      EXPECT_GT(gap, 0.0) << "column " << c;
    }
  }
  Mat_VarFree(variable);
  Mat_Close(mat);
}

// Snapshots of the example model with the host tool: a take and a restore while paused, the
// file's sections, and a second run that restores the first run's step-0 snapshot at its first
// merge.
TEST_F(HostServicesEndToEnd, SnapshotsAreTakenRestoredAndRestoredAtStart) {
  VornTest::SubsystemPorts ports;
  ASSERT_TRUE(launch(&ports)) << output();
  VornTest::ChildProcess tool({VORN_HOSTTOOL, "--request-port", std::to_string(ports.request), "--send-port",
                               std::to_string(ports.send), "--keep-alive", "1000", "expect", "20", "10000", "execute",
                               "listen", "300", "pause", "expect", "7", "5000", "snapshot-take", "bench",
                               "snapshot-restore", "bench", "reset", "expect", "22", "10000"});
  ASSERT_EQ(tool.wait(30s), 0) << tool.output() << output();
  EXPECT_NE(tool.output().find("snapshots message: command 51, value 0, id 1, 69 bytes in 1 chunks: Snapshot successfully taken."),
            std::string::npos)
      << tool.output();
  EXPECT_NE(tool.output().find("command 52, value 0, id 1, 72 bytes in 1 chunks: Snapshot successfully restored."),
            std::string::npos)
      << tool.output();
  ASSERT_EQ(mLauncher->wait(60s), 0) << output();

  VornTest::ChildProcess dump({VORN_HOSTTOOL, "--dump-snapshot", mDir.file("bench_1.snap")});
  ASSERT_EQ(dump.wait(10s), 0) << dump.output();
  EXPECT_NE(dump.output().find("solver \"FixedStepDiscrete\""), std::string::npos) << dump.output();
  EXPECT_NE(dump.output().find("block outputs: 96 bytes"), std::string::npos) << dump.output();
  EXPECT_NE(dump.output().find("DWork: 48 bytes"), std::string::npos) << dump.output();
  EXPECT_NE(dump.output().find("total "), std::string::npos) << dump.output();

  // The step-0 snapshot of that run is restored by the next one at its first merge.
  const std::string first = mDir.file("tarn_sm_model_0.snap");
  std::ifstream exists(first);
  ASSERT_TRUE(exists.good()) << first;
  mLauncher.reset();
  ASSERT_TRUE(start({"SNAPSHOT_INIT_RESTORE_FILE=" + mDir.file("tarn")})) << output();
  Message restored;
  ASSERT_TRUE(host->waitMessage(3, 52, &restored)) << output();
  EXPECT_EQ(restored.header.value, 0);
  EXPECT_EQ(finish(), 0) << output();
}

}  // namespace
