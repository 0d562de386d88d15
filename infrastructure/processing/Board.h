// Vorn::Board: the base of I/O board drivers. Every operation fails here, so a driver that
// leaves one out reports that operation as failed rather than pretending it worked.
#pragma once

#include "framework/objects/Object.h"

namespace Vorn {

class Board : public Object {
 public:
  Board() = default;

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~Board() override = default;
  virtual Status initialize();
  virtual void uninitialize();
  virtual Status selfTest();
  virtual Status read();
  virtual Status write();
  virtual Status update();

  // "Vorn::Board" (superclass "Object"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

}  // namespace Vorn
