// Instances of the simulation-model, parameter, processing, user-interface, category,
// measurement, preset and solver classes with reflected members away from their defaults, for
// the descriptor tables and the format round trips. Their links point at the objects of a
// ModelTargets tree; every such tree holds the same names, so a sample written from one tree
// reads back, in another, into links of that other tree.
#pragma once

#include <cstring>
#include <string>
#include <type_traits>

#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Instance.h"
#include "infrastructure/ModelClasses.h"
#include "infrastructure/controls/Categories.h"
#include "infrastructure/controls/CommandControl.h"
#include "infrastructure/controls/Control.h"
#include "infrastructure/controls/DescriptorLink.h"
#include "infrastructure/controls/ListControl.h"
#include "infrastructure/controls/Measurements.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/controls/ValueControls.h"
#include "infrastructure/parameter_model/Order.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "infrastructure/parameter_model/ParameterDefinition.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/parameter_model/Variable.h"
#include "infrastructure/processing/Board.h"
#include "infrastructure/processing/ISolver.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "infrastructure/processing/QueueProcessor.h"
#include "infrastructure/services/MainExecution.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"
#include "infrastructure/simulation/Run.h"
#include "infrastructure/simulation/Simulation.h"

namespace VornTest {

// The JSON text of an instance, as its descriptor's get writes it.
inline std::string modelJsonOf(const Instance& instance) {
  // The descriptor's get writes into this String through a second Instance. A failing get is
  // reported as a marker instead of a status; the marker is no JSON, so a caller that parses the
  // result sees it fail there.
  String text;
  if (instance.descriptor->get(instance, Instance(&text, DescriptorHelper<String>::getDescriptor())) !=
      STATUS_SUCCESS) {
    return "<get failed>";
  }
  // Built from pointer and count, so the length comes from the String itself and a zero byte
  // inside would not cut the text short.
  return std::string(text.get(), static_cast<size_t>(text.getCount()));
}

// The tree "root" with the objects the samples link to.
class ModelTargets : public Objects {
 public:
  // A link is written as the full name of its target, for example "root/run" for the child "run",
  // and is looked up by that name in the reading tree. So the root's name and each child's name
  // must be the same in every instance; renaming one also changes the texts that tests compare
  // literally.
  ModelTargets() : Objects(String("root")) {
    result = createChildObject<Result>(Name("result"));
    analysis = createChildObject<Analysis>(Name("analysis"));
    run = createChildObject<Run>(Name("run"));
    runs[0] = createChildObject<Run>(Name("run1"));
    runs[1] = createChildObject<Run>(Name("run2"));
    preset = createChildObject<Preset>(Name("preset"));
    presets[0] = createChildObject<Preset>(Name("preset1"));
    presets[1] = createChildObject<Preset>(Name("preset2"));
    parameters = createChildObject<Parameters>(Name("parameters"));
    parameter[0] = createChildObject<Parameter>(Name("p1"));
    parameter[1] = createChildObject<Parameter>(Name("p2"));
    definition = createChildObject<ParameterDefinition>(Name("definition"));
    variable[0] = createChildObject<Variable>(Name("v1"));
    variable[1] = createChildObject<Variable>(Name("v2"));
    category[0] = createChildObject<Category>(Name("c1"));
    category[1] = createChildObject<Category>(Name("c2"));
    categories = createChildObject<Categories>(Name("categories"));
    inherited = createChildObject<Parametrizable>(Name("inherited"));
    simulation = createChildObject<Simulation>(Name("simulation"));
    measurement[0] = createChildObject<Measurement>(Name("m1"));
    measurement[1] = createChildObject<Measurement>(Name("m2"));
    measurementControl[0] = createChildObject<MeasurementControl>(Name("mc1"));
    measurementControl[1] = createChildObject<MeasurementControl>(Name("mc2"));
    control[0] = createChildObject<Control>(Name("ctl1"));
    control[1] = createChildObject<Control>(Name("ctl2"));
    order = createChildObject<Order>(Name("order"));
    item[0] = createChildObject<Vorn::ProcessingItem>(Name("item1"));
    item[1] = createChildObject<Vorn::ProcessingItem>(Name("item2"));
    // Processing items are transient: the links to them are written by name all the same.
    object = createChildObject<Object>(Name("object"));
  }
  // The children go while the Objects part is still whole, since a base is destroyed after this
  // body. The pointers below dangle from here on.
  ~ModelTargets() override { deleteAllObjects(); }

