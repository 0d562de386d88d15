// Circular processors, their hand-off, the processed queues and the deferred delegates and
// commands: real threads ordered by events, every wait bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "framework/processing/BaseCircularProcessor.h"
#include "framework/processing/CircularProcessing.h"
#include "framework/processing/DeferredDelegates.h"
#include "platform/base/Command.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

// Drives the processors with threads that tests hold at chosen points through events: a job
// signals that it has been entered, then waits at a gate until the test lets it go on. Worker
// feeds plain functions to BaseCircularProcessor, and they run on its own thread or, after a
// hand-off, on a helper. ManualQueue drains the item ring without a thread of its own, while the
// deferred delegates and commands run on the thread of their processor. The ten seconds here are a
// limit on waiting, not a delay.
constexpr long long kWaitMs = 10000;

// A processor over a queue of functions, as the processing templates drain theirs.
class Worker : public BaseCircularProcessor {
 public:
  // Joins here and not in the base: by the time a base destructor runs, the queue, its mutex and
  // the event are gone, and the thread could still be inside process().
  ~Worker() override { closeAndWait(); }

  Status start() { return run(&work); }
  // Offers a different event, for the test of a second start.
  Status startOn(Event* other) { return run(other); }
  void post(std::function<void()> job) {
    std::lock_guard<std::mutex> hold(mMutex);
    mJobs.push_back(std::move(job));
    // Signalled under the same lock that process() holds when it finds the queue empty and clears
    // the event. Otherwise a job could slip in between check and clear, and its signal would be
    // wiped out while the job stayed queued.
    work.setSignal();
  }
  void finish() { closeAndWait(); }

  // Public so that a test can compare its address with the event the processor reports.
  Event work;
  std::atomic<int> processCalls{0};

 protected:
  // Drains the queue until it is empty, so one signal is enough for several posted jobs. After a
  // hand-off a helper may be in here while an earlier job is still blocked further up on another
  // thread.
  void process() override {
    ++processCalls;
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard<std::mutex> hold(mMutex);
        if (mJobs.empty()) {
          work.clearSignal();
          return;
        }
        job = std::move(mJobs.front());
        mJobs.pop_front();
      }
      // Run without the lock: a job may block at a gate while the test posts more, or hand off so
      // that another thread takes the next one.
      job();
    }
  }

 private:
  std::mutex mMutex;
  std::deque<std::function<void()>> mJobs;
};

bool waitFor(Event& event) { return event.waitForSignal(kWaitMs) == STATUS_SUCCESS; }

// Relies on Linux listing a process's threads as entries of this directory. Names starting with a
// dot are the directory links and are left out; -1 means that the directory could not be opened.
int countThreads() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// join() returns once the kernel has woken the joiner, a little before it drops the thread from
// /proc/self/task: counts taken after a join wait, bounded, until they hold.
int countThreadsOnce(const std::function<bool(int)>& settled) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  int count = countThreads();
  while (!settled(count) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = countThreads();
  }
  // This is the last count even if it did not settle in time, so callers still have to check it.
  return count;
}

// ---- the processor ----

TEST(CircularProcessor, RunStartsTheThreadWhichKnowsItIsAProcessor) {
  Worker worker;
  EXPECT_TRUE(worker.isClosed());
  ASSERT_EQ(worker.start(), STATUS_SUCCESS);
  EXPECT_TRUE(worker.isReady());
  EXPECT_FALSE(worker.isClosed());
  Event done;
  BaseCircularProcessor* seen = nullptr;
  worker.post([&] {
    // Stored before the signal and read after the wait, so the event orders the two accesses and
    // no atomic is needed.
    seen = Thread::getCurrentThread()->getAsCircularProcessor();
    done.setSignal();
  });
  ASSERT_TRUE(waitFor(done));
  EXPECT_EQ(seen, &worker);
  // A plain thread answers null, which is how other code can tell the two kinds apart.
  EXPECT_EQ(Thread().getAsCircularProcessor(), nullptr);
  worker.stop();
  worker.finish();
  EXPECT_TRUE(worker.isClosed());
  EXPECT_FALSE(worker.isReady());
}

