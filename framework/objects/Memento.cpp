#include "framework/objects/Memento.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/AutoName.h"
#include "framework/reflection/ClassDescriptor.h"
#include "platform/base/Log.h"

namespace Vorn {

// ---- records ----

bool operator==(const MementoData& one, const MementoData& other) {
  if (&one == &other) return true;
  const Integer count = one.getCount();
  if (count != other.getCount()) return false;
  // Both are sorted by the same order with one entry per key: equal maps agree entry by entry.
  const MementoData::Accessor mine = one.getBegin();
  const MementoData::Accessor theirs = other.getBegin();
  for (Integer i = 0; i < count; ++i) {
    if (!(mine[i].index == theirs[i].index) || !(mine[i].value == theirs[i].value)) return false;
  }
  return true;
}

bool operator!=(const MementoData& one, const MementoData& other) { return !(one == other); }

namespace {

const String& emptyText() {
  static const String empty;
  return empty;
}

// Conditions come in key order, so each is looked for only after the entry where the one before
// it was found (or would have been).
class SubjectCursor {
 public:
  explicit SubjectCursor(const MementoData& subject) : mNext(subject.getBegin()), mEnd(subject.getEnd()) {}

  // Whether subject holds the condition's key with the condition's value.
  bool holds(const MementoData::PairType& condition) {
    mNext = std::lower_bound(mNext, mEnd, condition.index, mLess);
    if (mNext == mEnd || mLess(condition.index, *mNext)) return false;
    return (mNext++)->value == condition.value;
  }

 private:
  MementoData::Accessor mNext;
  MementoData::Accessor mEnd;
  MementoData::ComparerType mLess;
};

}  // namespace

bool Memento::matchAll(const MementoData& conditions, const MementoData& subject) {
  SubjectCursor cursor(subject);
  for (MementoData::Accessor it = conditions.getBegin(); it != conditions.getEnd(); ++it) {
    if (!cursor.holds(*it)) return false;
  }
  return true;
}

bool Memento::matchAny(const MementoData& conditions, const MementoData& subject) {
  if (conditions.getCount() == 0) return true;
  SubjectCursor cursor(subject);
  for (MementoData::Accessor it = conditions.getBegin(); it != conditions.getEnd(); ++it) {
    if (cursor.holds(*it)) return true;
  }
  return false;
}

Memento& Memento::put(const String& key, const String& value) {
  data[key] = value;
  return *this;
}

const String& Memento::get(const String& key) const {
  const MementoData::Accessor found = data.findItem(key);
  return found != data.getEnd() ? found->value : emptyText();
}

void Memento::setData(const MementoData& records) {
  if (&records != &data) data = records;
}

// ---- life ----

Memento::~Memento() {
  for (Integer i = 0; i < children.getCount(); ++i) {
    // A deleted child empties every link to it, so a child listed twice is deleted once.
    Memento* const child = children[i].get();
    if (child != nullptr && holdsAllLinksTo(*child)) delete child;
  }
}

bool Memento::holdsAllLinksTo(const Memento& child) const {
  // The parent links of the child's own children reach it too; they do not hold it.
  std::vector<std::uintptr_t> below;
  for (Integer i = 0; i < child.children.getCount(); ++i) {
    const Memento* const grandchild = child.children[i].get();
    if (grandchild != nullptr && grandchild->parent.hook == &child) {
      below.push_back(reinterpret_cast<std::uintptr_t>(static_cast<const LinkNode*>(&grandchild->parent)));
    }
  }
  std::sort(below.begin(), below.end());
  // Ours are the items of children: their addresses lie in its buffer, one item apart. Every
  // other link (another memento's, a history's, a pointer's) keeps the child alive.
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(static_cast<const LinkNode*>(children.getBegin()));
  const std::uintptr_t size = static_cast<std::uintptr_t>(children.getCount()) * sizeof(Link<Memento>);
  const LinkNode* const head = &child.links;
  for (const LinkNode* node = head->getNext(); node != head; node = node->getNext()) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(node);
    const std::uintptr_t offset = address - begin;
    if (offset < size && offset % sizeof(Link<Memento>) == 0) continue;
    if (!std::binary_search(below.begin(), below.end(), address)) return false;
  }
  return true;
}

// ---- reflection ----

const Descriptor* Memento::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Memento::getClassDescriptor() {
  return ClassDescriptor<Memento>::get("Vorn::Memento", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("data", VORN_FIELD_PLACE(Memento, data));
    d.addField("children", VORN_FIELD_PLACE(Memento, children));
  });
}

