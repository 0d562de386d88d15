/*
 * Keeps the lists of callbacks that a model registers and runs them when the matching CB_ function
 * is called. Init and close callbacks sit in flat lists ordered by priority; the callbacks of a
 * step sit in groups, one per sample time; pause, reset and similar events use plain lists in
 * registration order. Registering a step callback also raises a public flag, such as PreExecute,
 * which shows that its list is not empty. All lists live in gLists without locking, and
 * VornCallbacks_Reset frees them and lowers the flags.
 */
#include "runtime/callbacks.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "runtime/exec_loop.h"

int PreExecute = 0;
int PreMultiRecv = 0;
int PostExecute = 0;
int ExecuteIO = 0;
int FirstIO = 0;
int IOSync = 0;
int IORealTime = 0;
int FirstIOCompleted = 0;

namespace {

// Sample times are floating-point results, so they are matched within this tolerance, in seconds.
// 0.001 and 0.00100005 count as equal, 0.001 and 0.0010002 do not.
constexpr double kSameSampleTime = 1e-7;

// Head and tail are null together when the list is empty; registerSimple relies on a null tail to
// detect that.
struct SimpleList {
  SimpleCallbackNode* head;
  SimpleCallbackNode* tail;
};

// The first two lists are flat: nextInGroup links all their nodes and nextGroup is unused. The
// next five are grouped: nextGroup links the heads of the groups, and nextInGroup links the
// members of one group.
struct CallbackLists {
  CallbackNode* headAfterInit;
  CallbackNode* headClose;
  CallbackNode* headPreExecute;
  CallbackNode* headPreMultiRecv;
  CallbackNode* headPostExecute;
  CallbackNode* headExecuteIO2;
  CallbackNode* headFirstIO;
  SimpleCallbackNode* headWait;
  SimpleList pause;
  SimpleList fromPause;
  SimpleList duringPause;
  SimpleList singleStep;
  SimpleList preReset;
  SimpleList endOfTrim;
  bool executeIOWarned;    // the first execute-I/O registration has been looked at
  bool firstIOResetAdded;  // the first first-I/O registration has been looked at
  int allocationsBeforeFailure;  // test support
  int failAllocations;
};

CallbackLists gLists = {};

bool sameSampleTime(double a, double b) { return std::fabs(a - b) < kSameSampleTime; }

template <typename Node>
Node* allocateNode() {
  // With failAllocations 1 and allocationsBeforeFailure 2, the first two allocations succeed, the
  // third returns null and the fourth succeeds again. At 0 failures this block has no effect.
  if (gLists.failAllocations > 0) {
    if (gLists.allocationsBeforeFailure > 0) {
      --gLists.allocationsBeforeFailure;
    } else {
      --gLists.failAllocations;
      return nullptr;
    }
  }
  // The nothrow form returns null instead of throwing, so callers can report the failure by return
  // code. The braces clear the link pointers, which the insert functions depend on.
  return new (std::nothrow) Node{};
}

CallbackNode* newNode(void* userData, VornCallback callback, uint8_t priority, double sampleTime,
                      const char* failure) {
  CallbackNode* node = allocateNode<CallbackNode>();
  if (node == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", failure);
    return nullptr;
  }
  node->userData = userData;
  node->callback = callback;
  node->priority = priority;
  node->sampleTime = sampleTime;
  return node;
}

// Keeps the list in ascending priority number, so lower numbers run first. Equal priorities keep
// their registration order: adding 50 to 10, 50, 80 places it after the existing 50.
void insertFlat(CallbackNode*& head, CallbackNode* node) {
  if (head == nullptr || node->priority < head->priority) {
    node->nextInGroup = head;
    head = node;
    return;
  }
  CallbackNode* at = head;
  while (at->nextInGroup != nullptr && at->nextInGroup->priority <= node->priority) at = at->nextInGroup;
  node->nextInGroup = at->nextInGroup;
  at->nextInGroup = node;
}

// Finds the group of the node's sample time, or starts one, and then inserts by priority within it
// just as insertFlat does. Only the head of a group may carry nextGroup, so a change of head must
// move that link.
void insertGrouped(CallbackNode*& head, CallbackNode* node) {
  if (head == nullptr) {
    head = node;
    return;
  }
  CallbackNode* previousGroup = nullptr;
  CallbackNode* group = head;
  // The group before the match is remembered because its link must change if the node becomes the
  // new head.
  while (group != nullptr && !sameSampleTime(group->sampleTime, node->sampleTime)) {
    previousGroup = group;
    group = group->nextGroup;
  }
  if (group == nullptr) {
    // A new group, after the groups of smaller sample time; the first group stays first.
    CallbackNode* at = head;
    while (at->nextGroup != nullptr && at->nextGroup->sampleTime < node->sampleTime) at = at->nextGroup;
    // With groups 0.001 and 0.01, a new 0.005 goes between them. A time smaller than the first
    // group's lands in second place, which does no harm because findGroup does not rely on the
    // order.
    node->nextGroup = at->nextGroup;
    at->nextGroup = node;
    return;
  }
  if (node->priority < group->priority) {
    // The node heads the group now; the group before it must point at the new head, or every
    // group after it would be lost.
    node->nextGroup = group->nextGroup;
    node->nextInGroup = group;
    // The old head is now an ordinary member, so it gives up its link to the next group.
    group->nextGroup = nullptr;
    if (previousGroup != nullptr) {
      previousGroup->nextGroup = node;
    } else {
      head = node;
    }
    return;
  }
  CallbackNode* at = group;
  while (at->nextInGroup != nullptr && at->nextInGroup->priority <= node->priority) at = at->nextInGroup;
  node->nextInGroup = at->nextInGroup;
  at->nextInGroup = node;
}

// The flag rises only after the node is in the list; a failed allocation returns 1 and leaves both
// as they were.
int registerGrouped(CallbackNode*& head, int& flag, void* userData, VornCallback callback, uint8_t priority,
                    double sampleTime, const char* failure) {
  CallbackNode* node = newNode(userData, callback, priority, sampleTime, failure);
  if (node == nullptr) return 1;
  insertGrouped(head, node);
  flag = 1;
  return 0;
}

int registerSimple(SimpleList& list, void* userData, VornCallback callback, const char* failure) {
  SimpleCallbackNode* node = allocateNode<SimpleCallbackNode>();
  if (node == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", failure);
    return 1;
  }
  node->userData = userData;
  node->callback = callback;
  // An empty list takes the node as its head; otherwise it is appended behind the tail, so
  // callbacks run in registration order.
  if (list.tail == nullptr) {
    list.head = node;
  } else {
    list.tail->next = node;
  }
  list.tail = node;
  return 0;
}

// Returns the head of the matching group, or null if there is none, in which case the loops of the
// callers do nothing.
const CallbackNode* findGroup(const CallbackNode* head, double sampleTime) {
  for (const CallbackNode* group = head; group != nullptr; group = group->nextGroup) {
    if (sameSampleTime(group->sampleTime, sampleTime)) return group;
  }
  return nullptr;
}

// Runs exactly one group: callbacks registered for 0.0 do not run in a call for 0.001, so the
// caller has to make a call for each rate.
void dispatchGrouped(const CallbackNode* head, double sampleTime) {
  for (const CallbackNode* node = findGroup(head, sampleTime); node != nullptr; node = node->nextInGroup) {
    node->callback(node->userData);
  }
}

void dispatchFlat(const CallbackNode* head, double sampleTime, const char* what) {
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Searching call back %s for sample time %f ...", what, sampleTime);
  for (const CallbackNode* node = head; node != nullptr; node = node->nextInGroup) {
    // A flat list mixes sample times, so the whole list is walked and the nodes of other rates are
    // skipped. Those that match still run in priority order.
    if (!sameSampleTime(node->sampleTime, sampleTime)) continue;
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "   Calling prio %d", node->priority);
    node->callback(node->userData);
  }
}

