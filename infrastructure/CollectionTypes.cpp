// The descriptors of the infrastructure's link, list and set types and the relocation of the
// element types, compiled once from the lists of CollectionTypes.h.
#include "infrastructure/CollectionTypes.h"

#include "infrastructure/NodeSessions.h"
#include "infrastructure/SignalBlocks.h"
#include "infrastructure/acquisition/AcquisitionSample.h"
#include "infrastructure/acquisition/AcquisitionSink.h"
#include "infrastructure/acquisition/AcquisitionSource.h"
#include "infrastructure/acquisition/AcquisitionSourceCreators.h"
#include "infrastructure/controls/Categories.h"
#include "infrastructure/controls/Control.h"
#include "infrastructure/controls/Measurements.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/obsolete/Parameter_V1.h"
#include "infrastructure/parameter_model/Order.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "infrastructure/parameter_model/ParameterDefinition.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/parameter_model/Variable.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "infrastructure/services/MainExecution.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Service.h"
#include "infrastructure/services/ServiceInfo.h"
#include "infrastructure/services/Services.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"
#include "infrastructure/simulation/Run.h"
#include "infrastructure/simulation/Simulation.h"
#include "platform/base/Buffer.h"
#include "platform/base/Event.h"

#define VORN_LINK_INSTANCE_Infrastructure(T) template class LinkDescriptor<T>;
#define VORN_LINK_INSTANCE_Framework(T)
#define VORN_LINK_INSTANCE(T, name, where)   \
  VORN_LINK_INSTANCE_##where(T)              \
  template struct DescriptorHelper<Link<T>>; \
  template Integer valueToString<T>(const Link<T>&, String&);
VORN_INFRASTRUCTURE_LINKS(VORN_LINK_INSTANCE)
#undef VORN_LINK_INSTANCE

#define VORN_LIST_INSTANCE(T, name) template class ListDescriptor<T>;
VORN_INFRASTRUCTURE_LISTS(VORN_LIST_INSTANCE)
#undef VORN_LIST_INSTANCE

#define VORN_SET_INSTANCE(T, name) template class ListSetDescriptor<T>;
VORN_INFRASTRUCTURE_SETS(VORN_SET_INSTANCE)
#undef VORN_SET_INSTANCE

#define VORN_MAP_INSTANCE(K, V, name, pairName) \
  template class ListMapDescriptor<K, V>;       \
  template class PairDescriptor<K, V>;
VORN_INFRASTRUCTURE_MAPS(VORN_MAP_INSTANCE)
#undef VORN_MAP_INSTANCE

// Every element type relocates item by item through its buffer code (none is a native one).
#define VORN_ELEMENT_INSTANCE(...)                                                                   \
  static_assert(std::is_same_v<Buffer<__VA_ARGS__>::CodeType, Buffer<__VA_ARGS__>::CodeGeneric>);   \
  template class Buffer<__VA_ARGS__>::CodeGeneric;                                                   \
  template void destructRange<__VA_ARGS__, __VA_ARGS__*>(__VA_ARGS__*, __VA_ARGS__*);
VORN_INFRASTRUCTURE_ELEMENTS(VORN_ELEMENT_INSTANCE)
#undef VORN_ELEMENT_INSTANCE
