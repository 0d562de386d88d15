// The solver's calls into KLU as a recording stand-in "libKLU.so" sees them: what a
// destruction, a second factorisation and the solves of vectors of each shape hand over.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "numeric/SparseSolver.h"
#include "tests/numeric/klu_standin.h"
#include "tests/numeric/solver_support.h"
#include "tests/support/test_support.h"

namespace {

struct Call {
  std::string name;
  const void* object;
  int ldim;
  int nrhs;
};

// The stand-in's record, after a solver has loaded it.
class RecordingKluTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loadKLULib();
    // RTLD_NOLOAD only finds a library that is already in the process, so a handle here proves
    // that loadKLULib() loaded it; a plain dlopen would load it itself and hide a failure.
    void* library = dlopen("libKLU.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the solver did not load the stand-in";
    calls = reinterpret_cast<KluStandinCallsProc>(dlsym(library, "vorn_klu_standin_calls"));
    reset = reinterpret_cast<KluStandinResetProc>(dlsym(library, "vorn_klu_standin_reset"));
    ASSERT_TRUE(calls != nullptr && reset != nullptr);
    // Drops only the reference taken above. The two function pointers stay valid because the
    // earlier load still holds the library.
    dlclose(library);
    reset();
  }

  std::vector<Call> recorded() const {
    const KluStandinCall* list = nullptr;
    const int n = calls(&list);
    std::vector<Call> out;
    for (int i = 0; i < n; ++i) out.push_back({list[i].name, list[i].object, list[i].ldim, list[i].nrhs});
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : recorded()) out.push_back(c.name);
    return out;
  }

  KluStandinCallsProc calls = nullptr;
  KluStandinResetProc reset = nullptr;
};

TEST_F(RecordingKluTest, DestroyingANeverFactorisedSolverFreesNumericThenSymbolicBothNull) {
  { SparseSolver solver; }
  const std::vector<Call> c = recorded();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].name, "klu_defaults");
  EXPECT_EQ(c[1].name, "klu_z_free_numeric");
  EXPECT_EQ(c[1].object, nullptr);
  EXPECT_EQ(c[2].name, "klu_free_symbolic");
  EXPECT_EQ(c[2].object, nullptr);
}

// The whole sequence is compared, so an extra call, such as a klu_z_refactor in place of the
// second analysis, fails too.
TEST_F(RecordingKluTest, ASecondFactorisationReleasesTheHeldOnesFirst) {
  const SparseMatrix<Complex<double>> a = VornTest::diagonalMatrix(4);
  {
    SparseSolver solver;
    solver.factorize(a);
    solver.factorize(a);
  }
  const std::vector<std::string> expected = {
      "klu_defaults", "klu_analyze", "klu_z_factor",                     // first
      "klu_z_free_numeric", "klu_free_symbolic", "klu_analyze", "klu_z_factor",  // second
      "klu_z_free_numeric", "klu_free_symbolic"};                        // destruction
  EXPECT_EQ(names(), expected);
  const std::vector<Call> c = recorded();
  EXPECT_NE(c[3].object, nullptr);  // the held factorization, then the held analysis
  EXPECT_NE(c[4].object, nullptr);
}

TEST_F(RecordingKluTest, EachShapeOfRightHandSideSolvesOneVectorOfItsLength) {
  struct Shape {
    int columns;
    int rows;
    int length;  // 0: refused
  };
  const Shape shapes[] = {{1, 5, 5}, {5, 1, 5}, {1, 1, 1}, {2, 5, 0}, {5, 2, 0}};
  SparseSolver solver;
  solver.factorize(VornTest::diagonalMatrix(5));
  for (const Shape& s : shapes) {
    // Clears the factorisation's calls, or the previous shape's solve, so that the record holds
    // this solve alone.
    reset();
    // A new capture per shape, so that one refusal's message cannot satisfy the check for the
    // next.
    VornTest::LogCapture log;
    Matrix<Complex<double>> b(s.columns, s.rows);
    Matrix<Complex<double>> x;
    solver.solve(x, b);
    const std::vector<Call> c = recorded();
    if (s.length == 0) {
      EXPECT_TRUE(c.empty()) << s.columns << "x" << s.rows;
      EXPECT_TRUE(log.contains("is not a vector; nothing solved")) << s.columns << "x" << s.rows;
    } else {
      ASSERT_EQ(c.size(), 1u);
      EXPECT_EQ(c[0].name, "klu_z_solve");
      // The length is passed as the leading dimension whether b is a row or a column: 1x5 and 5x1
      // both give 5.
      EXPECT_EQ(c[0].ldim, s.length) << s.columns << "x" << s.rows;
      EXPECT_EQ(c[0].nrhs, 1);
    }
    // Holds for refused shapes too: x takes the dimensions of b even when nothing is solved.
    EXPECT_TRUE(x.x == s.columns && x.y == s.rows && x.pitch == s.columns);
  }
}

}  // namespace
