// Vorn::Protocol: the service through which a device block reaches a protocol stack that a
// plug-in supplies. The block and the stack meet in the service's reflected fields, which the
// block binds by path once and reads and writes directly at every step; start() hands the
// configuration written into those fields to the stack. It fails here, so a protocol that leaves
// it out reports the start as failed rather than pretending it worked.
#pragma once

#include "infrastructure/services/Service.h"

namespace Vorn {

class Protocol : public Service {
 public:
  Protocol() = default;

  // ---- virtual operations, in slot order after Service's ----

  virtual Status start();

  const Descriptor* getDescriptor() const override;
  ~Protocol() override = default;

  // "Vorn::Protocol" (superclass "Service"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

}  // namespace Vorn
