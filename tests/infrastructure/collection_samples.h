// What the tests of the infrastructure's links, lists, sets and element moves share: targets of
// every linked class, the rows of the type lists as tables, ring counts, and a reflected shelf
// with one field of every list and set type.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/objects/Object.h"
#include "framework/objects/PlaceHolder.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/ValueDescriptors.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/NodeSessions.h"
#include "infrastructure/SignalBlocks.h"
#include "infrastructure/acquisition/AcquisitionSink.h"
#include "infrastructure/acquisition/AcquisitionSource.h"
#include "infrastructure/controls/Categories.h"
#include "infrastructure/controls/Control.h"
#include "infrastructure/controls/Measurements.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/parameter_model/Order.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "infrastructure/parameter_model/ParameterDefinition.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/parameter_model/Variable.h"
#include "infrastructure/processing/ProcessingItem.h"
#include "infrastructure/processing/QueueProcessor.h"
#include "infrastructure/services/MainExecution.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Service.h"
#include "infrastructure/services/ServiceInfo.h"
#include "infrastructure/services/Services.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"
#include "infrastructure/simulation/Run.h"
#include "infrastructure/simulation/Simulation.h"

namespace VornTest {

inline const Descriptor* stringType() { return DescriptorHelper<String>::getDescriptor(); }
// The Instance is built from the address of text, so a temporary passed here only lasts until the
// end of the full expression that makes the call.
inline Instance textInstance(const String& text) { return Instance(&text, stringType()); }
inline std::string str(const String& text) { return std::string(text.get(), static_cast<size_t>(text.getCount())); }

// The nodes in an object's ring of back-links.
inline int ringSize(const Object& target) {
  // The target's own links member is the head of the ring and is not counted, so an object nobody
  // links to gives 0. The walk ends only when it comes back to the head: the ring must be closed
  // and must not change meanwhile.
  int count = 0;
  for (const LinkNode* node = target.links.getNext(); node != &target.links; node = node->getNext()) ++count;
  return count;
}

// Whether node stands in the ring of target, and how often.
inline int timesInRing(const Object& target, const LinkNode* node) {
  int count = 0;
  // Goes on after a match, so that 1 means the node is linked exactly once and 0 that it is
  // absent. The head itself is never visited, so passing it gives 0.
  for (const LinkNode* each = target.links.getNext(); each != &target.links; each = each->getNext()) {
    if (each == node) ++count;
  }
  return count;
}

// ---- the links ----

struct LinkRow {
  const char* name;
  // Plain function pointers hide T, which lets rows for different classes stand in one array and
  // be run by one loop.
  const Descriptor* (*descriptor)();    // DescriptorHelper<Link<T>>
  const Descriptor* (*accessor)();      // getUniqueDescriptor<LinkDescriptor<T>>, with another name
  const Descriptor* (*target)();        // T's class descriptor
  Integer (*text)(String& appended, bool withTarget);  // valueToString of a Link<T>
};

template <class T>
Integer linkText(String& appended, bool withTarget) {
  // Declared before the link, so the link is destroyed first, while its target still exists.
  std::unique_ptr<T> target;
  Link<T> link;
  if (withTarget) {
    target.reset(static_cast<T*>(DescriptorHelper<T>::getDescriptor()->createInstance()));
    // If the descriptor makes no instance, the link stays empty and the text is the one for
    // withTarget false.
    if (target != nullptr) link = target.get();
  }
  return valueToString(link, appended);
}

// One table entry with its closing comma, so entries can follow one another in a braced list. The
// captureless lambda converts to the function pointer of the accessor field; the third argument,
// where, is not used by the entry.
#define VORN_LINK_ROW(T, name, where)                                                                \
  LinkRow{name, &DescriptorHelper<Link<T>>::getDescriptor,                                         \
          [] { return getUniqueDescriptor<LinkDescriptor<T>>(String("not the type name")); },      \
          &DescriptorHelper<T>::getDescriptor, &linkText<T>},
inline const LinkRow kLinkRows[] = {VORN_INFRASTRUCTURE_LINKS(VORN_LINK_ROW)};
#undef VORN_LINK_ROW

// Objects of one class made by its descriptor, named "<prefix>0", "<prefix>1", ... (ascending
// names), deleted at the end.
template <class T>
class ObjectsOf {
 public:
  // With count 3 and the default prefix the names are t0, t1 and t2; a count of 0 makes nothing. T
  // has to be a class its descriptor can instantiate, since the new instance is named at once.
  explicit ObjectsOf(int count, const char* prefix = "t") {
    for (int i = 0; i < count; ++i) {
      T* made = static_cast<T*>(DescriptorHelper<T>::getDescriptor()->createInstance());
      (void)made->setName(Name(String::format("%0%1", prefix, i)));
      // The vector owns the objects through pointers, so its growth moves the pointers only and
      // links made to earlier objects stay valid.
      mObjects.emplace_back(made);
    }
  }
  // Borrowed: the pointer is valid as long as this ObjectsOf lives. The index has to be below
  // count().
  T* operator[](int i) const { return mObjects[static_cast<size_t>(i)].get(); }
  int count() const { return static_cast<int>(mObjects.size()); }