// A processor is started once: a second start fails with its check reported, and the running
// loop keeps its state and its work event.
TEST(CircularProcessor, ASecondStartFailsAndLeavesTheRunningLoopAlone) {
  Worker worker;
  ASSERT_EQ(worker.start(), STATUS_SUCCESS);
  Event other;
  {
    // The inner block limits the capture to the failing start.
    VornTest::LogCapture log;
    EXPECT_EQ(worker.startOn(&other), STATUS_FAILURE);
    EXPECT_TRUE(log.contains("Check failed (status -1): start(), function Status BaseCircularProcessor::run(Event*)"))
        << (log.texts().empty() ? "" : log.texts()[0]);
  }
  EXPECT_TRUE(worker.isReady());
  // The refused start must not have swapped in the other event. The job posted below signals work,
  // so its completion shows that the loop still listens there.
  EXPECT_EQ(worker.getNewEvent(), &worker.work);
  Event done;
  worker.post([&] { done.setSignal(); });
  ASSERT_TRUE(waitFor(done));
  worker.stop();
  worker.finish();
}

TEST(CircularProcessor, WorkPostedBeforeRunIsDoneBeforeTheLoopStarts) {
  Worker worker;
  // Starts as true, so the final check fails unless the job really stored a false.
  std::atomic<bool> readyWhileRunning{true};
  Event done;
  // Queued before the thread exists. The body calls process() once before it enters its loop, and
  // isReady() is still false during that call.
  worker.post([&] {
    readyWhileRunning = worker.isReady();
    done.setSignal();
  });
  ASSERT_EQ(worker.start(), STATUS_SUCCESS);
  ASSERT_TRUE(waitFor(done));
  EXPECT_FALSE(readyWhileRunning);
}

TEST(CircularProcessor, StopWithWorkPendingDoesTheWorkBeforeItCloses) {
  Worker worker;
  ASSERT_EQ(worker.start(), STATUS_SUCCESS);
  Event entered;
  Event gate;
  std::atomic<int> done{0};
  worker.post([&] {
    entered.setSignal();
    EXPECT_EQ(gate.waitForSignal(kWaitMs), STATUS_SUCCESS);
    ++done;
  });
  ASSERT_TRUE(waitFor(entered));
  // The first job holds the thread at its gate, so these five are certain to be queued when stop()
  // arrives: 1 + 5 gives the 6 expected below.
  for (int i = 0; i < 5; ++i) worker.post([&] { ++done; });
  worker.stop();
  // Opened after stop(), so the loop has been told to end before it can take any of the waiting
  // jobs.
  gate.setSignal();
  worker.finish();
  EXPECT_EQ(done.load(), 6);
  EXPECT_TRUE(worker.isClosed());
}

// A processor that looks for work before it sleeps: work posted just before, at and after the
// end of the look is done, a stop given during the look ends the loop, and once the look is over
// the idle thread sleeps instead of spinning.
TEST(CircularProcessor, WorkPostedAroundTheEndOfThePollBeforeTheWaitIsDone) {
  // 50000 ns are 50 us, the figure around which the delays below are placed.
  constexpr long long kPollNs = 50000;
  Worker worker;
  // Set before the start, while no thread is reading it yet.
  worker.setPollBeforeWait(kPollNs);
  ASSERT_EQ(worker.start(), STATUS_SUCCESS);
  // In microseconds: some within the look, some close to its end at 50, and some well past it, up
  // to 20 ms. A sleep lasts at least the time asked, so the real post comes somewhat later; twenty
  // rounds spread the timing further.
  const int delaysUs[] = {0, 10, 40, 48, 50, 52, 60, 100, 1000, 20000};
  for (int round = 0; round < 20; ++round) {
    for (const int delayUs : delaysUs) {
      Event first;
      worker.post([&] {
        // Called from within the job, so on the processor's own thread.
        worker.expectMoreWork();
        first.setSignal();
      });
      ASSERT_TRUE(waitFor(first));
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      Event second;
      worker.post([&] { second.setSignal(); });
      ASSERT_TRUE(waitFor(second)) << "posted " << delayUs << " us after the previous round";
    }
  }
  Event last;
  worker.post([&] {
    worker.expectMoreWork();
    last.setSignal();
  });
  ASSERT_TRUE(waitFor(last));
  worker.stop();  // within the look: it ends the loop as a stop during the wait does
  const auto begin = std::chrono::steady_clock::now();
  worker.finish();
  // A stop that went unnoticed during the look would show here as a join that takes too long.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kWaitMs));
  EXPECT_TRUE(worker.isClosed());
}

