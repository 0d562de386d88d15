#include "framework/reflection/FieldInstance.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "framework/collections/ListMapDescriptor.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"

namespace {

bool isObject(const Instance& value) { return Collections::isOfType(value, Object::getClassDescriptor()); }

bool isGeneric(const Instance& value) { return value.descriptor != nullptr && value.descriptor->isGenericDescriptor(); }

Integer slashFrom(const char* text, Integer from, Integer end) {
  const void* found = std::memchr(text + from, '/', static_cast<MemSize>(end - from));
  return found != nullptr ? static_cast<Integer>(static_cast<const char*>(found) - text) : -1;
}

// Ends the cursor's text at a position for as long as it lives, so that a segment lent from the
// text is a C string like every String; the character is put back afterwards.
class Cut {
 public:
  Cut(char* text, Integer position, Integer end) : mAt(position < end ? text + position : nullptr), mSaved(0) {
    if (mAt != nullptr) {
      mSaved = *mAt;
      *mAt = '\0';
    }
  }
  ~Cut() {
    if (mAt != nullptr) *mAt = mSaved;
  }
  Cut(const Cut&) = delete;
  Cut& operator=(const Cut&) = delete;

 private:
  char* mAt;
  char mSaved;
};

// The leading decimal integer of [p, end) as stringToValue reads it: blanks before it skipped,
// a '+' allowed, text after it ignored.
bool parseIndex(const char* p, const char* end, Integer& value) {
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  if (p != end && *p == '+' && p + 1 != end && p[1] != '-') ++p;
  Integer parsed = 0;
  const auto result = std::from_chars(p, end, parsed);
  if (result.ec != std::errc() || result.ptr == p) return false;
  value = parsed;
  return true;
}

// The length of the index's decimal text.
Integer decimalLength(Integer value) {
  char digits[16];
  return static_cast<Integer>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
}

}  // namespace

// ---- construction and positioning ----

FieldInstance::FieldInstance(const Object* start)
    : object(start),
      instance(start != nullptr ? Instance(start, start->getDescriptor()) : Instance()),
      field(nullptr),
      listItemIndex(-1),
      validableField(nullptr) {}

FieldInstance::FieldInstance(const Object* start, const String& path) : FieldInstance(start) { moveToField(path); }

FieldInstance::FieldInstance(const Instance& start)
    : object(isObject(start) ? static_cast<const Object*>(start.instance) : nullptr),
      instance(start),
      instanceField(start),
      field(nullptr),
      listItemIndex(-1),
      genericParent(isGeneric(start) ? start : Instance()),
      validableField(nullptr) {}

FieldInstance::FieldInstance(const Instance& start, const String& path) : FieldInstance(start) { moveToField(path); }

bool FieldInstance::set(const Object* start) {
  object = start;
  instance = start != nullptr ? Instance(start, start->getDescriptor()) : Instance();
  field = nullptr;
  listItemIndex = -1;
  return true;
}

bool FieldInstance::set(const Object* start, const String& path) {
  set(start);
  return moveToField(path);
}

bool FieldInstance::set(const Instance& target) {
  object = nullptr;
  instance = target;
  // A walk that starts on a container reads its items from here.
  instanceField = target;
  field = nullptr;
  if (isGeneric(target)) genericParent = target;
  if (isObject(target)) object = static_cast<const Object*>(target.instance);
  return true;
}

// ---- the walk ----

Integer FieldInstance::takePath(const String& path) {
  const std::uintptr_t text = reinterpret_cast<std::uintptr_t>(path.get());
  const std::uintptr_t own = reinterpret_cast<std::uintptr_t>(mPath.get());
  const std::uintptr_t ownEnd = own + static_cast<std::uintptr_t>(mPath.getCount());
  // The rest of the path that a router was handed, walked on: it is the end of this text.
  if (!mPath.isEmpty() && text >= own && text <= ownEnd && text + static_cast<std::uintptr_t>(path.getCount()) == ownEnd) {
    return static_cast<Integer>(text - own);
  }
  if (!(path == mPath)) {
    // The path the validation members refer into is about to change.
    validableInstancePath.keepCharacters();
    mPath = path;
  }
  return 0;
}

bool FieldInstance::moveToField(const String& path) {
  if (path.isEmpty()) return false;
  return walk(takePath(path));
}

bool FieldInstance::walk(Integer at) {
  const Integer end = mPath.getCount();
  for (;;) {
    if (at >= end || instance.descriptor == nullptr) return false;
    Step step;
    if (instance.descriptor->isMapArray()) {
      step = walkMap(at, end);
    } else if (instance.descriptor->isArray()) {
      step = walkList(at, end);
    } else {
      step = walkField(at, end);
    }
    if (step != Step::MORE) return step == Step::DONE;
  }
}