void dispatchSimple(const SimpleList& list) {
  for (const SimpleCallbackNode* node = list.head; node != nullptr; node = node->next) node->callback(node->userData);
}

// Rearms CB_VornExecuteFirstIO. It is registered for sample time 0.0, so it runs when
// CB_VornPreExecute is called with 0.0.
void CB_PreExecute_ResetFirstIO(void*) { FirstIOCompleted = 0; }

void freeGrouped(CallbackNode* head) {
  while (head != nullptr) {
    // Both links must be read before the delete. The next group is reachable only through this
    // head, which the inner loop frees first.
    CallbackNode* nextGroup = head->nextGroup;
    while (head != nullptr) {
      CallbackNode* next = head->nextInGroup;
      delete head;
      head = next;
    }
    head = nextGroup;
  }
}

void freeSimple(SimpleCallbackNode* node) {
  while (node != nullptr) {
    SimpleCallbackNode* next = node->next;
    delete node;
    node = next;
  }
}

}  // namespace

int Register_CB_Init(void* userData, VornCallback callback, uint8_t priority, double sampleTime) {
  CallbackNode* node = newNode(userData, callback, priority, sampleTime, "Register_CB_Init: ELEMENT INVALID IN THE FILE");
  if (node == nullptr) return 1;
  insertFlat(gLists.headAfterInit, node);
  return 0;
}

