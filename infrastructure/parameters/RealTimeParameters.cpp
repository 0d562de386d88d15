// The real-time parameter bridge: finds the parameter service through the process root, reads
// its update delegate's address, calls that delegate once per step, and creates the service's
// real-time parameters through one creator per native type.
#include "infrastructure/parameters/RealTimeParameters.h"

#include <new>

#include "framework/reflection/System.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/Root.h"
#include "platform/base/Memory.h"

namespace {

constexpr char kServicePath[] = "Parameters/ParametersService";
constexpr char kCreatorTag[] = "ParametersCreator";
constexpr char kSource[] = "Common/Infrastructure/Parameters/RealTimeParameters";

Service* findService() {
  (void)System::initialize();
  Root* const root = GlobalRoot::get();  // logs when there is none
  return root != nullptr ? root->getServiceInstance(String(kServicePath)) : nullptr;
}

template <class T>
void addCreator(Service* service) {
  const Descriptor* const key = DescriptorHelper<T>::getDescriptor();
  if (gParametersCreators.findIndexOf(key) >= 0) return;
  void* const memory = createNew(sizeof(ParameterCreator<T>), 1, kCreatorTag, kSource, __LINE__);
  if (memory == nullptr) return;  // logged by the allocator; that type gets no parameters
  gParametersCreators.insertItem(key, new (memory) ParameterCreator<T>(service));
}

void registerCreators(Service* service) {
  addCreator<F64>(service);
  addCreator<F32>(service);
  addCreator<S64>(service);
  addCreator<I32>(service);
  addCreator<I16>(service);
  addCreator<I8>(service);
  addCreator<U64>(service);
  addCreator<U32>(service);
  addCreator<U16>(service);
  addCreator<U8>(service);
  addCreator<Boolean>(service);
}

}  // namespace

ParametersCreators gParametersCreators;

namespace {
// The creators serve until the process ends; they go just before the map's storage does, so
// that nothing the bridge made is left behind at exit.
struct CreatorsRelease {
  ~CreatorsRelease() {
    for (int i = 0; i < gParametersCreators.getCount(); ++i) delete gParametersCreators.getValueAt(i);
  }
} gCreatorsRelease;
}  // namespace

template <class T>
ParameterCreator<T>::ParameterCreator(Service* service)
    : fcnName(String::format("createParameter%0", DescriptorHelper<T>::getDescriptor()->getClassName())),
      mPService(service) {}

template <class T>
Status ParameterCreator<T>::create(const DataPointInstance& dataPoint) {
  ObjectPtr nullPtr;  // what the service makes; the bridge keeps no reference to it
  T* const address = static_cast<T*>(dataPoint.instance.getData());
  ObjectPtr* const result = &nullPtr;
  return mPService->call(fcnName, dataPoint.name, address, result);
}

#define VORN_PARAMETER_TYPE(T)                                                                      \
  template class ParameterCreator<T>;                                                               \
  template Status Object::call<String, T*, ObjectPtr*>(const String&, const String&, T* const&, \
                                                       ObjectPtr* const&) const;
VORN_PARAMETER_TYPE(F64)
VORN_PARAMETER_TYPE(F32)
VORN_PARAMETER_TYPE(S64)
VORN_PARAMETER_TYPE(I32)
VORN_PARAMETER_TYPE(I16)
VORN_PARAMETER_TYPE(I8)
VORN_PARAMETER_TYPE(U64)
VORN_PARAMETER_TYPE(U32)
VORN_PARAMETER_TYPE(U16)
VORN_PARAMETER_TYPE(U8)
VORN_PARAMETER_TYPE(Boolean)
#undef VORN_PARAMETER_TYPE

Status createRealTimeParameter(const DataPointInstance& dataPoint) {
  const Integer index = gParametersCreators.findIndexOf(dataPoint.instance.getType());
  if (index < 0) return STATUS_FAILURE;
  return gParametersCreators.getValueAt(index)->create(dataPoint);
}

extern "C" {

void* getParameterService(void) {
  Service* const service = findService();
  if (service != nullptr && gParametersCreators.getCount() == 0) registerCreators(service);
  return service;
}

void* getParameterUpdateCallback(void) {
  Service* const service = findService();
  if (service == nullptr) return nullptr;
  U64 address = 0;
  const ObjectPtr pointer(service);
  if ((*pointer).get(String("UpdateCallback"), address) != STATUS_SUCCESS) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

int updateRealTimeParameters(void* callback, const unsigned long long* time) {
  if (callback == nullptr || time == nullptr) return -1;
  const RealTimeUpdateCallback& update = *static_cast<const RealTimeUpdateCallback*>(callback);
  (void)update(*time);  // the service's business; the step goes on
  return 0;
}

}  // extern "C"