// ---- children ----

Memento* Memento::adopt(Memento* child, const Name* childName) {
  child->parent = this;
  if (childName != nullptr) {
    (void)child->setName(*childName);
  } else {
    (void)child->setName();  // -1 without a root: the child stays unnamed
  }
  children.pushBackItem(Link<Memento>(child));
  return children.getBackItem().edit();
}

Memento* Memento::createChild() { return adopt(new Memento(), nullptr); }

Memento* Memento::createChild(const Name& childName) { return adopt(new Memento(), &childName); }

Memento* Memento::addChild(const Memento& source) {
  // The records and the children only: the copy is a new object, not a version of source.
  Memento* const child = new Memento(source.data);
  child->children = source.children;
  const Name childName(AutoName::getPermanentName(String()));
  return adopt(child, &childName);
}

bool Memento::removeChild(const Link<Memento>& child) {
  if (child.isEmpty()) return false;
  for (Integer i = 0; i < children.getCount(); ++i) {
    if (children[i] == child) {
      children.lessItems(children.getIterator(i), 1);
      return true;
    }
  }
  return false;
}

void Memento::clear() {
  data.data.data.clear();
  children.clear();
}

namespace {

// The copies made so far are skipped as sources: a target inside the source's own tree gets the
// tree as it stood, rather than copies of its copies without end.
// The target's records go last, so a target that is also a source is read as it stood.
void copyInto(const Memento& source, Memento& target, std::unordered_set<const Memento*>& made) {
  for (Integer i = 0; i < source.children.getCount(); ++i) {
    const Memento* const child = source.children[i].get();
    if (child == nullptr || made.count(child) != 0) continue;
    const String shortName = child->getName().getShortName();
    // An unnamed child stays unnamed: the empty name would resolve to the target's own.
    Memento* const copy = shortName.isEmpty() ? target.createChild() : target.createChild(Name(shortName));
    if (copy == nullptr) continue;
    made.insert(copy);
    copyInto(*child, *copy, made);
  }
  target.setData(source.getData());
}

}  // namespace

void Memento::copy(Memento& target) const {
  if (&target == this) return;
  std::unordered_set<const Memento*> made;
  copyInto(*this, target, made);
}

bool Memento::operator==(const Memento& other) const {
  if (this == &other) return true;
  if (data != other.data || children.getCount() != other.children.getCount()) return false;
  for (Integer i = 0; i < children.getCount(); ++i) {
    const Memento* const mine = children[i].get();
    const Memento* const theirs = other.children[i].get();
    if (mine == theirs) continue;
    if (mine == nullptr || theirs == nullptr || *mine != *theirs) return false;
  }
  return true;
}

// ---- printing ----

void Memento::print(const String& titleKey, Integer depth) const {
  if (depth == 0) {
    const StringStringizer title(get(titleKey));
    const Stringizer* const arguments[] = {&title};
    Log::logFormat(Log::PLAIN, "%0", 1, arguments);
  }
  String prefix;
  for (Integer i = 0; i < depth; ++i) prefix.append("|   ");
  prefix.append("|");
  const StringStringizer prefixText(prefix);
  const Integer last = data.getCount() - 1;
  for (Integer i = 0; i <= last; ++i) {
    const MementoData::PairType& entry = *data.getIterator(i);
    if (i < last && entry.index == titleKey) continue;
    const StringStringizer key(entry.index);
    const StringStringizer value(entry.value);
    const Stringizer* const arguments[] = {&prefixText, &key, &value};
    Log::logFormat(Log::PLAIN, i < last ? "%0 |- %1 = %2" : "%0 `- %1 = %2", 3, arguments);
  }
  for (Integer i = 0; i < children.getCount(); ++i) {
    const Memento* const child = children[i].get();
    if (child == nullptr) continue;
    String title = child->get(titleKey);
    if (title.isEmpty()) title = String::format("(no %0)", titleKey);
    const StringStringizer titleText(title);
    const Stringizer* const arguments[] = {&prefixText, &titleText};
    Log::logFormat(Log::PLAIN, "%0\n%0-- %1", 2, arguments);
    child->print(titleKey, depth + 1);
  }
}

void Memento::dev::print(const Memento&) {}

void Memento::dev::printData(const MementoData&) {}

}  // namespace Vorn
