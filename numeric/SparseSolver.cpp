/*
 * Runs KLU's complex LU steps through a table of function pointers that starts out filled with
 * refusing stubs and is replaced once by the library's own entries. Constructing a KLU record or
 * an AMD object triggers the loading, so the table is settled before they use it. The steps go
 * analyze, factorize, optionally refactorize for new values, then solve, and they share the
 * symbolic and numeric objects held in the record. SparseSolver checks and logs the status after
 * its steps, while KLUWrapper leaves that to its caller.
 */
#include "numeric/SparseSolver.h"

#include <suitesparse/amd.h>

#include <mutex>

#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/base/Path.h"
#include "platform/base/Posix.h"

namespace {

// These signatures must match the library's int-indexed entries exactly: lookUp casts a bare
// address to them, so neither compiler nor loader would notice a difference.
typedef int (*DefaultsProc)(klu_common*);
typedef int (*FreeSymbolicProc)(klu_symbolic**, klu_common*);
typedef int (*FreeNumericProc)(klu_numeric**, klu_common*);
typedef klu_symbolic* (*AnalyzeProc)(int, int*, int*, klu_common*);
typedef klu_numeric* (*FactorProc)(int*, int*, double*, klu_symbolic*, klu_common*);
typedef int (*RefactorProc)(int*, int*, double*, klu_symbolic*, klu_numeric*, klu_common*);
typedef int (*SolveProc)(klu_symbolic*, klu_numeric*, int, int, double*, klu_common*);
typedef int (*AmdOrderProc)(int, const int*, const int*, int*, double*, double*);

// The fall-backs refuse: no work, a null or false result, and KLU's invalid status.
int refuse(klu_common* common) {
  // checkStatus reads this field, so a stubbed step is reported like a failure inside KLU; without
  // it a zeroed record would read as KLU_OK.
  if (common != nullptr) common->status = KLU_INVALID;
  return 0;
}
int klu_defaults_stub(klu_common* common) { return refuse(common); }
int klu_free_symbolic_stub(klu_symbolic**, klu_common* common) { return refuse(common); }
int klu_z_free_numeric_stub(klu_numeric**, klu_common* common) { return refuse(common); }
klu_symbolic* klu_analyze_stub(int, int*, int*, klu_common* common) {
  refuse(common);
  return nullptr;
}
klu_numeric* klu_z_factor_stub(int*, int*, double*, klu_symbolic*, klu_common* common) {
  refuse(common);
  return nullptr;
}
int klu_z_refactor_stub(int*, int*, double*, klu_symbolic*, klu_numeric*, klu_common* common) {
  return refuse(common);
}
int klu_z_solve_stub(klu_symbolic*, klu_numeric*, int, int, double*, klu_common* common) { return refuse(common); }
int amd_order_proc_stub(int, const int*, const int*, int*, double*, double*) { return AMD_INVALID; }

// The entry table, in the order it is filled.
struct Entries {
  DefaultsProc klu_defaults_proc = &klu_defaults_stub;
  FreeSymbolicProc klu_free_symbolic_proc = &klu_free_symbolic_stub;
  FreeNumericProc klu_z_free_numeric_proc = &klu_z_free_numeric_stub;
  AnalyzeProc klu_analyze_proc = &klu_analyze_stub;
  FactorProc klu_z_factor_proc = &klu_z_factor_stub;
  RefactorProc klu_z_refactor_proc = &klu_z_refactor_stub;
  SolveProc klu_z_solve_proc = &klu_z_solve_stub;
  AmdOrderProc amd_order_proc = &amd_order_proc_stub;
};

// Constant-initialized with the stubs and written at most once, inside the call_once; readers need
// no lock because the constructors pass through loadKLULib first.
Entries gEntries;
std::once_flag gLoadOnce;

constexpr const char* kLibraryName = "libKLU.so";

template <class Proc>
Proc lookUp(const Posix::Lib& library, const char* symbol, const char*& missing) {
  void* address = library.getProc(symbol);
  if (address == nullptr && missing == nullptr) missing = symbol;
  return reinterpret_cast<Proc>(address);
}

// The table is taken whole or not at all: a library without one of the eight entries would
// call a null pointer later.
void loadLibrary() {
  static Posix::Lib library;  // never unloaded: KLU's objects outlive any one solver
  // Returning normally, even on failure, completes the call_once, so a failed load is not tried
  // again and the stubs stay.
  if (library.load(Path(kLibraryName)) != STATUS_SUCCESS) {
    Log::error("Failed To Load KLU Library");
    Log::info("KLU library %0: %1", String(kLibraryName), library.getError());
    return;
  }
  const char* missing = nullptr;
  // Filled aside because a failed lookup puts null over the stub, and gEntries must not receive
  // that.
  Entries loaded;
  loaded.klu_defaults_proc = lookUp<DefaultsProc>(library, "klu_defaults", missing);
  loaded.klu_free_symbolic_proc = lookUp<FreeSymbolicProc>(library, "klu_free_symbolic", missing);
  loaded.klu_z_free_numeric_proc = lookUp<FreeNumericProc>(library, "klu_z_free_numeric", missing);
  loaded.klu_analyze_proc = lookUp<AnalyzeProc>(library, "klu_analyze", missing);
  loaded.klu_z_factor_proc = lookUp<FactorProc>(library, "klu_z_factor", missing);
  loaded.klu_z_refactor_proc = lookUp<RefactorProc>(library, "klu_z_refactor", missing);
  loaded.klu_z_solve_proc = lookUp<SolveProc>(library, "klu_z_solve", missing);
  loaded.amd_order_proc = lookUp<AmdOrderProc>(library, "amd_order", missing);
  if (missing != nullptr) {
    Log::error("Failed To Load KLU Library");
    Log::info("KLU library %0: no symbol %1", String(kLibraryName), String(missing));
    return;
  }
  gEntries = loaded;
}

// KLU's C interface takes non-const index pointers but does not write to Ap or Ai, so the const
// can be cast away.
int* writable(const int* indices) { return const_cast<int*>(indices); }
// KLU's complex routines read each entry as two adjacent doubles, real part then imaginary, so
// entry 3 lies at doubles 6 and 7. Complex<double> must keep exactly that layout.
double* interleaved(const Complex<double>* values) {
  return reinterpret_cast<double*>(const_cast<Complex<double>*>(values));
}

const char* statusText(int status) {
  switch (status) {
    case KLU_SINGULAR:
      return "singular matrix";
    case KLU_OUT_OF_MEMORY:
      return "out of memory";
    case KLU_INVALID:
      return "invalid arguments or no KLU library";
    case KLU_TOO_LARGE:
      return "integer overflow";
    default:
      return "failure";
  }
}

// False, and an error naming the step, when KLU reports anything but success.
bool checkStatus(const KLU& klu, const char* step) {
  // The record keeps only the latest call's status, so this check must follow its step directly.
  // KLU_SINGULAR counts as a failure here, although KLU ranks it as a warning.
  const int status = klu.common.status;
  if (status == KLU_OK) return true;
  Log::error("Sparse solver: %0 failed with KLU status %1 (%2)", step, status, statusText(status));
  return false;
}

// x as a copy of b: b's shape (x reshaped with pitch = columns unless it has it and a buffer),
// row by row.
bool copyInto(Matrix<Complex<double>>& x, const Matrix<Complex<double>>& b) {
  if (x.x != b.x || x.y != b.y || x.m == nullptr) {
    if (!x.shape(b.x, b.y)) return false;
  }
  if (b.m == nullptr) return true;
  // Without padding the matrix is one block: 3 columns by 2 rows is 6 elements, 96 bytes at 16
  // each. With a pitch of 4, row 1 starts at element 4, so rows are copied singly and the padding
  // is skipped.
  if (x.pitch == b.x && b.pitch == b.x) {
    Memory::copyRange(x.m, b.m, static_cast<MemSize>(b.x) * static_cast<MemSize>(b.y) * sizeof(Complex<double>));
    return true;
  }
  for (int row = 0; row < b.y; ++row) {
    Memory::copyRange(x.m + static_cast<MemSize>(row) * static_cast<MemSize>(x.pitch),
                      b.m + static_cast<MemSize>(row) * static_cast<MemSize>(b.pitch),
                      static_cast<MemSize>(b.x) * sizeof(Complex<double>));
  }
  return true;
}

}  // namespace

