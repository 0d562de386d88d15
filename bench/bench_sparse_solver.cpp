// The sparse solver against the same KLU calls made directly, on complex tridiagonal systems of
// order 1000 and 100000: factorize + solve, and refactorize + solve on the held pattern.
#include <benchmark/benchmark.h>

#include <suitesparse/klu.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "numeric/SparseSolver.h"

namespace {

// Solves the same generated systems through SparseSolver and through bare KLU calls, so the
// difference in time is the cost of the wrapper. The factorize pair does all the work in each
// iteration; the refactorize pair factorizes one matrix before the loop and then feeds in a second
// with the same pattern and other values. The direct side passes the matrix's own arrays to KLU
// through ap, ai and ax.
typedef Complex<double> C;

// Compressed columns, diagonally dominant; scale changes the values, not the pattern.
SparseMatrix<C> tridiagonal(int n, double scale) {
  SparseMatrix<C> a;
  a.n = n;
  // rows holds the n + 1 offsets at which the columns start, and columns the row index of each
  // entry. For n = 3, rows becomes 0, 2, 5, 7 and columns 0, 1, 0, 1, 2, 1, 2.
  a.rows.pushBackItem(0);
  for (int j = 0; j < n; ++j) {
    for (int i = j - 1; i <= j + 1; ++i) {
      if (i < 0 || i >= n) continue;
      a.columns.pushBackItem(i);
      // At scale 1 the diagonal's magnitude is about 4.03 against 2.06 for its two neighbours
      // together; at 1.5 it is 6.02 against 2.14.
      a.values.pushBackItem(i == j ? C(4 * scale, 0.5) : C(-1, 0.25 * scale));
    }
    a.rows.pushBackItem(a.columns.getCount());
  }
  return a;
}

Matrix<C> rightHandSide(int n) {
  Matrix<C> b(1, n);
  // The entries repeat every 21 rows; i = 8 gives (2.0, -1.0).
  for (int i = 0; i < n; ++i) b.at(i, 0) = C(1.0 + i % 7, -0.5 * (i % 3));
  return b;
}

int* ap(const SparseMatrix<C>& a) { return const_cast<int*>(a.getRows()); }
int* ai(const SparseMatrix<C>& a) { return const_cast<int*>(a.getColumns()); }
// KLU takes complex values as doubles, real and imaginary part in turn, so C must be laid out as
// exactly two adjacent doubles.
double* ax(const SparseMatrix<C>& a) { return reinterpret_cast<double*>(const_cast<C*>(a.getValues())); }

void BM_SolverFactorizeSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const SparseMatrix<C> a = tridiagonal(n, 1);
  const Matrix<C> b = rightHandSide(n);
  Matrix<C> x;
  SparseSolver solver;
  for (auto _ : state) {
    solver.factorize(a);
    solver.solve(x, b);
    benchmark::DoNotOptimize(x.m);
  }
}

void BM_DirectFactorizeSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const SparseMatrix<C> a = tridiagonal(n, 1);
  const Matrix<C> b = rightHandSide(n);
  std::vector<C> x(static_cast<size_t>(n));
  klu_common common;
  klu_defaults(&common);
  for (auto _ : state) {
    klu_symbolic* symbolic = klu_analyze(n, ap(a), ai(a), &common);
    klu_numeric* numeric = klu_z_factor(ap(a), ai(a), ax(a), symbolic, &common);
    // klu_z_solve overwrites the right-hand side with the solution, so b is copied in afresh for
    // each solve.
    std::memcpy(static_cast<void*>(x.data()), b.m, x.size() * sizeof(C));
    klu_z_solve(symbolic, numeric, n, 1, reinterpret_cast<double*>(x.data()), &common);
    benchmark::DoNotOptimize(x.data());
    klu_z_free_numeric(&numeric, &common);
    klu_free_symbolic(&symbolic, &common);
  }
  if (common.status != KLU_OK) std::abort();
}

void BM_SolverRefactorizeSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const SparseMatrix<C> a = tridiagonal(n, 1);
  const SparseMatrix<C> changed = tridiagonal(n, 1.5);
  const Matrix<C> b = rightHandSide(n);
  Matrix<C> x;
  SparseSolver solver;
  // Outside the timing: it gives the solver the pattern that refactorize works on.
  solver.factorize(a);
  for (auto _ : state) {
    solver.refactorize(changed);
    solver.solve(x, b);
    benchmark::DoNotOptimize(x.m);
  }
}

void BM_DirectRefactorizeSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const SparseMatrix<C> a = tridiagonal(n, 1);
  const SparseMatrix<C> changed = tridiagonal(n, 1.5);
  const Matrix<C> b = rightHandSide(n);
  std::vector<C> x(static_cast<size_t>(n));
  klu_common common;
  klu_defaults(&common);
  klu_symbolic* symbolic = klu_analyze(n, ap(a), ai(a), &common);
  klu_numeric* numeric = klu_z_factor(ap(a), ai(a), ax(a), symbolic, &common);
  for (auto _ : state) {
    // Overwrites the values in numeric and keeps its pivot order, so changed must have the pattern
    // of a. Nothing new is handed out, which is why both objects are freed once, after the loop.
    klu_z_refactor(ap(changed), ai(changed), ax(changed), symbolic, numeric, &common);
    std::memcpy(static_cast<void*>(x.data()), b.m, x.size() * sizeof(C));
    klu_z_solve(symbolic, numeric, n, 1, reinterpret_cast<double*>(x.data()), &common);
    benchmark::DoNotOptimize(x.data());
  }
  if (common.status != KLU_OK) std::abort();
  klu_z_free_numeric(&numeric, &common);
  klu_free_symbolic(&symbolic, &common);
}

// Solver and direct side by side for each order.
BENCHMARK(BM_SolverFactorizeSolve)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectFactorizeSolve)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SolverRefactorizeSolve)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectRefactorizeSolve)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
