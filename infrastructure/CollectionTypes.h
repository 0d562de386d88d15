// The link, list, sorted-set and map types of the infrastructure's reflected fields, and the
// element types whose buffers relocate item by item, one list each. The lists make the explicit
// instances (compiled once, in CollectionTypes.cpp), the extern lines below and the tests'
// tables; a new type goes here only.
//
//   VORN_INFRASTRUCTURE_LINKS(EACH)     EACH(T, "Link<...>", where): the links to T; `where` says
//                                       which library compiles LinkDescriptor<T> (Framework for
//                                       the framework's own Object and Descriptor)
//   VORN_INFRASTRUCTURE_LISTS(EACH)     EACH(T, "List<...>"): the List<T> fields
//   VORN_INFRASTRUCTURE_SETS(EACH)      EACH(T, "ListSet<...>"): the ListSet<T, LessThan<T>> fields
//   VORN_INFRASTRUCTURE_MAPS(EACH)      EACH(K, V, "ListMap<...>", "Pair<...>"): the
//                                       ListMap<K, V, LessThan<K>> fields and their entries
//   VORN_INFRASTRUCTURE_ELEMENTS(EACH)  EACH(T...): element types of those containers and of the
//                                       infrastructure's other lists (T may hold commas)
//
// Every link type has its DescriptorHelper<Link<T>> and valueToString(Link<T>) (one template
// each): field registration reaches every field type through DescriptorHelper.
#pragma once

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/collections/ListSetDescriptor.h"
#include "framework/system/Pair.h"
#include "platform/base/Path.h"

class AcquisitionSourceCreatorBase;
class Analysis;
class Categories;
class Category;
class Control;
class Measurement;
class MeasurementControl;
class NodeSession;
class Order;
class Parameter;
class ParameterDefinition;
class Parameters;
class Parametrizable;
class Plugin;
class Preset;
class Presets;
class Result;
class Run;
class Service;
class ServiceInfo;
class Services;
class SignalBlock;
class Simulation;
class Variable;
class Variables;
struct MultiplePosixEventsInfo;
namespace V1 {
class Parameter;
}
namespace Vorn {
class AcquisitionSink;
class AcquisitionSource;
class MainExecution;
class ProcessingItem;
template <class T>
struct AcquisitionSample;
}  // namespace Vorn

#define VORN_INFRASTRUCTURE_LINKS(EACH)                                             \
  EACH(NodeSession, "Link<NodeSession>", Infrastructure)                            \
  EACH(SignalBlock, "Link<SignalBlock>", Infrastructure)                            \
  EACH(Services, "Link<Services>", Infrastructure)                                  \
  EACH(Service, "Link<Service>", Infrastructure)                                    \
  EACH(Plugin, "Link<Plugin>", Infrastructure)                                      \
  EACH(Vorn::MainExecution, "Link<Vorn::MainExecution>", Infrastructure)            \
  EACH(Result, "Link<Result>", Infrastructure)                                      \
  EACH(Presets, "Link<Presets>", Infrastructure)                                    \
  EACH(Parameters, "Link<Parameters>", Infrastructure)                              \
  EACH(Parameter, "Link<Parameter>", Infrastructure)                                \
  EACH(Measurement, "Link<Measurement>", Infrastructure)                            \
  EACH(Variables, "Link<Variables>", Infrastructure)                                \
  EACH(Simulation, "Link<Simulation>", Infrastructure)                              \
  EACH(Run, "Link<Run>", Infrastructure)                                            \
  EACH(Analysis, "Link<Analysis>", Infrastructure)                                  \
  EACH(Preset, "Link<Preset>", Infrastructure)                                      \
  EACH(Variable, "Link<Variable>", Infrastructure)                                  \
  EACH(Vorn::ProcessingItem, "Link<Vorn::ProcessingItem>", Infrastructure)          \
  EACH(Control, "Link<Control>", Infrastructure)                                    \
  EACH(Object, "Link<Object>", Framework)                                           \
  EACH(Order, "Link<Order>", Infrastructure)                                        \
  EACH(Category, "Link<Category>", Infrastructure)                                  \
  EACH(Parametrizable, "Link<Parametrizable>", Infrastructure)                      \
  EACH(Categories, "Link<Categories>", Infrastructure)                              \
  EACH(MeasurementControl, "Link<MeasurementControl>", Infrastructure)              \
  EACH(Vorn::AcquisitionSource, "Link<Vorn::AcquisitionSource>", Infrastructure)    \
  EACH(Vorn::AcquisitionSink, "Link<Vorn::AcquisitionSink>", Infrastructure)        \
  EACH(ParameterDefinition, "Link<ParameterDefinition>", Infrastructure)            \
  EACH(Descriptor, "Link<Descriptor>", Framework)

