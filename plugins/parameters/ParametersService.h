// The parameter service "Parameters/ParametersService", a stand-in for the platform's plug-in of
// that name: the model loader registers each real-time parameter (a name, the address of the
// model's value and its native type) through "createParameter<type>"; "setValue" from any
// thread converts a text into a pending value; the update delegate, called on the model thread
// once per step, writes the pending values into the model's memory, oldest first.
//
// Fields (reflected): "UpdateCallback" the delegate's address, "updateCount" the update calls,
// "lastUpdateTime" the last step-end time in microseconds, "parameters" the names of the
// parameters made, in name order. All four are read-only; the address is confidential: read in
// this process only, never served to another one.
#pragma once

#include <mutex>

#include "framework/pointers/ObjectPtr.h"
#include "framework/system/ListMap.h"
#include "infrastructure/parameters/RealTimeParameters.h"
#include "infrastructure/services/Service.h"
#include "plugins/parameters/PendingValues.h"

class ParametersService : public Service {
 public:
  // Values that may wait between two steps; a setValue that finds them all waiting is refused.
  static constexpr U32 kPendingCapacity = 1024;

  ParametersService();
  ParametersService(const ParametersService&) = delete;
  ParametersService& operator=(const ParametersService&) = delete;
  const Descriptor* getDescriptor() const override;

  // A parameter of that name over the value at address (type T); -1 for a name already taken
  // or a null address. Nothing is returned through result.
  template <class T>
  Status createParameter(const String& name, T* address, ObjectPtr* result);
  // The text converted through the parameter's type and queued for the next step; -1, nothing
  // queued, for an unknown name, a text the type cannot read, or a full queue.
  Status setValue(const String& name, const String& value);
  // The update delegate's work: the pending values written, the call counted, the time kept.
  Status update(const U64& time);

  U64 getUpdateCount() const;
  U64 getLastUpdateTime() const;

  // "ParametersService" (superclass "Service").
  static const Descriptor* getClassDescriptor();

  // ---- reflected fields ----
  U64 UpdateCallback;
  U64 updateCount;
  U64 lastUpdateTime;
  List<String> parameters;  // read through its getter only

 private:
  // Reads the whole text (blanks around it aside) as a value of the parameter's type into bytes;
  // -1 for anything else, an out-of-range number included.
  typedef Status (*Convert)(const String& text, void* bytes);

  struct Parameter {
    void* address;
    Convert convert;
    U32 size;
  };

  Status addParameter(const String& name, void* address, Convert convert, U32 size);
  Status getUpdateCount(U64& value);
  Status getLastUpdateTime(U64& value);
  Status getParameterNames(List<String>& names);
  Status refuseWrite(const U64& value);
  Status refuseNames(const List<String>& names);

  RealTimeUpdateCallback mUpdateCallback;
  PendingValues mPending;
  std::mutex mParametersLock;  // creation and setValue; never taken by the model thread
  ListMap<String, Parameter> mParameters;
};