  // This pointer and those that follow are borrowed: the tree owns the children, and nobody else
  // may delete them. Where there are two of a class, they fill the two places of a list, set or
  // map.
  Result* result;
  Analysis* analysis;
  Run* run;
  Run* runs[2];
  Preset* preset;
  Preset* presets[2];
  Parameters* parameters;
  Parameter* parameter[2];
  ParameterDefinition* definition;
  Variable* variable[2];
  Category* category[2];
  Categories* categories;
  Parametrizable* inherited;
  Simulation* simulation;
  Measurement* measurement[2];
  MeasurementControl* measurementControl[2];
  Control* control[2];
  Order* order;
  Vorn::ProcessingItem* item[2];
  Object* object;
};

// Names the object below the targets' tree.
inline void placeModel(Object& object, ModelTargets& targets, const char* shortName) {
  // The object is hung below the tree by its parent pointer and is not made by createChildObject.
  // Whoever made it still deletes it, and should do so before the tree goes, as the parent pointer
  // leads into the tree.
  object.parent = &targets;
  (void)object.setName(Name(shortName));
}

// The part that the control classes share, filled through the base so that each specialisation
// adds only its own members. The quotes in the text have to be escaped in JSON, so a writer or
// reader that mishandles them shows up in the comparison.
inline void fillControlPart(Control& sample) {
  sample.text = "Gain \"K\"";
  sample.emphasis = true;
}

// Two items where a member is a list, a set or a map (one item and none are the collection
// tests' cases). Fields written through a setter that stores elsewhere (HiddenTextControl's
// "value"), or that starts something (a command's "state" 1, the updators' "update"), stay at
// their defaults: the text form could not bring them back.
template <class T>
void fillModel(T& sample, ModelTargets& targets);

// Each listed class needs a specialisation of its own: T is the exact class, so a derived class
// never falls back on its base's filling. The general template has no body, so a class left out
// compiles but does not link.
template <>
inline void fillModel(Order& sample, ModelTargets& t) {
  placeModel(sample, t, "anOrder");
  sample.state = Order::COMPLETED;
}
// A plain function with a name parameter, because Run and Runs share these members but are placed
// under different names. For a Runs it fills the Run part only.
inline void fillRun(Run& sample, ModelTargets& t, const char* name) {
  placeModel(sample, t, name);
  sample.state = Order::RUNNING;
  sample.results = t.result;
  sample.preset = t.preset;
  sample.comment = "first run, 10 % step";
}
template <>
inline void fillModel(Run& sample, ModelTargets& t) {
  fillRun(sample, t, "aRun");
}
template <>
inline void fillModel(Runs& sample, ModelTargets& t) {
  fillRun(sample, t, "someRuns");
  sample.list.pushBackItem(Link<Run>(t.runs[0]));
  sample.list.pushBackItem(Link<Run>(t.runs[1]));
}
template <>
inline void fillModel(Result& sample, ModelTargets& t) {
  placeModel(sample, t, "aResult");
  // The foreign reader's test compares this path, the run's name and the two file names literally,
  // so they change together with it.
  sample.analysisTemplatePath = "/opt/bench/templates/step.tpl";
  sample.run = t.run;
  sample.analysis = t.analysis;
  // Put in backwards on purpose of the set's ordering: b.mat goes in first, yet the text lists
  // a.mat and then b.mat, as the set keeps its items sorted.
  sample.files.insertItem(Path("/var/bench/results/b.mat"));
  sample.files.insertItem(Path("/var/bench/results/a.mat"));
  sample.simulation = t.simulation;
}
template <>
inline void fillModel(Analysis& sample, ModelTargets& t) {
  placeModel(sample, t, "anAnalysis");
  sample.results = t.result;
  sample.comment = "overshoot within 5 %";
}
template <>
inline void fillModel(Parameter& sample, ModelTargets& t) {
  placeModel(sample, t, "aParameter");
  sample.definition = t.definition;
}
template <>
inline void fillModel(ParameterGroup& sample, ModelTargets& t) {
  placeModel(sample, t, "aGroup");
  sample.definition = t.definition;
  sample.items.pushBackItem(Link<Parameter>(t.parameter[0]));
  sample.items.pushBackItem(Link<Parameter>(t.parameter[1]));
}
template <>
inline void fillModel(Parameters& sample, ModelTargets& t) {
  placeModel(sample, t, "someParameters");
  sample.parameters.pushBackItem(Link<Parameter>(t.parameter[0]));
  sample.parameters.pushBackItem(Link<Parameter>(t.parameter[1]));
}
template <>
inline void fillModel(Variable& sample, ModelTargets& t) {
  placeModel(sample, t, "aVariable");
  sample.definition = t.definition;
}
template <>
inline void fillModel(Variables& sample, ModelTargets& t) {
  placeModel(sample, t, "someVariables");
  sample.variables.pushBackItem(Link<Variable>(t.variable[0]));
  sample.variables.pushBackItem(Link<Variable>(t.variable[1]));
}
template <>
inline void fillModel(Vorn::ProcessingItem& sample, ModelTargets& t) {
  placeModel(sample, t, "anItem");
  sample.versioned = true;
}
template <>
inline void fillModel(Vorn::SynchronousProcessingItem& sample, ModelTargets& t) {
  placeModel(sample, t, "aSynchronousItem");
  sample.versioned = true;
}
template <>
inline void fillModel(Vorn::QueueProcessor& sample, ModelTargets& t) {
  placeModel(sample, t, "aQueue");
  sample.items.pushBackItem(Link<Vorn::ProcessingItem>(t.item[0]));
  sample.items.pushBackItem(Link<Vorn::ProcessingItem>(t.item[1]));
}
template <>
inline void fillModel(Vorn::Board& sample, ModelTargets& t) {
  placeModel(sample, t, "aBoard");
  // Board, UserInterface, DescriptorLink and ISolver have this one flag set beside the name.
  sample.copyOnWrite = true;
}
template <>
inline void fillModel(Vorn::MainExecution& sample, ModelTargets& t) {
  placeModel(sample, t, "aMain");
  sample.running = false;
}
template <>
inline void fillModel(UserInterface& sample, ModelTargets& t) {
  placeModel(sample, t, "aForm");
  sample.copyOnWrite = true;
}
template <>
inline void fillModel(Control& sample, ModelTargets& t) {
  placeModel(sample, t, "aControl");
  fillControlPart(sample);
}
template <>
inline void fillModel(CompositeControl& sample, ModelTargets& t) {
  placeModel(sample, t, "aComposite");
  fillControlPart(sample);
  // The second control goes in before the first. A list keeps the order of its pushes, so the text
  // names ctl2 and then ctl1, and a reader that sorted the items would give a different text.
  sample.items.pushBackItem(Link<Control>(t.control[1]));
  sample.items.pushBackItem(Link<Control>(t.control[0]));
}
template <>
inline void fillModel(ListControl& sample, ModelTargets& t) {
  placeModel(sample, t, "aList");
  fillControlPart(sample);
  // The two values are of different classes, an Object and an Order, both held as Link<Object>.
  // Reading back thus has to find a target of a derived class through a link to its base.
  sample.items.insertItem(Link<Control>(t.control[0]), Link<Object>(t.object));
  sample.items.insertItem(Link<Control>(t.control[1]), Link<Object>(t.order));
  // A text, not a link: it equals the short name of the first key, without the "root/" that a
  // written link carries.
  sample.defaultSelection = "ctl1";
}
template <>
inline void fillModel(TextControl& sample, ModelTargets& t) {
  placeModel(sample, t, "aText");
  fillControlPart(sample);
  sample.value = "12.5";
  sample.target = "gain";
}
template <>
inline void fillModel(HiddenTextControl& sample, ModelTargets& t) {
  placeModel(sample, t, "aHidden");
  fillControlPart(sample);
  sample.hiddenValue = "secret";
}
template <>
inline void fillModel(LabelControl& sample, ModelTargets& t) {
  placeModel(sample, t, "aLabel");
  fillControlPart(sample);
  sample.initialText = "Gain";
  // This has to follow fillControlPart, which has just stored Gain "K" in the text. Without it the
  // sample's JSON would hold that text while the object read back held "Gain".
  sample.text = sample.initialText;  // a label read back shows its initial text
}
template <>
inline void fillModel(CommandControl& sample, ModelTargets& t) {
  placeModel(sample, t, "aCommand");
  fillControlPart(sample);
  sample.order = t.order;
}
template <>
inline void fillModel(ObjectValueControl& sample, ModelTargets& t) {
  placeModel(sample, t, "anObjectValue");
  fillControlPart(sample);
  sample.target = "state";
}
template <>
inline void fillModel(ArrayControl& sample, ModelTargets& t) {
  placeModel(sample, t, "anArray");
  fillControlPart(sample);
  // The same control twice: a list of links keeps duplicates, so a form that dropped the second
  // would read back one item and give another text.
  sample.items.pushBackItem(Link<Control>(t.control[0]));
  sample.items.pushBackItem(Link<Control>(t.control[0]));
}
template <>
inline void fillModel(CheckControl& sample, ModelTargets& t) {
  placeModel(sample, t, "aCheck");
  fillControlPart(sample);
  sample.value = true;
  sample.target = "enabled";
}
template <>
inline void fillModel(DescriptorLink& sample, ModelTargets& t) {
  placeModel(sample, t, "aDescriptorLink");
  sample.copyOnWrite = true;
}
template <>
inline void fillModel(IndexesControl& sample, ModelTargets& t) {
  placeModel(sample, t, "someIndexes");
  fillControlPart(sample);
  // Both lists hold 3 and then -1, neither sorted nor all positive, so that a lost sign or a
  // changed order alters the text.
  sample.initialIndexes.pushBackItem(3);
  sample.initialIndexes.pushBackItem(-1);
  sample.indexes.pushBackItem(3);
  sample.indexes.pushBackItem(-1);
}
template <>
inline void fillModel(Category& sample, ModelTargets& t) {
  placeModel(sample, t, "aCategory");
  // Entered out of alphabetical order, like the files of a Result.
  sample.names.insertItem(String("gain"));
  sample.names.insertItem(String("delay"));
}
template <>
inline void fillModel(Categories& sample, ModelTargets& t) {
  placeModel(sample, t, "someCategories");
  sample.items.pushBackItem(Link<Category>(t.category[0]));
  sample.items.pushBackItem(Link<Category>(t.category[1]));
}
// The reference is to the base, so "parameters" here is Parametrizable's own link even when the
// sample is a Preset, whose member of the same name hides it.
inline void fillParametrizablePart(Parametrizable& sample, ModelTargets& t) {
  sample.inherited = t.inherited;
  sample.parameters = t.parameters;
  sample.categories = t.categories;
}
template <>
inline void fillModel(Parametrizable& sample, ModelTargets& t) {
  placeModel(sample, t, "aParametrizable");
  fillParametrizablePart(sample, t);
}
template <>
inline void fillModel(Measurement& sample, ModelTargets& t) {
  placeModel(sample, t, "aMeasurement");
  sample.title = "Speed";
  sample.unit = "rad/s";
}
template <>
inline void fillModel(EmptyMeasurement& sample, ModelTargets& t) {
  placeModel(sample, t, "anEmptyMeasurement");
  sample.title = "None";
  sample.unit = "-";
}
template <>
inline void fillModel(MeasurementControl& sample, ModelTargets& t) {
  placeModel(sample, t, "aMeasurementControl");
  fillControlPart(sample);
  sample.measurement = t.measurement[0];
  sample.unit = "rad/s";
  // 157.25 is 629/4, which a binary floating-point number holds exactly, so no rounding on the way
  // to text and back can disturb the comparison.
  sample.value = 157.25;
}
template <>
inline void fillModel(MeasurementsUpdator& sample, ModelTargets& t) {
  placeModel(sample, t, "anUpdator");
  sample.measurements.pushBackItem(Link<Measurement>(t.measurement[0]));
  sample.measurements.pushBackItem(Link<Measurement>(t.measurement[1]));
  sample.measurementControls.pushBackItem(Link<MeasurementControl>(t.measurementControl[0]));
  sample.measurementControls.pushBackItem(Link<MeasurementControl>(t.measurementControl[1]));
}
template <>
inline void fillModel(Preset& sample, ModelTargets& t) {
  placeModel(sample, t, "aPreset");
  // This also sets the inherited "parameters", which is emptied again below; the order matters, as
  // a later call would fill it anew.
  fillParametrizablePart(sample, t);
  sample.text = "cold start";
  // The text form carries the preset's own "parameters", which hides the inherited link of
  // that name: the inherited one stays empty here.
  sample.Parametrizable::parameters = static_cast<const Parameters*>(nullptr);
  // Unqualified, the name finds the Preset's own member, the one the text carries.
  sample.parameters = t.parameters;
}
template <>
inline void fillModel(Presets& sample, ModelTargets& t) {
  placeModel(sample, t, "somePresets");
  sample.presets.pushBackItem(Link<Preset>(t.presets[0]));
  sample.presets.pushBackItem(Link<Preset>(t.presets[1]));
}
template <>
inline void fillModel(ISolver& sample, ModelTargets& t) {
  placeModel(sample, t, "aSolver");
  sample.copyOnWrite = true;
}

// ---- the class list as a table ----

struct ModelClass {
  // The key that modelClass() searches for, and the key under which the class's fields stand in
  // its JSON text.
  const char* name;
  const char* superclass;
  // A constant of ModelClasses::Made taken from the class list; the Made template of ModelMembers
  // is another thing.
  ModelClasses::Made made;
  // Kept as a function and called when a sample is made, so that building the table asks for no
  // descriptor.
  const Descriptor* (*descriptor)();
  // The instance must be one that this same row's descriptor made: the void pointer is cast to the
  // row's class unchecked.
  void (*fill)(void* instance, ModelTargets& targets);
  // Goes from void to the class and only then to Object, so that the compiler can adjust the
  // address where the Object part does not lie at the start. A direct cast from void would skip
  // that.
  Object* (*asObject)(void* instance);
};

// Turns one entry of the class list into a row. The lambdas capture nothing, which is what lets
// them convert to the plain function pointers of ModelClass.
#define VORN_MODEL_ROW(Type, name, superclass, made) \
  ModelClass{name, superclass, ModelClasses::Made::made, &Type::getClassDescriptor,                   \
             [](void* instance, ModelTargets& targets) { fillModel(*static_cast<Type*>(instance), targets); }, \
             [](void* instance) -> Object* { return static_cast<Type*>(instance); }},
// The fillModel specialisations must stand above this line, because the lambdas use them here. The
// rows follow the order of the class list, so a class added there gets its row without a change to
// the table.
inline const ModelClass kModelClasses[] = {VORN_MODEL_CLASSES(VORN_MODEL_ROW)};
#undef VORN_MODEL_ROW

// Gives null for a name that is not in the list, so a caller that dereferences the result at once
// must pass a listed name. The pointer leads into the table and stays valid for the whole run.
inline const ModelClass* modelClass(const char* name) {
  for (const ModelClass& each : kModelClasses) {
    if (std::strcmp(each.name, name) == 0) return &each;
  }
  return nullptr;
}

// An instance made by a class's descriptor, deleted by it at the end of the scope.
class MadeModel {
 public:
  // The instance is made from mDescriptor, so that member has to be declared before mData: members
  // are initialised in the order of their declaration. The instance starts with its defaults until
  // fill() is called.
  explicit MadeModel(const ModelClass& row) : mRow(row), mDescriptor(row.descriptor()), mData(mDescriptor->createInstance()) {}
  // The data is held as void, which delete cannot destroy properly; only the descriptor that made
  // it knows the class.
  ~MadeModel() { mDescriptor->deleteInstance(mData); }
  // A copy would hold the same instance and delete it a second time.
  MadeModel(const MadeModel&) = delete;
  MadeModel& operator=(const MadeModel&) = delete;

  // Unchecked: T must be the row's class itself. To reach a base, take the class first and convert
  // the reference, as in T& written = sample.as<C>(), so that the address is adjusted.
  template <class T>
  T& as() const {
    return *static_cast<T*>(mData);
  }
  Object& object() const { return *mRow.asObject(mData); }
  // Borrows the data: the Instance is of no use once this object has gone out of scope.
  Instance instance() const { return Instance(mData, mDescriptor); }
  const Descriptor* descriptor() const { return mDescriptor; }
  std::string json() const { return modelJsonOf(instance()); }
  // Const because only the instance pointed at changes. Meant to be called once for each sample:
  // the lists are appended to, so a second call on a Runs would leave four links instead of two.
  void fill(ModelTargets& targets) const { mRow.fill(mData, targets); }

 private:
  // A reference, so the row must outlive this object; the rows of kModelClasses do.
  const ModelClass& mRow;
  const Descriptor* mDescriptor;
  void* mData;
};

}  // namespace VornTest