TEST(CircularProcessor, AnIdleProcessorThatPollsBeforeItWaitsSleepsOnceThePollIsOver) {
  Worker worker;
  worker.setPollBeforeWait(50000);
  ASSERT_EQ(worker.start(), STATUS_SUCCESS);
  Event done;
  worker.post([&] {
    worker.expectMoreWork();
    done.setSignal();
  });
  ASSERT_TRUE(waitFor(done));
  timespec before{};
  timespec after{};
  // This clock adds up the processor time of all threads in the process. The test thread sleeps in
  // between, so a spinning worker would stand out.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  // The nanosecond difference may be negative and is balanced by the seconds: from 1 s 900000000
  // ns to 2 s 100000000 ns gives 1000000000 - 800000000, or 200000000 ns.
  const long long usedNs = (after.tv_sec - before.tv_sec) * 1000000000LL + (after.tv_nsec - before.tv_nsec);
  // A spinning thread would use the whole 300 ms; one look costs at most 50 us.
  EXPECT_LT(usedNs, 30000000LL);
}

TEST(CircularProcessor, StopGivenBeforeTheLoopStartsIsNotLost) {
  // Work queued before the start keeps the body in its first process() while stop() comes.
  Worker worker;
  Event entered;
  Event gate;
  worker.post([&] {
    entered.setSignal();
    EXPECT_EQ(gate.waitForSignal(kWaitMs), STATUS_SUCCESS);
  });
  // Started from a second thread, so the test can go on to stop() while the first process() is
  // held, whether or not start() has returned by then.
  std::thread starter([&] { EXPECT_EQ(worker.start(), STATUS_SUCCESS); });
  ASSERT_TRUE(waitFor(entered));
  worker.stop();
  gate.setSignal();
  // Joined first, so that start() has returned before the processor is closed.
  starter.join();
  worker.finish();  // a lost stop() would leave the loop waiting here for ever
  EXPECT_TRUE(worker.isClosed());
}

TEST(CircularProcessor, AProcessorDestroyedRightAfterItsStartWaitsForItsBody) {
  // Repeated because the destructor may meet the new thread at different stages. No stop() is
  // given, so closeAndWait() has to end the loop by itself.
  for (int i = 0; i < 20; ++i) {
    Worker worker;
    ASSERT_EQ(worker.start(), STATUS_SUCCESS);
  }
}

TEST(CircularProcessor, HandOffAndReclaimFromAnotherThreadStopTheProcess) {
  // The worker is not started and the caller is the test's thread, so the check that the current
  // thread is the processor itself must fail.
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 Worker worker;
                 worker.handOff();
               }),
               VornTest::assertionPattern("getCurrentThread() == this") + ".*Common/Framework/CircularProcessing");
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 Worker worker;
                 worker.reclaim();
               }),
               VornTest::assertionPattern("getCurrentThread() == this") +
                   ".*void BaseCircularProcessor::reclaim\\(\\).*Common/Framework/CircularProcessing");
}

// One blocking job on the processor: it hands off, waits at its gate, then reclaims.
struct BlockingJob {
  // The signals come in the order of these members. The test sets the gate and the job sets the
  // others, so the test can stop between any two steps.
  Event handedOff;
  Event gate;
  Event aboutToReclaim;
  Event reclaimed;
  std::atomic<bool> handOffAnswer{false};

  // The returned function keeps this object and the worker by reference, so both must outlive the
  // run; the tests wait for reclaimed before either goes out of scope.
  std::function<void()> on(Worker& worker) {
    return [this, &worker] {
      handOffAnswer = worker.handOff();
      handedOff.setSignal();
      EXPECT_EQ(gate.waitForSignal(kWaitMs), STATUS_SUCCESS);
      aboutToReclaim.setSignal();
      worker.reclaim();
      reclaimed.setSignal();
    };
  }
};

