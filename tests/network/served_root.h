// The root of objects that the tests over the root's own commands serve.
#pragma once

#include "framework/commands/RootObjects.h"

namespace VornTest {

// A root that deletes what it holds when it goes, as the process roots do at their shutdown.
class ServedRoot : public RootObjects {
 public:
  explicit ServedRoot(const String& name) : RootObjects(name) {}
  ~ServedRoot() override { deleteAllObjects(); }
};

}  // namespace VornTest
