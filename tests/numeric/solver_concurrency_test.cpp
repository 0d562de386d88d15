// First constructions on several threads at once: the library is loaded once, and every thread's
// solver works with the loaded entries.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "numeric/SparseSolver.h"
#include "tests/numeric/solver_support.h"
#include "tests/support/test_support.h"

namespace {

// Eight threads meet at a counter, and then each builds its own solver, factorises a small
// diagonal system and checks the answer exactly. Nothing but atomic counters is shared between
// them, and the verdict is read once all have been joined.
typedef Complex<double> C;

TEST(SolverConcurrencyTest, FirstConstructionsOnManyThreadsLoadOnceAndAllSolve) {
  VornTest::LogCapture log;
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> solved{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ready, &solved, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      SparseSolver solver;
      const SparseMatrix<C> a = VornTest::diagonalMatrix(3, C(t + 1, 0));
      solver.factorize(a);
      Matrix<C> b(1, 3);
      // Thread t solves (t + 1) x = 2 (t + 1) in each row, so the systems differ while the answer
      // stays 2: for t = 2 it is 6 / 3.
      for (int i = 0; i < 3; ++i) b.at(i, 0) = C(2.0 * (t + 1), 0);
      Matrix<C> x;
      solver.solve(x, b);
      bool ok = x.y == 3;
      for (int i = 0; ok && i < 3; ++i) ok = x.at(i, 0) == C(2, 0);
      if (ok) solved.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(solved.load(), kThreads);
  EXPECT_EQ(log.count("Failed To Load KLU Library"), 0u);
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