int Register_CB_Close(void* userData, VornCallback callback, uint8_t priority, double sampleTime) {
  CallbackNode* node = newNode(userData, callback, priority, sampleTime, "Register_CB_Close: ELEMENT INVALID IN THE FILE");
  if (node == nullptr) return 1;
  insertFlat(gLists.headClose, node);
  return 0;
}

int Register_CB_PreExecute(void* userData, VornCallback callback, uint8_t priority, double sampleTime) {
  return registerGrouped(gLists.headPreExecute, PreExecute, userData, callback, priority, sampleTime,
                         "Register_CB_ExecuteIO2: ELEMENT INVALID IN THE FILE");
}

int Register_CB_PreMultiRecv(void* userData, VornIntCallback callback, uint8_t priority, double sampleTime) {
  CallbackNode* node = newNode(userData, nullptr, priority, sampleTime,
                               "Register_CB_PreMultiRecv: ELEMENT INVALID IN THE FILE");
  if (node == nullptr) return 1;
  // newNode was given a null callback because this list's callbacks return an int; the real one is
  // stored here, before the node becomes reachable.
  node->intCallback = callback;
  insertGrouped(gLists.headPreMultiRecv, node);
  PreMultiRecv = 1;
  return 0;
}

int Register_CB_PostExecute(void* userData, VornCallback callback, uint8_t priority, double sampleTime) {
  return registerGrouped(gLists.headPostExecute, PostExecute, userData, callback, priority, sampleTime,
                         "Register_CB_ExecuteIO2: ELEMENT INVALID IN THE FILE");
}

int Register_CB_ExecuteIO2(void* userData, VornCallback callback, uint8_t priority, double sampleTime) {
  // Only the first registration is looked at, so the warning appears at most once and later
  // changes of the mode do not bring it up. The registration goes ahead either way.
  if (!gLists.executeIOWarned) {
    gLists.executeIOWarned = true;
    if (VornSyncOS != 1 && VornSimulationMode == 1) {
      VORN_WARNING(VORN_LEVEL_ALWAYS,
                   "Some(s) Synchronised I/O Icon(s) have been detected.\n%sThey will be disabled since non "
                   "synchronise mode was selected.",
                   "          ");
    }
  }
  return registerGrouped(gLists.headExecuteIO2, ExecuteIO, userData, callback, priority, sampleTime,
                         "Register_CB_ExecuteIO2: ELEMENT INVALID IN THE FILE");
}

int Register_CB_ExecuteIO(void* userData, VornCallback callback) {
  // Registers at priority 50 for sample time 0.0, so the callback runs when CB_VornExecuteIO is
  // called with 0.0.
  return Register_CB_ExecuteIO2(userData, callback, 50, 0.0);
}