TEST(CircularProcessor, WhileItBlocksAfterAHandOffItsWorkIsDoneByAnotherThread) {
  Worker worker;
  ASSERT_EQ(worker.start(), STATUS_SUCCESS);
  Thread* helpers[2] = {nullptr, nullptr};
  // Two rounds, so that the threads that stood in can be compared after the loop.
  for (int round = 0; round < 2; ++round) {
    BlockingJob job;
    worker.post(job.on(worker));
    ASSERT_TRUE(waitFor(job.handedOff));
    EXPECT_TRUE(job.handOffAnswer);
    Event ranMeanwhile;
    worker.post([&] {
      helpers[round] = Thread::getCurrentThread();
      ranMeanwhile.setSignal();
    });
    ASSERT_TRUE(waitFor(ranMeanwhile));
    EXPECT_NE(helpers[round], &worker);
    // The helper is a processor as well, which is what lets a job on it hand off again.
    EXPECT_NE(helpers[round]->getAsCircularProcessor(), nullptr);

    // reclaim() waits for a job that the helper is still running.
    Event helperEntered;
    Event helperGate;
    std::atomic<bool> helperDone{false};
    worker.post([&] {
      helperEntered.setSignal();
      EXPECT_EQ(helperGate.waitForSignal(kWaitMs), STATUS_SUCCESS);
      helperDone = true;
    });
    ASSERT_TRUE(waitFor(helperEntered));
    // The order matters: the blocked job is released while the helper is still held at its own
    // gate, and the helper is freed only once the first job is about to reclaim. If reclaim() did
    // not wait, reclaimed could be signalled with helperDone still false.
    job.gate.setSignal();
    ASSERT_TRUE(waitFor(job.aboutToReclaim));
    helperGate.setSignal();
    ASSERT_TRUE(waitFor(job.reclaimed));
    EXPECT_TRUE(helperDone);
  }
  EXPECT_EQ(helpers[0], helpers[1]);  // one handed-off processor serves both hand-offs

  // Back on its own thread after the reclaim.
  Event done;
  Thread* runner = nullptr;
  // Posted after the second reclaim, so it shows that the worker's own thread has taken the queue
  // back.
  worker.post([&] {
    runner = Thread::getCurrentThread();
    done.setSignal();
  });
  ASSERT_TRUE(waitFor(done));
  EXPECT_EQ(runner, &worker);
}

TEST(CircularProcessor, ANestedHandOffMakesASecondHelperAndStopJoinsBoth) {
  pid_t first = 0;
  std::thread([&] { first = gettid(); }).join();  // a sanitizer starts its own thread with the first one
  const std::string firstTask = "/proc/self/task/" + std::to_string(first);
  // Ignores the count it is given and watches for the thread's own entry to vanish, so that the
  // baseline below does not include it.
  countThreadsOnce([&](int) { return access(firstTask.c_str(), F_OK) != 0; });
  const int before = countThreads();
  {
    Worker worker;
    ASSERT_EQ(worker.start(), STATUS_SUCCESS);
    BlockingJob outer;
    worker.post(outer.on(worker));
    ASSERT_TRUE(waitFor(outer.handedOff));

    // The second blocking job runs on the first helper, which hands off in its turn.
    BlockingJob inner;
    Thread* innerRunner = nullptr;
    Event innerStarted;
    worker.post([&] {
      innerRunner = Thread::getCurrentThread();
      innerStarted.setSignal();
      // Taken from the running thread and not from worker: a hand-off must come from the
      // processor's own thread, which here is the first helper.
      BaseCircularProcessor* helper = Thread::getCurrentThread()->getAsCircularProcessor();
      inner.handOffAnswer = helper->handOff();
      inner.handedOff.setSignal();
      EXPECT_EQ(inner.gate.waitForSignal(kWaitMs), STATUS_SUCCESS);
      helper->reclaim();
      inner.reclaimed.setSignal();
    });
    ASSERT_TRUE(waitFor(innerStarted));
    ASSERT_TRUE(waitFor(inner.handedOff));
    EXPECT_TRUE(inner.handOffAnswer);

    Event done;
    Thread* third = nullptr;
    worker.post([&] {
      third = Thread::getCurrentThread();
      done.setSignal();
    });
    ASSERT_TRUE(waitFor(done));
    EXPECT_NE(third, &worker);
    EXPECT_NE(third, innerRunner);
    // Three more than the baseline: the worker, the first helper blocked in the inner job, and the
    // second helper that ran the last job.
    EXPECT_EQ(countThreads(), before + 3);

    // Released from the inside out: the first helper is still within the inner job, and the outer
    // reclaim() waits for that helper's job to finish.
    inner.gate.setSignal();
    ASSERT_TRUE(waitFor(inner.reclaimed));
    outer.gate.setSignal();
    ASSERT_TRUE(waitFor(outer.reclaimed));
    worker.stop();
    // Both helpers joined; the processor ends on its own.
    EXPECT_LE(countThreadsOnce([&](int count) { return count <= before + 1; }), before + 1);
    worker.finish();
  }
  EXPECT_EQ(countThreadsOnce([&](int count) { return count == before; }), before);
}

