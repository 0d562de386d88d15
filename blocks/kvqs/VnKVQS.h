// The VnKVQS block: a power-system network solved inside the model's step by a solver of the
// plug-in service "KVQS/Solver". Parameter 1 names the network's spreadsheet (".xls" or
// ".xlsx"); the block reads the text object file of the same name ending ".vorn" instead, whose
// top object is a Block (pinout/Pinout.h): the solver and the pin-out that declares the ports.
// The file ending "_ExtPinout.vorn" is only passed to the service, with parameters 5 and 6, when
// it loads its external components.
//
// Parameters (11): 0 step in seconds, 1 spreadsheet path, 2 partitions (truncated toward zero),
// 5 and 6 external-component arguments, 7 export admittance (0 off), 9 mask status ("0" when the
// mask set-up succeeded), 10 logging (0 off); 3, 4 and 8 are not read.
//
// Before the solver is prepared the block sets the worker threads' environment:
// "OMP_NUM_THREADS" is "1" unless more than one partition is asked for; then it is the thread
// count of "TALVEX_THREADS" (a list of cores and ranges a-b, counting b - a each; a value with
// other characters than digits, ',' and '-' is ignored with a warning) or of the default list
// [2-(n+2)] of n = online processors - 2 (at least 1) threads, and "KMP_AFFINITY" the core list.
// Lines from the source "KVQS" go to "KVQS.log" in the working directory too.
//
// A network that cannot be used (a parameter that names no spreadsheet, a missing or unreadable
// network file, a top object that is no Block, a solver that fails to prepare) stops the model
// with "[KVQS]Cannot initialize power system" after its warning; an empty parameter 1 means no
// network and the model runs without ports. A mask failure stops the model at its initial
// conditions; the files it names are left in place.
//
// Every operation runs on the model's thread.
#pragma once

#include "blocks/pinout/Pinout.h"
#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/Simulink.h"
#include "framework/system/SharedPtr.h"
#include "infrastructure/GlobalRoot.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

class Root;
class Service;

class VnKVQS_sfun : public Simulink::Function {
 public:
  // The block's log file: only the source "KVQS" is enabled for it.
  class ScopedLog {
   public:
    ScopedLog() : initialized(false) {}
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;
    ~ScopedLog();

    void init(Simulink* simulink, const String& name);
    bool isInitialized() const { return initialized; }

    String logName;
    bool initialized;
  };

  VnKVQS_sfun();
  ~VnKVQS_sfun() override;

  void initializeSizes() override;
  void initializeSampleTimes() override;
  void initializeConditions() override;
  void start() override;
  void output(int tid) override;
  void update(int tid) override;
  void terminate() override;

  // Hands the list of external components back to the service to unload, once.
  void cleanUpExtComps();

  // The texts the block reports; each is one array, so the model's slot keeps a valid address.
  static const char kNoService[];
  static const char kCannotInitialize[];
  static const char kMaskFailure[];
  static const char kServiceName[];
  static const char kLogName[];

  // ---- members, in this order ----

  Root* root;  // not owned
  F64 dt;
  Link<Block> block;  // the network's Block once it is initialised; owned
  Service* kvqs;      // not owned
  List<String> loadedExtComps;
  ScopedLog sl;
  String networkFilename;  // set only when the mask reported a failure
  U64 currentStep;
  String extCompPinoutFilename;  // set only when the mask reported a failure
  bool maskFailure;
  bool loggerActivated;
  Vorn::SharedPtr<BaseGlobalRoot> gRoot_;

 private:
  // The warning (already logged) made the model's error: the network cannot be used.
  void refuseNetwork();
};

namespace KVQS {

// What the worker-thread set-up decided.
struct Threads {
  String coreList;  // "explicit,proclist=[...],verbose"
  Integer count;    // the thread count T
  bool ignored;     // "TALVEX_THREADS" held other characters and was ignored
};

// The default worker-thread count: online processors - 2, at least 1.
Integer defaultThreadCount();
// The core list and thread count of the value of "TALVEX_THREADS" (empty: the default list of
// defaultThreads threads).
Threads threadsFor(const String& talvexThreads, Integer defaultThreads);

// The network file of a spreadsheet path (its extension replaced by "vorn") and the external
// components' pin-out file of a network path ("_ExtPinout" before its ".vorn"): only the end of
// the path changes.
Path networkPathOf(const Path& spreadsheet);
Path extPinoutPathOf(const Path& network);

}  // namespace KVQS

VORN_SIMULINK_BLOCK_DECLARE(VnKVQS, KVQS_NS)