int Register_CB_FirstIO(void* userData, VornCallback callback, uint8_t priority, double sampleTime) {
  if (registerGrouped(gLists.headFirstIO, FirstIO, userData, callback, priority, sampleTime,
                      "Register_CB_FirstIO: ELEMENT INVALID IN THE FILE") != 0) {
    return 1;
  }
  if (!gLists.firstIOResetAdded) {
    // Set before the attempt, so a failed reset node is not tried again. When it succeeds, the
    // registration also raises PreExecute, even if the model has no pre-execute callback of its
    // own.
    gLists.firstIOResetAdded = true;
    // Without its reset node the first-I/O callbacks run once only; the registration stands.
    registerGrouped(gLists.headPreExecute, PreExecute, nullptr, CB_PreExecute_ResetFirstIO, 50, 0.0,
                    "Register_CB_ExecuteIO2: ELEMENT INVALID IN THE FILE");
  }
  return 0;
}

int Register_CB_WaitForTimer(void* userData, VornCallback callback) {
  // Only one callback may wait for the timer. A second registration returns 2, as opposed to 1 for
  // lack of memory, and the first stays in force.
  if (gLists.headWait != nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Register_CB_WaitForTimer error: The model contains more than one synchronization source.");
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Possible causes are :");
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "The real-time synchronization mode must be set to 'Hardware Synchronized', because the model contains "
               "an Hardware Synchronization I/O block (Vnsync, VnCtrl),");
    VORN_ERROR(VORN_LEVEL_ALWAYS, "or The model contains two or more Hardware Synchronization I/O blocks set in 'Master' mode,");
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "or The Hardware Synchronization I/O blocks in the model rely on an VnConfigSync block for selecting the "
               "synchronization 'Master', and the VnConfigSync block is missing in the model.");
    return 2;
  }
  SimpleCallbackNode* node = allocateNode<SimpleCallbackNode>();
  if (node == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Register_CB_WaitForTimer: ELEMENT INVALID IN THE FILE");
    return 1;
  }
  node->userData = userData;
  node->callback = callback;
  gLists.headWait = node;
  // These flags rise only once the wait callback is in place.
  IOSync = 1;
  IORealTime = 1;
  return 0;
}

int Register_CB_Pause(void* userData, VornCallback callback) {
  return registerSimple(gLists.pause, userData, callback, "Register_CB_Pause: ELEMENT INVALID IN THE FILE");
}

int Register_CB_FromPause(void* userData, VornCallback callback) {
  return registerSimple(gLists.fromPause, userData, callback, "Register_CB_FromPause: ELEMENT INVALID IN THE FILE");
}

int Register_CB_DuringPause(void* userData, VornCallback callback) {
  return registerSimple(gLists.duringPause, userData, callback, "Register_CB_DuringPause: INSUFFICIENT MEMORY");
}

int Register_CB_SingleStep(void* userData, VornCallback callback) {
  return registerSimple(gLists.singleStep, userData, callback, "Register_CB_SingleStep: ELEMENT INVALID IN THE FILE");
}

int Register_CB_PreReset(void* userData, VornIntCallback callback) {
  if (registerSimple(gLists.preReset, userData, nullptr, "Register_CB_PreReset: ELEMENT INVALID IN THE FILE") != 0) {
    return 1;
  }
  // registerSimple has just appended the node, so the tail is the one that still needs its int
  // callback.
  gLists.preReset.tail->intCallback = callback;
  return 0;
}

int Register_CB_EndOfTrim(void* userData, VornCallback callback) {
  return registerSimple(gLists.endOfTrim, userData, callback, "Register_CB_EndOfTrim: ELEMENT INVALID IN THE FILE");
}

void CB_VornAfterInit(double sampleTime) { dispatchFlat(gLists.headAfterInit, sampleTime, "INIT"); }
void CB_VornClose(double sampleTime) { dispatchFlat(gLists.headClose, sampleTime, "CLOSE"); }
void CB_VornPreExecute(double sampleTime) { dispatchGrouped(gLists.headPreExecute, sampleTime); }
void CB_VornPostExecute(double sampleTime) { dispatchGrouped(gLists.headPostExecute, sampleTime); }
void CB_VornExecuteIO(double sampleTime) { dispatchGrouped(gLists.headExecuteIO2, sampleTime); }
void CB_VornFirstIO(double sampleTime) { dispatchGrouped(gLists.headFirstIO, sampleTime); }