// ---- the processed queue ----

struct Item {
  // Not deleted by default, so a test can queue items that live on its stack.
  explicit Item(int value, bool autoDelete = false) : value(value), autoDelete(autoDelete) {}
  bool isAutoDelete() const { return autoDelete; }
  int value;
  bool autoDelete;
};

// Has no thread: tests call process() themselves, so seen is touched by the test's thread alone
// and needs no lock.
class ManualQueue : public CircularProcessing<Item> {
 public:
  explicit ManualQueue(Integer capacity) : CircularProcessing<Item>(capacity) {}
  std::vector<int> seen;

 protected:
  void processItem(Item* item) override { seen.push_back(item->value); }
};

TEST(CircularProcessing, ARingOfFourHoldsThreeAndTheFourthPosterWaitsWithoutTheLock) {
  ManualQueue queue(4);
  Item items[4] = {Item(1), Item(2), Item(3), Item(4)};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(queue.addItem(&items[i]), STATUS_SUCCESS);
  EXPECT_EQ(queue.getCount(), 3);
  Event posting;
  std::atomic<bool> posted{false};
  // Written by the poster and read after the join, so it needs no atomic.
  Status status = STATUS_FAILURE;
  std::thread poster([&] {
    posting.setSignal();
    status = queue.addItem(&items[3]);
    posted = true;
  });
  ASSERT_TRUE(waitFor(posting));
  EXPECT_FALSE(posted);  // nothing has made room
  queue.process();       // takes _lock: a poster holding it would hang the test here
  poster.join();
  EXPECT_EQ(status, STATUS_SUCCESS);
  // The first drain may find the ring empty before the released poster has put its item in. This
  // second one picks it up, and either way the order is the same.
  queue.process();
  EXPECT_EQ(queue.seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(queue.getCount(), 0);
}

TEST(CircularProcessing, TheDrainClearsTheEventOnlyWhenEmptyAndDeletesAutoDeleteItems) {
  ManualQueue queue(8);
  // Lives on the stack, so it must keep autoDelete off; the heap item beside it turns the flag on.
  Item kept(1);
  ASSERT_EQ(queue.addItem(&kept), STATUS_SUCCESS);
  ASSERT_EQ(queue.addItem(new Item(2, true)), STATUS_SUCCESS);  // freed by the drain (ASan)
  queue.process();
  EXPECT_EQ(queue.seen, (std::vector<int>{1, 2}));
  queue.process();  // nothing left: runs nothing
  EXPECT_EQ(queue.seen.size(), 2u);
}

// ---- deferred delegates and commands ----

class Counted : public DeferredDelegate {
 public:
  // Keeps references, so the counters must be declared before whatever may delete the delegate
  // last.
  Counted(std::atomic<int>& runs, std::atomic<int>& deletions) : mRuns(runs), mDeletions(deletions) {}
  ~Counted() override { ++mDeletions; }
  void exec() override {
    ++mRuns;
    // Comes last: once completed, a waiting thread may wake and delete this delegate.
    setCompleted();
  }

 private:
  std::atomic<int>& mRuns;
  std::atomic<int>& mDeletions;
};

TEST(DeferredDelegates, AFireAndForgetDelegateRunsOnceAndTheProcessingThreadDeletesIt) {
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  std::atomic<int> runs{0};
  std::atomic<int> deletions{0};
  // Auto-deletion is left on, so the test keeps no pointer to the delegate.
  ASSERT_EQ(delegates.addItem(new Counted(runs, deletions)), STATUS_SUCCESS);
  delegates.stopAutoProcessing();
  // The counters are read after the thread has ended, when the run and the deletion are both over.
  delegates.joinAutoProcessing();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(deletions.load(), 1);
}

Status addNumbers(const int& a, int* sum) {
  *sum += a;
  // Returning the argument as the status gives each call of the loop below a different result to
  // check.
  return a;
}

TEST(DeferredDelegates, AWaiterDeletesItsDelegateAsSoonAsItWakes) {
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  // Needs no atomic: the next call is posted after the previous one has completed, and the total
  // is read after the last.
  int sum = 0;
  for (int i = 1; i <= 2000; ++i) {
    auto* call = delegates.enqueueCallAndMonitor(Delegate<Status(const int&, int*)>(&addNumbers), i, &sum);
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->waitForComplete(kWaitMs), STATUS_SUCCESS);
    // The result lives in the delegate, so it has to be read before the delete.
    EXPECT_EQ(call->result, i);
    delete call;  // the processing thread may still be inside exec(): its destructor waits
  }
  EXPECT_EQ(sum, 2000 * 2001 / 2);
}

