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
//
// Classes with no data members of their own: Vorn::ProcessingItem, Vorn::Board,
// EmptyMeasurement and ISolver.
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

// The own data members of each class, in declaration order, with the kind that tells how a copy
// takes them and whether the text forms carry them:
//
//   Value     a number, a flag or a string, assigned
//   Link      re-linked to the source's target, the destination's owner kept
//   Links     a list of links, rebuilt with new owner-less links to the source's targets
//   Set       a sorted set of strings or paths, emptied and refilled
//   Integers  a list of integers, copied element by element
//   LinkMap   a sorted map from links to links, emptied and refilled pair by pair
//   Own       a live resource of the object (lock, atomic state, analyser): the copy leaves it
//   Scratch   working room of the class's own operations, of no meaning between calls
//
// Reflected: a field of the class's descriptor under the member's name, written and read by the
// text forms. Unreflected: in no text form; only a copy from an instance can change it.
// Setter: in no text form written, but where the setter of another field stores what a text
// gives that field (a hidden text's value).
//
//   #define EACH(Type, member, kind, reflection) ...
//   VORN_MODEL_MEMBERS(EACH)
//
// ModelClassMembers.h makes a typed row of each; ModelClasses.cpp checks at compile time that
// each row names a member of the class itself, of a type of its kind, and that no member of a
// class is left out between and after the listed ones.
#define VORN_MODEL_MEMBERS(EACH)                                                \
  EACH(Order, state, Value, Reflected)                                          \
  EACH(Run, terminated, Value, Reflected)                                       \
  EACH(Run, stopped, Value, Reflected)                                          \
  EACH(Run, results, Link, Reflected)                                           \
  EACH(Run, preset, Link, Reflected)                                            \
  EACH(Run, mergedParameters, Link, Unreflected)                                \
  EACH(Run, simulation, Link, Unreflected)                                      \
  EACH(Run, comment, Value, Reflected)                                          \
  EACH(Run, analyzer, Own, Unreflected)                                         \
  EACH(Runs, list, Links, Reflected)                                            \
  EACH(Result, analysisTemplatePath, Value, Reflected)                          \
  EACH(Result, run, Link, Reflected)                                            \
  EACH(Result, performAnalysis, Value, Unreflected)                             \
  EACH(Result, analysis, Link, Reflected)                                       \
  EACH(Result, files, Set, Reflected)                                           \
  EACH(Result, simulation, Link, Reflected)                                     \
  EACH(Analysis, results, Link, Reflected)                                      \
  EACH(Analysis, comment, Value, Reflected)                                     \
  EACH(Parameter, definition, Link, Reflected)                                  \
  EACH(ParameterGroup, items, Links, Reflected)                                 \
  EACH(Parameters, parameters, Links, Reflected)                                \
  EACH(Variable, definition, Link, Reflected)                                   \
  EACH(Variables, variables, Links, Reflected)                                  \
  EACH(Vorn::SynchronousProcessingItem, executionLock, Own, Unreflected)        \
  EACH(Vorn::SynchronousProcessingItem, aborted, Own, Unreflected)              \
  EACH(Vorn::SynchronousProcessingItem, done, Own, Unreflected)                 \
  EACH(Vorn::SynchronousProcessingItem, mClaim, Own, Unreflected)               \
  EACH(Vorn::QueueProcessor, items, Links, Reflected)                           \
  EACH(Vorn::MainExecution, running, Value, Reflected)                          \
  EACH(UserInterface, updated, Links, Unreflected)                              \
  EACH(Control, text, Value, Reflected)                                         \
  EACH(Control, updated, Value, Reflected)                                      \
  EACH(Control, emphasis, Value, Reflected)                                     \
  EACH(Control, visible, Value, Reflected)                                      \
  EACH(CompositeControl, items, Links, Reflected)                               \
  EACH(ListControl, items, LinkMap, Reflected)                                  \
  EACH(ListControl, defaultSelection, Value, Reflected)                         \
  EACH(ListControl, selection, Value, Reflected)                                \
  EACH(ListControl, mIdScratch, Scratch, Unreflected)                           \
  EACH(ListControl, mLookupScratch, Scratch, Unreflected)                       \
  EACH(TextControl, value, Value, Reflected)                                    \
  EACH(TextControl, target, Value, Reflected)                                   \
  EACH(TextControl, object, Link, Reflected)                                    \
  EACH(HiddenTextControl, value, Value, Reflected)                              \
  EACH(HiddenTextControl, hiddenValue, Value, Setter)                           \
  EACH(LabelControl, initialText, Value, Reflected)                             \
  EACH(CommandControl, order, Link, Reflected)                                  \
  EACH(CommandControl, state, Value, Reflected)                                 \
  EACH(ObjectValueControl, target, Value, Reflected)                            \
  EACH(ObjectValueControl, value, Value, Reflected)                             \
  EACH(ObjectValueControl, update, Value, Reflected)                            \
  EACH(ObjectValueControl, object, Link, Reflected)                             \
  EACH(ArrayControl, items, Links, Reflected)                                   \
  EACH(CheckControl, value, Value, Reflected)                                   \
  EACH(CheckControl, target, Value, Reflected)                                  \
  EACH(CheckControl, object, Link, Reflected)                                   \
  EACH(DescriptorLink, descriptor, Link, Reflected)                             \
  EACH(IndexesControl, indexes, Integers, Reflected)                            \
  EACH(IndexesControl, initialIndexes, Integers, Reflected)                     \
  EACH(Category, names, Set, Reflected)                                         \
  EACH(Category, merged, LinkMap, Unreflected)                                  \
  EACH(Categories, items, Links, Reflected)                                     \
  EACH(Parametrizable, inherited, Link, Reflected)                              \
  EACH(Parametrizable, parameters, Link, Reflected)                             \
  EACH(Parametrizable, categories, Link, Reflected)                             \
  EACH(Measurement, title, Value, Reflected)                                    \
  EACH(Measurement, unit, Value, Reflected)                                     \
  EACH(MeasurementControl, measurement, Link, Reflected)                        \
  EACH(MeasurementControl, update, Value, Reflected)                            \
  EACH(MeasurementControl, unit, Value, Reflected)                              \
  EACH(MeasurementControl, value, Value, Reflected)                             \
  EACH(MeasurementsUpdator, measurements, Links, Reflected)                     \
  EACH(MeasurementsUpdator, measurementControls, Links, Reflected)              \
  EACH(MeasurementsUpdator, update, Value, Reflected)                           \
  EACH(Preset, text, Value, Reflected)                                          \
  EACH(Preset, parameters, Link, Reflected)                                     \
  EACH(Presets, presets, Links, Reflected)

namespace ModelClasses {

// How a new instance is made (see above).
enum class Made { Zeroed, Constructed };

// How a copy takes a member, and whether the text forms carry it (see above).
enum class Kind { Value, Link, Links, Set, Integers, LinkMap, Own, Scratch };
enum class Reflection { Reflected, Unreflected, Setter };

}  // namespace ModelClasses