#define VORN_INFRASTRUCTURE_LISTS(EACH)                                  \
  EACH(Link<SignalBlock>, "List<Link<SignalBlock>>")                     \
  EACH(Link<Measurement>, "List<Link<Measurement>>")                     \
  EACH(Link<Run>, "List<Link<Run>>")                                     \
  EACH(Link<Parameter>, "List<Link<Parameter>>")                         \
  EACH(Link<Variable>, "List<Link<Variable>>")                           \
  EACH(Link<Vorn::ProcessingItem>, "List<Link<Vorn::ProcessingItem>>")   \
  EACH(Link<Control>, "List<Link<Control>>")                             \
  EACH(Link<Category>, "List<Link<Category>>")                           \
  EACH(Link<MeasurementControl>, "List<Link<MeasurementControl>>")       \
  EACH(Link<Preset>, "List<Link<Preset>>")                               \
  EACH(I32, "List<I32>")

#define VORN_INFRASTRUCTURE_SETS(EACH)                       \
  EACH(Link<NodeSession>, "ListSet<Link<NodeSession>>")      \
  EACH(Link<Plugin>, "ListSet<Link<Plugin>>")                \
  EACH(ServiceInfo, "ListSet<ServiceInfo>")                  \
  EACH(Path, "ListSet<Path>")                                \
  EACH(String, "ListSet<String>")

#define VORN_INFRASTRUCTURE_MAPS(EACH)                                                                   \
  EACH(Link<Control>, Link<Object>, "ListMap<Link<Control>,Link<Object>>", "Pair<Link<Control>,Link<Object>>") \
  EACH(String, Link<Vorn::AcquisitionSource>, "ListMap<String,Link<Vorn::AcquisitionSource>>",                \
       "Pair<String,Link<Vorn::AcquisitionSource>>")

#define VORN_INFRASTRUCTURE_ELEMENTS(EACH)                            \
  EACH(const Object*)                                                 \
  EACH(const Descriptor*)                                             \
  EACH(const V1::Parameter*)                                          \
  EACH(const Parametrizable*)                                         \
  EACH(MultiplePosixEventsInfo)                                       \
  EACH(Pair<const Descriptor*, AcquisitionSourceCreatorBase*>)        \
  EACH(Vorn::AcquisitionSample<double>)                               \
  EACH(Link<Plugin>)                                                  \
  EACH(Link<NodeSession>)                                             \
  EACH(Link<SignalBlock>)                                             \
  EACH(Link<Parameter>)                                               \
  EACH(Link<Variable>)                                                \
  EACH(Link<Vorn::ProcessingItem>)                                    \
  EACH(Link<Control>)                                                 \
  EACH(Link<Category>)                                                \
  EACH(Link<Measurement>)                                             \
  EACH(Link<MeasurementControl>)                                      \
  EACH(Link<Preset>)                                                  \
  EACH(Link<Run>)                                                     \
  EACH(Pair<Link<Control>, Link<Object>>)                             \
  EACH(Pair<Link<Object>, Link<Control>>)                             \
  EACH(Pair<String, Link<Vorn::AcquisitionSource>>)                   \
  EACH(Pair<String, Link<Object>>)                                    \
  EACH(Path)                                                          \
  EACH(ServiceInfo)

// ---- the instances compiled once (CollectionTypes.cpp) ----

#define VORN_LINK_EXTERN_Infrastructure(T) extern template class LinkDescriptor<T>;
#define VORN_LINK_EXTERN_Framework(T)
#define VORN_LINK_EXTERN(T, name, where) VORN_LINK_EXTERN_##where(T)
VORN_INFRASTRUCTURE_LINKS(VORN_LINK_EXTERN)
#undef VORN_LINK_EXTERN

#define VORN_LIST_EXTERN(T, name) extern template class ListDescriptor<T>;
VORN_INFRASTRUCTURE_LISTS(VORN_LIST_EXTERN)
#undef VORN_LIST_EXTERN

#define VORN_SET_EXTERN(T, name) extern template class ListSetDescriptor<T>;
VORN_INFRASTRUCTURE_SETS(VORN_SET_EXTERN)
#undef VORN_SET_EXTERN

#define VORN_MAP_EXTERN(K, V, name, pairName)    \
  extern template class ListMapDescriptor<K, V>; \
  extern template class PairDescriptor<K, V>;
VORN_INFRASTRUCTURE_MAPS(VORN_MAP_EXTERN)
#undef VORN_MAP_EXTERN