 private:
  std::vector<std::unique_ptr<T>> mObjects;
};

// ---- a shelf with one field of every list and set type ----

struct Shelf : Object {
  List<Link<SignalBlock>> signalBlocks;
  List<Link<Measurement>> measurements;
  List<Link<Run>> runs;
  List<Link<Parameter>> parameters;
  List<Link<Variable>> variables;
  List<Link<Vorn::ProcessingItem>> processingItems;
  List<Link<Control>> controls;
  List<Link<Category>> categories;
  List<Link<MeasurementControl>> measurementControls;
  List<Link<Preset>> presets;
  List<I32> indexes;
  ListSet<Link<NodeSession>, LessThan<Link<NodeSession>>> sessions;
  ListSet<Link<Plugin>, LessThan<Link<Plugin>>> plugins;
  ListSet<ServiceInfo, LessThan<ServiceInfo>> services;
  ListSet<Path, LessThan<Path>> files;
  ListSet<String, LessThan<String>> names;

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // Registered under CollectionShelf, which differs from the C++ name, so lookups by text need
    // that name. A member added above is invisible to reflection until it gets an addField entry
    // here.
    return ClassDescriptor<Shelf>::get("CollectionShelf", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("signalBlocks", VORN_FIELD_PLACE(Shelf, signalBlocks));
      d.addField("measurements", VORN_FIELD_PLACE(Shelf, measurements));
      d.addField("runs", VORN_FIELD_PLACE(Shelf, runs));
      d.addField("parameters", VORN_FIELD_PLACE(Shelf, parameters));
      d.addField("variables", VORN_FIELD_PLACE(Shelf, variables));
      d.addField("processingItems", VORN_FIELD_PLACE(Shelf, processingItems));
      d.addField("controls", VORN_FIELD_PLACE(Shelf, controls));
      d.addField("categories", VORN_FIELD_PLACE(Shelf, categories));
      d.addField("measurementControls", VORN_FIELD_PLACE(Shelf, measurementControls));
      d.addField("presets", VORN_FIELD_PLACE(Shelf, presets));
      d.addField("indexes", VORN_FIELD_PLACE(Shelf, indexes));
      d.addField("sessions", VORN_FIELD_PLACE(Shelf, sessions));
      d.addField("plugins", VORN_FIELD_PLACE(Shelf, plugins));
      d.addField("services", VORN_FIELD_PLACE(Shelf, services));
      d.addField("files", VORN_FIELD_PLACE(Shelf, files));
      d.addField("names", VORN_FIELD_PLACE(Shelf, names));
    });
  }
};

}  // namespace VornTest
