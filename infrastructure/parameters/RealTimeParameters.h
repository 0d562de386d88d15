// The framework side of the real-time parameter bridge: the update delegate that the parameter
// service publishes, and the per-type creators through which the model loader turns a model
// parameter (a named address of a native value) into a call of the service's typed creation
// method "createParameter<type>" (String name, T* address, ObjectPtr* result).
//
// The creator map is filled once, by the first getParameterService that finds the service, on
// the thread that initialises the model, and only read afterwards: it has no lock.
#pragma once

#include "framework/objects/Object.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "infrastructure/parameters/DataPointInstance.h"
#include "infrastructure/parameters/ParametersBridge.h"
#include "platform/base/Delegate.h"

class Service;

// Called on the model thread once per step with the step-end time in microseconds. The service
// owns it and publishes its address in the field "UpdateCallback" (a U64: an address is 64 bits
// wide here).
typedef Delegate<Status(const U64&)> RealTimeUpdateCallback;

class ParameterCreatorBase {
 public:
  virtual ~ParameterCreatorBase() = default;
  // The creation method's status: -1 when the service has no such method or it fails.
  virtual Status create(const DataPointInstance& dataPoint) = 0;
};

template <class T>
class ParameterCreator : public ParameterCreatorBase {
 public:
  explicit ParameterCreator(Service* service);
  Status create(const DataPointInstance& dataPoint) override;

  String fcnName;     // "createParameter" and the class name of T's native descriptor
  Service* mPService;  // not owned
};

typedef ListMap<const Descriptor*, ParameterCreatorBase*, LessThan<const Descriptor*>> ParametersCreators;

// The eleven creators once the service was found, keyed by native descriptor (address order).
// The creators live until the process ends.
extern ParametersCreators gParametersCreators;

// Creates a real-time parameter of the data point's native type over its address through the
// service: the creation method's status; -1 without creator for the type (a vector, a string,
// any non-native type, or any type before the service was found).
Status createRealTimeParameter(const DataPointInstance& dataPoint);

// The typed calls of the creators, compiled once with them.
#define VORN_PARAMETER_CALL(T) \
  extern template Status Object::call<String, T*, ObjectPtr*>(const String&, const String&, T* const&, ObjectPtr* const&) const;
VORN_PARAMETER_CALL(F64)
VORN_PARAMETER_CALL(F32)
VORN_PARAMETER_CALL(S64)
VORN_PARAMETER_CALL(I32)
VORN_PARAMETER_CALL(I16)
VORN_PARAMETER_CALL(I8)
VORN_PARAMETER_CALL(U64)
VORN_PARAMETER_CALL(U32)
VORN_PARAMETER_CALL(U16)
VORN_PARAMETER_CALL(U8)
VORN_PARAMETER_CALL(Boolean)
#undef VORN_PARAMETER_CALL