// Every callback of the group runs, but only the last result is returned: results 1 and then 0
// give 0. Without a matching group the result is 0.
int CB_VornPreMultiRecv(double sampleTime) {
  int result = 0;
  for (const CallbackNode* node = findGroup(gLists.headPreMultiRecv, sampleTime); node != nullptr;
       node = node->nextInGroup) {
    result = node->intCallback(node->userData);
  }
  return result;
}

// Runs the first-I/O callbacks once until FirstIOCompleted is cleared again, for sample time 0.0,
// for the base rate and for each slower rate whose period begins at this step.
void CB_VornExecuteFirstIO() {
  if (FirstIOCompleted != 0) return;
  // Set before the callbacks run, so any further call returns at once, even one made from inside a
  // callback.
  FirstIOCompleted = 1;
  if (FirstIO == 0) return;
  CB_VornFirstIO(0.0);
  CB_VornFirstIO(BaseSampleTime);
  if (!(BaseSampleTime > 0.0)) return;  // rates are counted in base steps
  // Adding a half before the cast rounds to the nearest whole number, so a step count stored
  // slightly low is not cut down by one.
  const auto step = static_cast<long long>(*VornActualStep + 0.5);
  for (int i = 0; i < nbSampleTime; ++i) {
    const double rate = sampleTimeInterval[i];
    // The rounding matters here too: a rate of 0.003 over a base of 0.001 may come out just under
    // 3, and plain truncation would make it 2.
    const auto period = static_cast<long long>(rate / BaseSampleTime + 0.5);
    // A period of 3 matches at steps 1, 4 and 7. The base rate has period 1, whose remainder is
    // always 0, so it is not run a second time here. A rate of 0 gives period 0 and must be
    // excluded before the modulo.
    if (period > 0 && step % period == 1) CB_VornFirstIO(rate);
  }
}

void CB_VornWaitForTimer() {
  for (const SimpleCallbackNode* node = gLists.headWait; node != nullptr; node = node->next) {
    node->callback(node->userData);
  }
}

void CB_VornPause() { dispatchSimple(gLists.pause); }
void CB_VornFromPause() { dispatchSimple(gLists.fromPause); }
void CB_VornDuringPause() { dispatchSimple(gLists.duringPause); }
void CB_VornSingleStep() { dispatchSimple(gLists.singleStep); }
void CB_VornEndOfTrim() { dispatchSimple(gLists.endOfTrim); }

// As with CB_VornPreMultiRecv, the result of the last callback wins, and an empty list gives 0.
int CB_VornPreReset() {
  int result = 0;
  for (const SimpleCallbackNode* node = gLists.preReset.head; node != nullptr; node = node->next) {
    result = node->intCallback(node->userData);
  }
  return result;
}

void VornCallbacks_Reset() {
  // Flat lists have no groups, so a walk along nextInGroup reaches every node.
  for (CallbackNode** head : {&gLists.headAfterInit, &gLists.headClose}) {
    for (CallbackNode* node = *head; node != nullptr;) {
      CallbackNode* next = node->nextInGroup;
      delete node;
      node = next;
    }
  }
  for (CallbackNode* head : {gLists.headPreExecute, gLists.headPreMultiRecv, gLists.headPostExecute,
                             gLists.headExecuteIO2, gLists.headFirstIO}) {
    freeGrouped(head);
  }
  freeSimple(gLists.headWait);
  for (SimpleList* list : {&gLists.pause, &gLists.fromPause, &gLists.duringPause, &gLists.singleStep,
                           &gLists.preReset, &gLists.endOfTrim}) {
    freeSimple(list->head);
  }
  // Clears the heads and tails only after all nodes are freed, so no list points at released
  // memory. It also resets the two once-only markers and the test failure counters.
  gLists = {};
  // The flags must drop together with the lists, or they would announce callbacks that no longer
  // exist.
  PreExecute = PreMultiRecv = PostExecute = ExecuteIO = FirstIO = 0;
  IOSync = IORealTime = FirstIOCompleted = 0;
}

// Takes effect from the next allocation: after a count of 2 and an after of 1, one registration
// succeeds and the next two fail. VornCallbacks_Reset cancels what is left.
void VornCallbacks_FailAllocations(int count, int after) {
  gLists.failAllocations = count;
  gLists.allocationsBeforeFailure = after;
}