FieldInstance::Step FieldInstance::walkMap(Integer& at, Integer end) {
  const ListMapBaseDescriptor* map = static_cast<const ListMapBaseDescriptor*>(instance.descriptor);
  const PairBaseDescriptor* pair = static_cast<const PairBaseDescriptor*>(map->child);
  if (pair == nullptr || pair->key_descriptor != Collections::stringDescriptor()) return Step::FAIL;
  char* text = mPath.getBuffer();
  // A '/' that starts the segment belongs to the key, and so does the rest of the path.
  const Integer slash = slashFrom(text, at, end);
  const Integer keyEnd = slash > at ? slash : end;
  const Integer next = slash > at ? slash + 1 : end;
  {
    Cut cut(text, keyEnd, end);
    String key;
    key.lend(text + at, keyEnd - at);
    if (!map->getInstanceItem(instanceField, &key, instance)) return Step::FAIL;
  }
  parent = instance;
  if (!pair->getValueInstance(instance, instance)) return Step::FAIL;
  field = pair->field_value;
  instanceField = instance;
  if (next >= end) return Step::DONE;
  at = next;
  return Step::MORE;
}

FieldInstance::Step FieldInstance::walkList(Integer& at, Integer end) {
  const ListBasedDescriptor* list = static_cast<const ListBasedDescriptor*>(instance.descriptor);
  listItemIndex = -1;
  const char* text = mPath.get();
  if (!parseIndex(text + at, text + end, listItemIndex)) return Step::FAIL;
  if (!list->getListItemInstance(instanceField, listItemIndex, instance)) return Step::FAIL;
  // The index is taken to be written in its canonical decimal form.
  Integer n = decimalLength(listItemIndex);
  if (n >= end - at) return Step::DONE;
  if (text[at + n] == '/') ++n;
  instanceField = instance;
  at += n;
  return Step::MORE;
}

FieldInstance::Step FieldInstance::walkField(Integer& at, Integer end) {
  const Descriptor* type = instance.descriptor;
  char* text = mPath.getBuffer();
  const Integer slash = slashFrom(text, at, end);
  const Integer nameEnd = slash >= 0 ? slash : end;
  const Integer next = slash >= 0 ? slash + 1 : end;
  listItemIndex = -1;
  {
    Cut cut(text, nameEnd, end);
    String name;
    name.lend(text + at, nameEnd - at);
    field = type->getField(name);
    if (field == nullptr && type->isPolymorphicItem()) {
      instance = static_cast<const ReferencedItemBaseDescriptor*>(type)->getReferencedItem(instance.instance);
      field = instance.descriptor != nullptr ? instance.descriptor->getField(name) : nullptr;
    }
  }
  if (isGeneric(instance)) {
    genericParent = instance;
    validableField = field;
    validableInstancePath.lend(text + next, end - next);
  }
  if (field == nullptr) return Step::FAIL;
  const Descriptor* memberType = field->getType();
  const bool more = next < end;
  if (more && memberType != nullptr && (memberType->isLink() || memberType->isPolymorphicItem())) {
    const Instance referenced = static_cast<const ReferencedItemBaseDescriptor*>(memberType)
                                    ->getReferencedItem(field->getInstance(instance.instance));
    if (referenced.instance == nullptr) return Step::FAIL;
    set(referenced);
    at = next;
    return Step::MORE;
  }
  parent = instance;
  if (parent.instance != nullptr && isObject(parent)) object = static_cast<const Object*>(parent.instance);
  if (const Router* router = field->getRouter()) {
    String rest;
    rest.lend(text + next, end - next);
    return router->route(rest, *this) ? Step::DONE : Step::FAIL;
  }
  instance = Instance(field->getInstance(parent.instance), memberType);
  instanceField = instance;
  if (!more) return Step::DONE;
  at = next;
  return Step::MORE;
}

// ---- one-call forms ----

bool Field::getFieldInstance(const String& path, FieldInstance& cursor) const {
  if (router != nullptr) return router->route(path, cursor);
  cursor.instance = Instance(getInstance(cursor.instance.instance), getType());
  cursor.instanceField = cursor.instance;
  if (path.isEmpty()) return true;
  return cursor.moveToField(path);
}

Instance Instance::getSubInstance(const String& path) const {
  FieldInstance cursor(*this);
  return cursor.moveToField(path) ? cursor.instance : Instance();
}
