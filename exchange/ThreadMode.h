// ThreadMode: how a thread of the sync exchange core runs: its mode (UHP, spinning on a
// processor of its own in the high-performance mode; NON_UHP, an ordinary thread that blocks on
// events) and, for UHP, the processor it runs on. Reflected as "ThreadMode" ("mMode", "mCpu").
#pragma once

#include "framework/reflection/ThreadModes.h"

class ThreadMode {
 public:
  ThreadMode() : mMode(ThreadModes::UNKNOWN), mCpu(0) {}
  ThreadMode(ThreadModes::Type mode) : mMode(mode), mCpu(0) {}
  ThreadMode(ThreadModes::Type mode, Integer cpu) : mMode(mode), mCpu(static_cast<Natural>(cpu)) {}

  ThreadModes get() const { return mMode; }
  Natural getSelectedCpu() const { return mCpu; }

  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const bool registrator;

  ThreadModes mMode;
  Natural mCpu;
};
