// Vorn::Driver: the service through which device blocks reach an I/O driver that a plug-in
// supplies. The block calls openBoard once per block during its set-up, then open, read and write
// at the rates its own rules give, and close at the end; the plug-in's class decides what each
// does. Every operation fails here (null for openBoard), so a driver that leaves one out reports
// that operation as failed rather than pretending it worked.
#pragma once

#include "infrastructure/processing/Board.h"
#include "infrastructure/services/Service.h"
#include "platform/base/List.h"

namespace Vorn {

class Driver : public Service {
 public:
  typedef List<Link<Board>> Boards;

  Driver() = default;

  // ---- virtual operations, in slot order after Service's ----

  virtual Status open();
  // The board that the record (a layout of the driver's own) selects; null here.
  virtual Board* openBoard(void* record);
  virtual Status read();
  virtual Status write();
  virtual Status update();
  virtual Status close();
  // The boards the driver has opened; null here.
  virtual const Boards* getBoards() const;
  virtual Boards* getBoards();

  const Descriptor* getDescriptor() const override;
  ~Driver() override = default;

  // "Vorn::Driver" (superclass "Service"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

}  // namespace Vorn