void loadKLULib() { std::call_once(gLoadOnce, &loadLibrary); }

// ---- KLU ----

KLU::KLU() : common{}, symbolic(nullptr), numeric(nullptr) {
  // Must come before the first use of gEntries. klu_defaults then sets KLU's parameters; its stub
  // changes nothing in the zeroed record but the status.
  loadKLULib();
  gEntries.klu_defaults_proc(&common);
}

KLU::~KLU() {
  gEntries.klu_z_free_numeric_proc(&numeric, &common);
  gEntries.klu_free_symbolic_proc(&symbolic, &common);
}

void KLU::freeNumeric() {
  if (numeric != nullptr) gEntries.klu_z_free_numeric_proc(&numeric, &common);
  numeric = nullptr;
}

void KLU::freeSymbolic() {
  if (symbolic != nullptr) gEntries.klu_free_symbolic_proc(&symbolic, &common);
  symbolic = nullptr;
}

// The factorization belongs to the analysis: both go before a new analysis.
void KLU::analyze(int n, const int* ap, const int* ai) {
  freeNumeric();
  freeSymbolic();
  // Null on failure; a later factorize then passes the null on and KLU answers with KLU_INVALID
  // instead of factoring.
  symbolic = gEntries.klu_analyze_proc(n, writable(ap), writable(ai), &common);
}