TEST(DeferredDelegates, FourPostersLoseNothingAndEachKeepsItsOrder) {
  constexpr int kPosters = 4;
  constexpr int kEach = 20000;
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  // Carries its poster and its place in that poster's sequence, so that exec() can compare it with
  // the one that ran before it.
  struct Post : DeferredDelegate {
    Post(std::vector<int>* lastSeen, int poster, int sequence, std::atomic<int>* disorder)
        : lastSeen(lastSeen), poster(poster), sequence(sequence), disorder(disorder) {}
    void exec() override {
      // Only the processing thread touches lastSeen.
      if ((*lastSeen)[poster] + 1 != sequence) ++*disorder;
      (*lastSeen)[poster] = sequence;
      setCompleted();
    }
    std::vector<int>* lastSeen;
    int poster;
    int sequence;
    std::atomic<int>* disorder;
  };
  // Starts at -1 so that the first expected sequence is -1 + 1 = 0.
  std::vector<int> lastSeen(kPosters, -1);
  std::atomic<int> disorder{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int s = 0; s < kEach; ++s) ASSERT_EQ(delegates.addItem(new Post(&lastSeen, p, s, &disorder)), STATUS_SUCCESS);
    });
  }
  // Joined before the stop, since a post after the stop would be refused.
  for (std::thread& poster : posters) poster.join();
  delegates.stopAutoProcessing();
  delegates.joinAutoProcessing();
  EXPECT_EQ(disorder.load(), 0);
  // A lost or swapped delegate would raise disorder, and a lost last one would leave a smaller
  // number here. So zero disorder and 19999 for each poster mean that all 80000 ran.
  EXPECT_EQ(lastSeen, std::vector<int>(kPosters, kEach - 1));
}

TEST(DeferredDelegates, AfterStopEverythingQueuedHasRunAndNewPostsAreRefusedAtOnce) {
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  struct Blocking : DeferredDelegate {
    Event entered;
    Event gate;
    void exec() override {
      entered.setSignal();
      EXPECT_EQ(gate.waitForSignal(kWaitMs), STATUS_SUCCESS);
      setCompleted();
    }
  } first;
  // The delegate lives on the stack, so auto-deletion must be off before it is queued.
  first.disableAutoDelete();
  std::atomic<int> runs{0};
  std::atomic<int> deletions{0};
  ASSERT_EQ(delegates.addItem(&first), STATUS_SUCCESS);
  // From here the processing thread is held inside first, so the ten posted next are still waiting
  // when the stop comes.
  ASSERT_TRUE(waitFor(first.entered));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(delegates.addItem(new Counted(runs, deletions)), STATUS_SUCCESS);
  delegates.stopAutoProcessing();
  Counted late(runs, deletions);
  EXPECT_EQ(delegates.addItem(&late), STATUS_FAILURE);
  // It was refused, so no thread will run or complete it; it is abandoned before its destructor
  // runs at the end of the test.
  late.abandon();
  String answer;
  EXPECT_EQ(DeferredCommands::run(&delegates, String("anything"), answer), STATUS_FAILURE);
  // A refused command still gets a text, so the caller can tell the stop from a command that
  // failed.
  EXPECT_EQ(answer, "command processing is stopped\n");
  first.gate.setSignal();
  delegates.joinAutoProcessing();
  EXPECT_EQ(runs.load(), 10);
  // Ten and not eleven: late is destroyed at the end of the test, after this check.
  EXPECT_EQ(deletions.load(), 10);
  EXPECT_TRUE(delegates.getProcessor().isClosed());
}

