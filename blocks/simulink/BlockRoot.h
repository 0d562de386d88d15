// BlockRoot: where blocks take their handle on the process root.
//
// The root must outlive every block that keeps its address. When a root is published (in the
// executable the exchange core holds it from its initialisation to its uninitialisation), a
// block merely shares it. When a block comes first (a model whose blocks register before the
// run time starts, a test harness, a host without the run time), the first acquire() makes the
// root and its owning handle stays here: blocks never own the root, so none can shut it down
// under the others. The owning handle is released only by release(), after the last block's
// terminate and the exchange core's uninitialisation, never by a static destructor (a root shut
// down at exit would outlive the tables it stands on).
//
// Threads: acquire() and release() run on the model's set-up thread.
#pragma once

#include "framework/system/SharedPtr.h"
#include "infrastructure/GlobalRoot.h"
#include "platform/base/String.h"

class Simulink;

class BlockRoot {
 public:
  // What a block reports when it finds no root.
  static const char kNoRootText[];

  // A handle that shares the process root (never the owning one), making the root first when
  // none is published. A root that cannot start ends the process with -1.
  static Vorn::SharedPtr<BaseGlobalRoot> acquire();
  // The root for a block's size set-up, through acquire(); null once kNoRootText is the block's
  // error status when there is none. With handle, the caller keeps the acquired handle (for what
  // the root must keep loaded until the set-up ends); with text, the report is made from the
  // block's own copy of the text (for a block whose errors all point into its own text).
  static Root* rootForBlock(Simulink* simulink, Vorn::SharedPtr<BaseGlobalRoot>* handle = nullptr,
                            String* text = nullptr);
  // Releases the owning handle kept here: the root shuts down unless another owner still holds
  // it. True when there was one to release.
  static bool release();
  // True while the owning handle of a root made here is kept.
  static bool ownsRoot();
};
