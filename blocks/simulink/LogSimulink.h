// LogSimulink: forwards the framework's log to a block's Simulink object. registerHandle makes a
// delegate that prints every line through the block and registers it with the log under a name,
// for every source and level. Errors are only printed: a logged error never sets the block's
// error status. On the target printMessage discards its text, so the lines show only on a side
// whose Simulink object prints.
//
// Every delegate ever made stays in the process's list "LogSimulinkDelegates", which owns them:
// the log may call one until the process ends. A name registered again is bound to the newest
// delegate only, so no line is printed twice; the earlier delegate stays in the list, idle.
// The Simulink object must outlive the lines routed to it.
#pragma once

#include "framework/system/Global.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

class Simulink;

class LogSimulink {
 public:
  class LogSimulinkDelegate {
   public:
    LogSimulinkDelegate(const String& name, Simulink* sim);
    LogSimulinkDelegate(const LogSimulinkDelegate&) = delete;
    LogSimulinkDelegate& operator=(const LogSimulinkDelegate&) = delete;

    // The three calls the log makes for each line (the second argument, the time, is not used);
    // each answers 0.
    // The text with every "\r\n" made "\n", printed at any level of 1, 2, 4 or 8.
    Status write(int level, unsigned int seconds, const String& text);
    // Level 8: "Error: ", else level 4: "Warning: ", else nothing.
    Status date(int level, unsigned int seconds);
    Status flush();

    String name;   // the name it is registered under
    Simulink* sim; // the block it prints through
  };

  typedef List<LogSimulinkDelegate*> Delegates;

  // -1 for an empty name or a null block, or when a log file holds the name; nothing is added
  // then. Otherwise a new delegate joins the list and is registered and enabled under name; 0.
  static Status registerHandle(const String& name, Simulink* sim);
};

// The list of every delegate made, under the name "LogSimulinkDelegates" (the framework's
// registration unit holds it).
extern Global<LogSimulink::Delegates> LogSimulinkDelegates;
