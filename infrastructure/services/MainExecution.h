// Vorn::MainExecution: a service that a launcher runs as the process's main work: the launcher
// calls update() every 100 ms while "running" is true, then uninitialize(). "running" is
// written from other threads (a remote "set", stop() from the service itself) while the
// launcher reads it, so every access of the flag is atomic.
#pragma once

#include <atomic>

#include "infrastructure/services/Service.h"

namespace Vorn {

class MainExecution : public Service {
 public:
  MainExecution() : running(true) {}

  // ---- virtual operations, in slot order after Service's ----

  const Descriptor* getDescriptor() const override;
  ~MainExecution() override = default;
  // One round of the main work; 0 here. -1 ends the launcher's run.
  virtual Status update();
  // Called once when the launcher stops running the service; nothing here.
  virtual void uninitialize();

  bool getRunning() const { return std::atomic_ref<bool>(const_cast<bool&>(running)).load(std::memory_order_acquire); }
  // The setter of the reflected field "running"; always 0.
  Status setRunning(const bool& value);
  void stop() { (void)setRunning(false); }

  // "Vorn::MainExecution" (superclass "Service"): "running", written through setRunning.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  bool running;
};

}  // namespace Vorn
