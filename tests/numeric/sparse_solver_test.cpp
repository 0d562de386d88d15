// The sparse solver over Debian's KLU, loaded as "libKLU.so": the library is among the
// executable's load-time libraries, complex systems solve to a small residual, refactorisation,
// solving in place and the shapes of x and b, the wrapper, the ordering, and a singular matrix.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <suitesparse/amd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "numeric/SparseSolver.h"
#include "tests/support/test_support.h"

namespace {

// Fixed seeds drive builders that fill an ordered map with entries, and one routine flattens that
// map into compressed arrays. Most tests factorise such a matrix, solve, and judge the answer by a
// residual computed here from the matrix itself, so no known solution is needed. The calls have an
// order: analysis, then factorisation, then solving or refactorising, and refactorising keeps the
// pattern. Where messages matter, a log capture is opened before the step that may write them.
typedef Complex<double> C;

TEST(KluLibraryTest, TheLibraryIsLoadedAtStartAndHasAllEightEntries) {
  // RTLD_NOLOAD never loads anything: it yields a handle only if the library is already in the
  // process. The handle still counts as a reference, which the dlclose below gives back.
  void* library = dlopen("libKLU.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "libKLU.so is not among the load-time libraries";
  for (const char* symbol : {"klu_defaults", "klu_analyze", "klu_z_factor", "klu_z_refactor", "klu_z_solve",
                             "klu_free_symbolic", "klu_z_free_numeric", "amd_order"}) {
    EXPECT_NE(dlsym(library, symbol), nullptr) << symbol;
  }
  dlclose(library);
}

// A compressed-column matrix built from (row, column) -> value entries.
SparseMatrix<C> compress(int n, const std::map<std::pair<int, int>, C>& byColumn) {
  SparseMatrix<C> a;
  a.n = n;
  int column = 0;
  a.rows.pushBackItem(0);
  for (const auto& [at, value] : byColumn) {
    // The key's first number is the column; rows collects the column starts and columns the row
    // indices. Each pass closes one column, so an empty one repeats its start: keys (0,0), (2,0),
    // (2,2) with n = 3 give rows 0, 1, 1, 3 and columns 0, 0, 2.
    while (column < at.first) {
      a.rows.pushBackItem(a.columns.getCount());
      ++column;
    }
    a.columns.pushBackItem(at.second);
    a.values.pushBackItem(value);
  }
  // Closes the last filled column and any empty ones after it, so that rows ends with n + 1
  // entries, the last being the entry count.
  while (column < n) {
    a.rows.pushBackItem(a.columns.getCount());
    ++column;
  }
  return a;
}

C randomValue(std::mt19937& random) {
  std::uniform_real_distribution<double> d(-1, 1);
  // Drawn in a statement of its own because the evaluation order of two arguments is unspecified;
  // the real part thus takes the first draw.
  const double re = d(random);
  return C(re, d(random));
}

// Keyed by (column, row) so that the map's order is the compressed order; the diagonal
// dominates, so the matrix is regular.
SparseMatrix<C> tridiagonal(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::map<std::pair<int, int>, C> entries;
  for (int j = 0; j < n; ++j) {
    if (j > 0) entries[{j, j - 1}] = randomValue(random);
    // The real part lies between 3 and 5, while the at most two neighbours have a magnitude of at
    // most 1.42 each, 2.83 together.
    entries[{j, j}] = C(4 + randomValue(random).re, randomValue(random).im);
    if (j + 1 < n) entries[{j, j + 1}] = randomValue(random);
  }
  return compress(n, entries);
}

SparseMatrix<C> randomPattern(int n, int perColumn, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> row(0, n - 1);
  std::map<std::pair<int, int>, C> entries;
  for (int j = 0; j < n; ++j) {
    // A row drawn twice overwrites its earlier value, so a column may hold fewer entries than
    // asked for but never a duplicate.
    for (int k = 0; k < perColumn; ++k) entries[{j, row(random)}] = randomValue(random);
    // Written after the random entries so that it replaces one that fell on the diagonal. With
    // perColumn = 4 it is at least 9, against at most 4 * 1.42 = 5.7 for the rest of the column.
    entries[{j, j}] = C(2.0 * perColumn + 1, randomValue(random).im);
  }
  return compress(n, entries);
}

double magnitude(C c) { return std::hypot(c.re, c.im); }

// |A x - b|inf / (|A|inf |x|inf + |b|inf), A in compressed columns.
double relativeResidual(const SparseMatrix<C>& a, const C* x, const C* b) {
  const int n = a.getSize();
  std::vector<C> ax(static_cast<size_t>(n));
  std::vector<double> rowSums(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    for (int k = a.getRows()[j]; k < a.getRows()[j + 1]; ++k) {
      const int i = a.getColumns()[k];
      const C v = a.getValues()[k];
      ax[static_cast<size_t>(i)].re += v.re * x[j].re - v.im * x[j].im;
      ax[static_cast<size_t>(i)].im += v.re * x[j].im + v.im * x[j].re;
      // The infinity norm of A is its largest row sum, but storage runs by column, so the sums of
      // all rows grow side by side.
      rowSums[static_cast<size_t>(i)] += magnitude(v);
    }
  }
  double r = 0, xn = 0, bn = 0;
  for (int i = 0; i < n; ++i) {
    r = std::max(r, magnitude(C(ax[static_cast<size_t>(i)].re - b[i].re, ax[static_cast<size_t>(i)].im - b[i].im)));
    xn = std::max(xn, magnitude(x[i]));
    bn = std::max(bn, magnitude(b[i]));
  }
  const double an = *std::max_element(rowSums.begin(), rowSums.end());
  return r / (an * xn + bn);
}

Matrix<C> columnVector(int n, unsigned seed) {
  std::mt19937 random(seed);
  // The constructor takes columns before rows, whereas at takes the row first.
  Matrix<C> b(1, n);
  for (int i = 0; i < n; ++i) b.at(i, 0) = randomValue(random);
  return b;
}

struct SystemCase {
  // The text "tridiagonal" selects that builder; any other text selects the random pattern.
  const char* pattern;
  int n;
};

TEST(SparseSolverTest, ComplexSystemsSolveToASmallResidual) {
  const SystemCase cases[] = {{"tridiagonal", 1}, {"tridiagonal", 2}, {"tridiagonal", 1000},
                              {"random", 50},     {"random", 1000}};
  for (const SystemCase& c : cases) {
    const SparseMatrix<C> a =
        std::string(c.pattern) == "tridiagonal" ? tridiagonal(c.n, 7) : randomPattern(c.n, 4, 11);
    const Matrix<C> b = columnVector(c.n, 3);
    SparseSolver solver;
    VornTest::LogCapture log;
    solver.factorize(a);
    Matrix<C> x;
    solver.solve(x, b);
    EXPECT_TRUE(log.entries().empty()) << c.pattern << " " << c.n;
    // Fatal on failure, because the residual reads x.m as c.n consecutive values.
    ASSERT_TRUE(x.x == 1 && x.y == c.n && x.pitch == 1);
    EXPECT_LE(relativeResidual(a, x.m, b.m), 1e-12) << c.pattern << " " << c.n;
  }
}

TEST(SparseSolverTest, RefactorisationOnThePatternSolvesTheNewSystem) {
  SparseMatrix<C> a = randomPattern(300, 3, 5);
  const Matrix<C> b = columnVector(300, 9);
  SparseSolver solver;
  solver.factorize(a);
  std::mt19937 random(21);
  // Only values change; rows and columns stay as they were factorised, since refactorising reuses
  // the earlier analysis and pivot order.
  for (Integer k = 0; k < a.values.getCount(); ++k) a.values[k] = C(a.values[k].re * 0.5, randomValue(random).im);
  for (int j = 0; j < a.n; ++j) {  // keep the diagonal dominant
    for (int k = a.rows[j]; k < a.rows[j + 1]; ++k) {
      // No new pivots are chosen, so the diagonal must stay large: 7 * 0.5 + 10 = 13.5, against
      // off-diagonal magnitudes of at most 1.12.
      if (a.columns[k] == j) a.values[k].re += 10;
    }
  }
  VornTest::LogCapture log;
  solver.refactorize(a);
  Matrix<C> x;
  solver.solve(x, b);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_LE(relativeResidual(a, x.m, b.m), 1e-12);
}

TEST(SparseSolverTest, SolvesInPlaceAndReshapesAnXOfAnotherShape) {
  const SparseMatrix<C> a = tridiagonal(20, 2);
  const Matrix<C> b = columnVector(20, 4);
  SparseSolver solver;
  solver.factorize(a);

  Matrix<C> inPlace(1, 20);
  for (int i = 0; i < 20; ++i) inPlace.at(i, 0) = b.at(i, 0);
  // The solution overwrites the right-hand side, so the residual below is taken against the
  // untouched b.
  solver.solve(inPlace, inPlace);
  EXPECT_LE(relativeResidual(a, inPlace.m, b.m), 1e-12);

  // x of 3 rows of 7 columns: takes b's shape, pitch = columns.
  Matrix<C> x(7, 3);
  solver.solve(x, b);
  EXPECT_TRUE(x.x == 1 && x.y == 20 && x.pitch == 1);
  EXPECT_LE(relativeResidual(a, x.m, b.m), 1e-12);
  // Exact equality is meant: the same factors and the same right-hand side go through the same
  // arithmetic.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(x.at(i, 0) == inPlace.at(i, 0));

  // A row vector: its columns are the length.
  Matrix<C> row(20, 1);
  for (int i = 0; i < 20; ++i) row.at(0, i) = b.at(i, 0);
  Matrix<C> xRow;
  solver.solve(xRow, row);
  EXPECT_TRUE(xRow.x == 20 && xRow.y == 1 && xRow.pitch == 20);
  EXPECT_LE(relativeResidual(a, xRow.m, b.m), 1e-12);
}

TEST(SparseSolverTest, ARightHandSideOfSeveralRowsAndColumnsIsRefused) {
  SparseSolver solver;
  solver.factorize(tridiagonal(4, 1));
  Matrix<C> b(2, 4);
  for (int i = 0; i < 4; ++i) b.at(i, 0) = b.at(i, 1) = C(i, 1);
  Matrix<C> x;
  VornTest::LogCapture log;
  solver.solve(x, b);
  EXPECT_TRUE(log.contains("a right-hand side of 4 rows and 2 columns is not a vector; nothing solved"));
  ASSERT_TRUE(x.x == 2 && x.y == 4);
  // The refused right-hand side comes back in x unchanged, in its full shape.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(x.at(i, 0) == C(i, 1) && x.at(i, 1) == C(i, 1));
}

TEST(KluWrapperTest, SolvesSeveralRightHandSidesStoredOneAfterTheOther) {
  const SparseMatrix<C> a = randomPattern(100, 3, 17);
  const Matrix<C> b1 = columnVector(100, 1);
  const Matrix<C> b2 = columnVector(100, 2);
  std::vector<C> x(200);
  std::copy(b1.m, b1.m + 100, x.begin());
  std::copy(b2.m, b2.m + 100, x.begin() + 100);
  KLUWrapper wrapper;
  wrapper.analyze(a.getSize(), a.getRows(), a.getColumns());
  wrapper.factorize(a.getRows(), a.getColumns(), a.getValues());
  ASSERT_NE(wrapper.getKLU().numeric, nullptr);
  // The first 100 is the length of each vector, so the second starts at x[100]. Solutions replace
  // the right-hand sides, and 1 means success.
  EXPECT_EQ(wrapper.solve(100, 2, x.data()), 1);
  EXPECT_LE(relativeResidual(a, x.data(), b1.m), 1e-12);
  EXPECT_LE(relativeResidual(a, x.data() + 100, b2.m), 1e-12);
  EXPECT_EQ(wrapper.refactorize(a.getRows(), a.getColumns(), a.getValues()), 1);
}

TEST(AmdTest, TheOrderingIsAPermutation) {
  const SparseMatrix<C> a = randomPattern(200, 3, 23);
  // -1 is no valid index, so a slot left unwritten would show up in the sorted comparison.
  std::vector<int> p(200, -1);
  AMD amd;
  // No control and no statistics: AMD's defaults.
  EXPECT_GE(amd.amd_order(a.getSize(), a.getRows(), a.getColumns(), p.data(), nullptr, nullptr), AMD_OK);
  std::vector<int> sorted = p;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);
}

TEST(SparseSolverTest, ASingularMatrixIsLoggedWithKlusStatusAndRefactorisingAgainLeaksNothing) {
  // Column 1 is empty: structurally singular.
  std::map<std::pair<int, int>, C> entries = {{{0, 0}, C(1, 0)}, {{2, 2}, C(1, 0)}, {{2, 0}, C(1, 1)}};
  const SparseMatrix<C> singular = compress(3, entries);
  SparseSolver solver;
  VornTest::LogCapture log;
  solver.factorize(singular);
  EXPECT_TRUE(log.contains("Sparse solver: factor failed with KLU status 1 (singular matrix)")) << log.texts().size();
  EXPECT_EQ(solver.getKLU().numeric, nullptr);
  Matrix<C> x;
  // With no numeric factor held, solving must end in a logged failure.
  solver.solve(x, columnVector(3, 1));
  EXPECT_TRUE(log.contains("Sparse solver: solve failed"));

  // A regular one after it, and again: the held objects are released each time (ASan).
  const SparseMatrix<C> regular = tridiagonal(3, 4);
  solver.factorize(regular);
  // The second call meets a solver that already holds factors of its own, which it has to release
  // before keeping new ones.
  solver.factorize(regular);
  ASSERT_NE(solver.getKLU().numeric, nullptr);
  const Matrix<C> b = columnVector(3, 6);
  solver.solve(x, b);
  EXPECT_LE(relativeResidual(regular, x.m, b.m), 1e-12);
}

}  // namespace