void KLU::factorize(const int* ap, const int* ai, const Complex<double>* ax) {
  freeNumeric();
  numeric = gEntries.klu_z_factor_proc(writable(ap), writable(ai), interleaved(ax), symbolic, &common);
}

int KLU::refactorize(const int* ap, const int* ai, const Complex<double>* ax) {
  // Overwrites the numbers in numeric and keeps its pivot order, which is why the pattern must be
  // unchanged and numeric must come from an earlier factorize.
  return gEntries.klu_z_refactor_proc(writable(ap), writable(ai), interleaved(ax), symbolic, numeric, &common);
}

int KLU::solve(int ldim, int nrhs, Complex<double>* b) const {
  return gEntries.klu_z_solve_proc(symbolic, numeric, ldim, nrhs, reinterpret_cast<double*>(b), &common);
}

// ---- SparseSolver ----

SparseSolver::SparseSolver() : klu(new KLU) {}

SparseSolver::~SparseSolver() = default;

void SparseSolver::factorize(const SparseMatrix<T>& a) {
  klu->analyze(a.getSize(), a.getRows(), a.getColumns());
  // Stopping here keeps one cause to one error: factoring without an analysis would log a second.
  if (!checkStatus(*klu, "analyse")) return;
  klu->factorize(a.getRows(), a.getColumns(), a.getValues());
  checkStatus(*klu, "factor");
}

void SparseSolver::refactorize(const SparseMatrix<T>& a) {
  klu->refactorize(a.getRows(), a.getColumns(), a.getValues());
  checkStatus(*klu, "refactor");
}

void SparseSolver::solve(Matrix<T>& x, const Matrix<T>& b) {
  // The solve overwrites its right-hand side, so b is copied first unless the caller passed the
  // same object.
  if (&x != &b && !copyInto(x, b)) {
    Log::error("Sparse solver: no memory for a solution of %0 rows and %1 columns", b.y, b.x);
    return;
  }
  int length = x.y;
  // Five rows by one column and one row by five columns both give 5; a 1 by 1 matrix takes the
  // first branch.
  if (x.x == 1) {
    length = x.y;
  } else if (x.y == 1) {
    length = x.x;
  } else if (x.x > 1 && x.y > 1) {
    // KLU would read the matrix as one column of rows elements: refuse rather than give a
    // wrong answer.
    Log::error("Sparse solver: a right-hand side of %0 rows and %1 columns is not a vector; nothing solved", x.y, x.x);
    return;
  }
  klu->solve(length, 1, x.m);
  checkStatus(*klu, "solve");
}

// ---- KLUWrapper ----

KLUWrapper::KLUWrapper() : klu(new KLU) {}

KLUWrapper::~KLUWrapper() = default;

// Nothing is returned or logged here or in factorize; callers find the outcome in
// getKLU().common.status.
void KLUWrapper::analyze(int n, const int* ap, const int* ai) { klu->analyze(n, ap, ai); }

void KLUWrapper::factorize(const int* ap, const int* ai, const Complex<double>* ax) { klu->factorize(ap, ai, ax); }

Integer KLUWrapper::refactorize(const int* ap, const int* ai, const Complex<double>* ax) {
  return klu->refactorize(ap, ai, ax);
}

Integer KLUWrapper::solve(int n, int ncols, Complex<double>* x) const { return klu->solve(n, ncols, x); }

// ---- AMD ----

AMD::AMD() { loadKLULib(); }

// The answer is AMD's own status code, not KLU's 1 or 0: AMD_OK is 0, so zero means success here.
Integer AMD::amd_order(int n, const int* Ap, const int* Ai, int* P, double* Control, double* Info) {
  return gEntries.amd_order_proc(n, Ap, Ai, P, Control, Info);
}
