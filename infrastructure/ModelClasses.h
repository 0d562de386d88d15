// The simulation-model, parameter, processing, user-interface, category, measurement, preset and
// solver classes in one list: each with the name its descriptor registers under, the registered
// name of its superclass and how a new instance is made. Every one of them is copied by its
// descriptor from an instance of its own class or of a class derived from it, member by member
// (links re-linked with their owners kept, lists of links rebuilt owner-less, sets and maps
// refilled); locks, events and analysers stay the destination's own.
//
// Zeroed: the class declares no constructor of its own, so value-initialisation fills it with
// zero bytes before its base and members are built. Constructed: its own constructor runs.
//
//   #define EACH(Type, name, superclass, made) ...
//   VORN_MODEL_CLASSES(EACH)
//
// ModelClasses.cpp checks at compile time that each class is made and copied as listed.
#pragma once

#define VORN_MODEL_CLASSES(EACH)                                                                 \
  EACH(Order, "Order", "Object", Constructed)                                                    \
  EACH(Run, "Run", "Order", Constructed)                                                         \
  EACH(Runs, "Runs", "Run", Constructed)                                                         \
  EACH(Result, "Result", "Object", Constructed)                                                  \
  EACH(Analysis, "Analysis", "Object", Constructed)                                              \
  EACH(Parameter, "Parameter", "Object", Constructed)                                            \
  EACH(ParameterGroup, "ParameterGroup", "Parameter", Constructed)                               \
  EACH(Parameters, "Parameters", "Object", Constructed)                                          \
  EACH(Variable, "Variable", "Object", Constructed)                                              \
  EACH(Variables, "Variables", "Object", Constructed)                                            \
  EACH(Vorn::ProcessingItem, "Vorn::ProcessingItem", "Object", Constructed)                      \
  EACH(Vorn::SynchronousProcessingItem, "Vorn::SynchronousProcessingItem", "Vorn::ProcessingItem", \
       Constructed)                                                                              \
  EACH(Vorn::QueueProcessor, "Vorn::QueueProcessor", "Service", Constructed)                     \
  EACH(Vorn::Board, "Vorn::Board", "Object", Constructed)                                        \
  EACH(Vorn::MainExecution, "Vorn::MainExecution", "Service", Constructed)                       \
  EACH(UserInterface, "UserInterface", "Service", Zeroed)                                        \
  EACH(Control, "Control", "Object", Constructed)                                                \
  EACH(CompositeControl, "CompositeControl", "Control", Constructed)                             \
  EACH(ListControl, "ListControl", "Control", Zeroed)                                            \
  EACH(TextControl, "TextControl", "Control", Zeroed)                                            \
  EACH(HiddenTextControl, "HiddenTextControl", "Control", Zeroed)                                \
  EACH(LabelControl, "LabelControl", "Control", Constructed)                                     \
  EACH(CommandControl, "CommandControl", "Control", Constructed)                                 \
  EACH(ObjectValueControl, "ObjectValueControl", "Control", Constructed)                         \
  EACH(ArrayControl, "ArrayControl", "Control", Zeroed)                                          \
  EACH(CheckControl, "CheckControl", "Control", Constructed)                                     \
  EACH(DescriptorLink, "DescriptorLink", "Object", Zeroed)                                       \
  EACH(IndexesControl, "IndexesControl", "Control", Zeroed)                                      \
  EACH(Category, "Category", "Object", Zeroed)                                                   \
  EACH(Categories, "Categories", "Object", Constructed)                                          \
  EACH(Parametrizable, "Parametrizable", "Object", Constructed)                                  \
  EACH(Measurement, "Measurement", "Object", Constructed)                                        \
  EACH(EmptyMeasurement, "EmptyMeasurement", "Measurement", Constructed)                         \
  EACH(MeasurementControl, "MeasurementControl", "Control", Constructed)                         \
  EACH(MeasurementsUpdator, "MeasurementsUpdator", "Object", Constructed)                        \
  EACH(Preset, "Preset", "Parametrizable", Constructed)                                          \
  EACH(Presets, "Presets", "Object", Constructed)                                                \
  EACH(ISolver, "ISolver", "Object", Zeroed)

namespace ModelClasses {

// How a new instance is made (see above).
enum class Made { Zeroed, Constructed };

}  // namespace ModelClasses
