#include "infrastructure/AcquisitionSources.h"

#include <algorithm>

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"

const bool AcquisitionSources::registrator = AcquisitionSources::getClassDescriptor() != nullptr;

AcquisitionSources::AcquisitionSources(const AcquisitionSources& other)
    : Object(other), items(other.getItems()), names(other.names) {}

AcquisitionSources& AcquisitionSources::operator=(const AcquisitionSources& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  mWaiting.clear();
  items.set(other.getItems());
  names = other.names;
  return *this;
}

AcquisitionSources::~AcquisitionSources() { clear(); }

const Descriptor* AcquisitionSources::getDescriptor() const { return getClassDescriptor(); }

bool AcquisitionSources::hasItem(const String& name) const { return names.data.indexOf(name) >= 0; }

void AcquisitionSources::getOwner(const String& name, String& owner) const {
  const Integer index = names.data.indexOf(name);
  if (index >= 0) owner.set(names.data.list[index].value);
}

void AcquisitionSources::addItem(const String& name, const String& owner, Vorn::AcquisitionSource* source) {
  if (hasItem(name)) {
    Link<Vorn::AcquisitionSource>* const link = findLink(name);
    if (link != nullptr && !link->isEmpty()) return;
    // The registered source is gone: the path is free again.
    names.insertItem(name, owner);
    if (link != nullptr) {
      *link = source;
      return;
    }
  } else {
    names.insertItem(name, owner);
  }
  addNew(name, source);
}

Link<Vorn::AcquisitionSource> AcquisitionSources::getSource(const String& name) const {
  const Link<Vorn::AcquisitionSource>* const link = findLink(name);
  return link != nullptr ? *link : Link<Vorn::AcquisitionSource>();
}

void AcquisitionSources::clear() {
  mWaiting.clear();
  names.data.list.clear();
  names.data.hash.clear();
  items.data.data.clear();
}

const AcquisitionSources::SourceMap& AcquisitionSources::getItems() const {
  merge();
  return items;
}

AcquisitionSources::SourceMap& AcquisitionSources::editItems() {
  merge();
  return items;
}

Link<Vorn::AcquisitionSource>* AcquisitionSources::findLink(const String& name) const {
  const Integer index = items.findIndexOf(name);
  if (index >= 0) return &items.getValueAt(index);
  const auto at = std::lower_bound(mWaiting.begin(), mWaiting.end(), name, waitsBefore);
  if (at != mWaiting.end() && !LessThan<String>()(name, (*at)->path)) return &(*at)->source;
  return nullptr;
}

void AcquisitionSources::addNew(const String& name, Vorn::AcquisitionSource* source) {
  const Integer count = items.getCount();
  if (count == 0 || LessThan<String>()(items.data.data[count - 1].index, name)) {
    items.insertItem(name, Link<Vorn::AcquisitionSource>(source));  // at the end: nothing moves
    return;
  }
  auto entry = std::make_unique<WaitingEntry>();
  entry->path = name;
  entry->source = source;
  mWaiting.insert(std::lower_bound(mWaiting.begin(), mWaiting.end(), name, waitsBefore), std::move(entry));
  if (mWaiting.size() >= kBatchLimit) merge();
}

// One pass over both sorted runs into a new list that then takes the place of `items`: each
// link is made once in its final place.
void AcquisitionSources::merge() const {
  if (mWaiting.empty()) return;
  List<SourceMap::PairType>& present = items.data.data;
  SourceMap merged;
  List<SourceMap::PairType>& out = merged.data.data;
  out.setCapacity(present.getCount() + static_cast<Integer>(mWaiting.size()));
  const LessThan<String> less;
  Integer i = 0;
  std::size_t j = 0;
  while (i < present.getCount() || j < mWaiting.size()) {
    if (j == mWaiting.size() || (i < present.getCount() && less(present[i].index, mWaiting[j]->path))) {
      out.pushBackItem(present[i]);
      ++i;
    } else {
      out.pushBackItem(SourceMap::PairType(mWaiting[j]->path, mWaiting[j]->source));
      ++j;
    }
  }
  items.swap(merged);
  mWaiting.clear();
}

const Descriptor* AcquisitionSources::getClassDescriptor() {
  return ClassDescriptor<AcquisitionSources>::get("AcquisitionSources", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("items", VORN_FIELD_PLACE(AcquisitionSources, items))->transient = 1;
  });
}