// Commands that record where and in what order they run.
class Recorder {
 public:
  Recorder() {
    // Registers commands under names through which DeferredCommands finds them without being given
    // this object. The tests declare the recorder before the delegates, so it is destroyed after
    // them.
    EXPECT_EQ(echo.set("echo", this, &Recorder::processEcho), STATUS_SUCCESS);
    EXPECT_EQ(fail.set("fail", this, &Recorder::processFail), STATUS_SUCCESS);
    EXPECT_EQ(words.set("words", this, &Recorder::processWords), STATUS_SUCCESS);
  }
  Status processEcho(const List<String>& arguments, String& answer) {
    // The exchange returns the previous value: a true means that another call was between its
    // start and its end.
    if (running.exchange(true)) ++overlaps;
    threads.push_back(Thread::getCurrentThread());
    // Item 0 is the command's own word, so echo needs at least one argument.
    answer.append(arguments[1]);
    running = false;
    return STATUS_SUCCESS;
  }
  Status processFail(const List<String>&, String& answer) {
    answer.append("fail: no such thing\n");
    return STATUS_FAILURE;
  }
  Status processWords(const List<String>& arguments, String& answer) {
    // Brackets each item, the command word included, so the answer shows exactly where the words
    // were split.
    for (int i = 0; i < arguments.getCount(); ++i) answer.append(String::format("<%0>", arguments[i]));
    return STATUS_SUCCESS;
  }

  std::atomic<bool> running{false};
  std::atomic<int> overlaps{0};
  std::vector<Thread*> threads;  // written by the processing thread only
  Command echo;
  Command fail;
  Command words;
};

TEST(DeferredCommands, CommandsFromTwoThreadsRunOneAtATimeOnTheProcessingThread) {
  Recorder recorder;
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  constexpr int kEach = 500;
  std::atomic<int> wrong{0};
  auto caller = [&](const char* tag) {
    for (int i = 0; i < kEach; ++i) {
      List<String> command;
      command.pushBackItem("echo");
      command.pushBackItem(String::format("%0-%1", tag, i));
      // Begins with text of its own to show that a command appends: the first call tagged "a" ends
      // with ">a-0".
      String answer(">");
      if (DeferredCommands::run(&delegates, command, answer) != STATUS_SUCCESS ||
          answer != String::format(">%0-%1", tag, i)) {
        ++wrong;
      }
    }
  };
  // Both callers share one wrong counter, which is why it is atomic.
  std::thread one(caller, "a");
  std::thread two(caller, "b");
  one.join();
  two.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(recorder.overlaps.load(), 0);
  // Two callers with 500 commands give 1000 entries, and every entry must name the processor's
  // thread.
  ASSERT_EQ(recorder.threads.size(), 2u * kEach);
  for (Thread* thread : recorder.threads) EXPECT_EQ(thread, &delegates.getProcessor());
}

TEST(DeferredCommands, AFailingOrUnknownCommandAnswersMinusOneWithItsText) {
  Recorder recorder;
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  String answer;
  EXPECT_EQ(DeferredCommands::run(&delegates, String("fail x"), answer), STATUS_FAILURE);
  EXPECT_EQ(answer, "fail: no such thing\n");
  // Cleared because answers are appended; otherwise the old text would stand before the next one.
  answer.clear();
  EXPECT_EQ(DeferredCommands::run(&delegates, String("nothing here"), answer), STATUS_FAILURE);
  // Only the first word is looked up, so only that word appears in the message.
  EXPECT_EQ(answer, "unknown command: nothing\n");
}

TEST(DeferredCommands, TheLineFormKeepsQuotedWordsTogether) {
  Recorder recorder;
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  String answer;
  // The quotes join the two letters into one word and are themselves removed, while the other
  // words pass through as plain text.
  EXPECT_EQ(DeferredCommands::run(&delegates, String("words \"a b\" terminated 1"), answer), STATUS_SUCCESS);
  EXPECT_EQ(answer, "<words><a b><terminated><1>");
}

TEST(DeferredCommands, ACommandPostedBeforeProcessingStartsRunsOnceItStarts) {
  Recorder recorder;
  DeferredDelegates delegates;
  String answer;
  Status status = STATUS_FAILURE;
  // run() does not return before the command has been done, so it needs its own thread while the
  // processing has not started.
  std::thread caller([&] { status = DeferredCommands::run(&delegates, String("echo early"), answer); });
  // The command is queued when the ring holds it; a bounded look, no sleep.
  for (int i = 0; i < 1000000 && delegates.getCount() == 0; ++i) Thread::yield();
  ASSERT_EQ(delegates.getCount(), 1);
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  // The caller's thread writes status and answer, so they are read after the join.
  caller.join();
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(answer, "early");
}

}  // namespace
