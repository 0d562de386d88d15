// A process whose "libKLU.so" cannot be used: built into one executable that finds no such file
// and into one whose file lacks amd_order. The error is logged once for the process, later
// constructions neither load nor log, and every operation refuses without a crash.
#include <gtest/gtest.h>

#include <suitesparse/amd.h>

#include "numeric/SparseSolver.h"
#include "platform/base/PlatformLog.h"
#include "tests/numeric/solver_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

TEST(UnavailableKluTest, TheFailureIsLoggedOnceAndLaterConstructionsTryNothing) {
  // The process's first construction is the one that tries and logs.
  VORN_EXPECT_IN_FRESH_PROCESS([] {
    VornTest::LogCapture log;
    {
      SparseSolver first;
      EXPECT_EQ(first.getKLU().common.status, KLU_INVALID);
    }
    EXPECT_EQ(log.count("Failed To Load KLU Library"), 1u);
    // Why, as this executable's case has it: no such file, or a file without amd_order.
    EXPECT_TRUE(log.contains(VORN_KLU_UNAVAILABLE_REASON)) << VORN_KLU_UNAVAILABLE_REASON;
    const auto errors = [&log] {
      size_t n = 0;
      for (const auto& entry : log.entries()) n += entry.kind == VornPlatform::LogKind::Error ? 1 : 0;
      return n;
    };
    const size_t afterFirst = errors();
    SparseSolver second;
    KLUWrapper wrapper;
    AMD amd;
    EXPECT_EQ(errors(), afterFirst);
    EXPECT_EQ(log.count("Failed To Load KLU Library"), 1u);
  });
}

TEST(UnavailableKluTest, EveryOperationRefusesAndNothingCrashes) {
  VornTest::LogCapture log;
  const SparseMatrix<Complex<double>> a = VornTest::diagonalMatrix(3);
  SparseSolver solver;
  solver.factorize(a);
  EXPECT_EQ(solver.getKLU().symbolic, nullptr);
  EXPECT_EQ(solver.getKLU().numeric, nullptr);
  EXPECT_TRUE(log.contains("Sparse solver: analyse failed with KLU status -3"));
  solver.refactorize(a);
  EXPECT_TRUE(log.contains("Sparse solver: refactor failed with KLU status -3"));
  Matrix<Complex<double>> b(1, 3);
  b.at(1, 0) = Complex<double>(2, 1);
  Matrix<Complex<double>> x;
  solver.solve(x, b);
  EXPECT_TRUE(log.contains("Sparse solver: solve failed with KLU status -3"));
  ASSERT_EQ(x.y, 3);
  EXPECT_TRUE(x.at(1, 0) == Complex<double>(2, 1));  // x is b's copy, nothing solved

  KLUWrapper wrapper;
  wrapper.analyze(a.getSize(), a.getRows(), a.getColumns());
  wrapper.factorize(a.getRows(), a.getColumns(), a.getValues());
  EXPECT_EQ(wrapper.getKLU().symbolic, nullptr);
  EXPECT_EQ(wrapper.getKLU().numeric, nullptr);
  EXPECT_EQ(wrapper.refactorize(a.getRows(), a.getColumns(), a.getValues()), 0);
  Complex<double> rhs[3];
  EXPECT_EQ(wrapper.solve(3, 1, rhs), 0);
  EXPECT_EQ(wrapper.getKLU().common.status, KLU_INVALID);

  AMD amd;
  int p[3] = {-1, -1, -1};
  double control[AMD_CONTROL] = {};
  double info[AMD_INFO] = {};
  EXPECT_EQ(amd.amd_order(3, a.getRows(), a.getColumns(), p, control, info), AMD_INVALID);
  EXPECT_EQ(p[0], -1);
}

}  // namespace
