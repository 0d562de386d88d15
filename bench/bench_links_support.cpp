/*
 * Registers a status record's two links, echoes records in the forked peer and turns the timed
 * samples into counters. The measuring process runs registerLinks, the link set-up and the timed
 * loop, then quit, whose record echoUntilQuit sends back before it ends the peer. reportRoundTrips
 * comes last, since it sorts the samples in place.
 */
#include "bench/bench_links_support.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace VornBench {

namespace {

struct Percentiles {
  double medianUs;
  double p99Us;
};

Percentiles percentiles(std::vector<uint64_t>& samples, size_t count) {
  if (count == 0) return {0.0, 0.0};
  // Sorts the filled front alone, as the unused zeros behind it would pull the figures down. With
  // 50000 samples the median is entry 25000 and the 99th percentile entry 49500, in nanoseconds
  // until divided by 1000.
  std::sort(samples.begin(), samples.begin() + static_cast<long>(count));
  return {samples[count / 2] / 1000.0, samples[std::min(count - 1, count * 99 / 100)] / 1000.0};
}

}  // namespace

uint64_t nowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void noLog(void*, VornPlatform::LogKind, const char*) {}

void StatusLinkEnd::registerLinks(int peer) {
  CommRtBlkList* blocks = CommRtBlkList_New(1);
  blocks->block[0] = {&out, sizeof out};
  blocks->total = sizeof out;
  CommRtSendInit(&send, peer, blocks);
  // The total stays right from the send side because both records are StatusWords.
  blocks->block[0] = {&in, sizeof in};
  CommRtRecvInit(&recv, peer, blocks);
  std::free(blocks);
}

void StatusLinkEnd::quit() {
  out.word[0] = kQuit;
  CommRtSend(&send);
  CommRtRecv(&recv);
}

void echoUntilQuit(StatusLinkEnd& end, void (*between)(void*), void* context) {
  for (;;) {
    if (CommRtRecv(&end.recv) != 0) _exit(4);
    end.out = end.in;
    end.out.word[1] = ~end.in.word[0];
    if (CommRtSend(&end.send) != 0) _exit(4);
    if (end.in.word[0] == kQuit) break;
    if (between != nullptr) between(context);
  }
  CommRtClose();
  // _exit skips the exit handlers and unflushed stdio buffers that the fork copied from the
  // parent.
  _exit(0);
}

void reportRoundTrips(benchmark::State& state, RoundTrips& trips, const char* peer) {
  if (!trips.intact) state.SkipWithError("a record came back wrong");
  const Percentiles result = percentiles(trips.samples, trips.count);
  const Percentiles raw = percentiles(trips.rawSamples, trips.count);
  state.counters["median_us"] = result.medianUs;
  state.counters["p99_us"] = result.p99Us;
  const std::string name(peer);
  state.counters[name + "_median_us"] = raw.medianUs;
  state.counters[name + "_p99_us"] = raw.p99Us;
  state.counters["ratio_to_" + name] = raw.medianUs > 0.0 ? result.medianUs / raw.medianUs : 0.0;
  state.counters["allocs_per_round_trip"] = static_cast<double>(trips.allocations) / static_cast<double>(state.iterations());
}

}  // namespace VornBench
