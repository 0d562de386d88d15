#include "framework/objects/Object.h"

#include <mutex>
#include <shared_mutex>

#include "framework/collections/LinkDescriptor.h"
#include "framework/objects/Context.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/FieldInstance.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "platform/base/Command.h"
#include "platform/base/Log.h"

#define VORN_OBJECT_SOURCE "Common/Framework/Object"

using ObjectsInternal::ObjectLink;

Object::Object()
    : transient(0),
      placeholder(0),
      notPersistent(0),
      locked(false),
      copyOnWrite(false),
      versioned(false),
      sharedLinks(false),
      notificationQuencherCount(0) {
  links.set(this);
  mSelfLink.closeOnSelf();
}

Object::Object(const String& text) : Object() { (void)setName(Name(text)); }

Object::Object(const Object& other) : Object() { *this = other; }

Object& Object::operator=(const Object& other) {
  if (this == &other) return *this;
  // A root keys its entries by name: a registered object takes the other's name through its
  // root, which refuses (logged) a name another of its objects holds and keeps this one's.
  // When the copied parent leads to another root (or to none), the entry moves there instead.
  Objects* const root = registeringRoot();
  if (root != nullptr && root != other.registeringRoot()) {
    root->moveObject(this, other.name, other.registeringRoot());
  } else if (root == nullptr || name == other.name) {
    name = other.name;
  } else if (!root->renameObject(this, other.name, false)) {
    (void)refuseName(other.name, *root);
  }
  parent = other.parent;
  history = other.history;
  transient = other.transient;
  placeholder = other.placeholder;
  notPersistent = other.notPersistent;
  locked = other.locked;
  copyOnWrite = other.copyOnWrite;
  versioned = other.versioned;
  notificationQuencherCount = other.notificationQuencherCount;
  return *this;
}

Object::~Object() {
  // 1. Leave the root's item set (when the root owns the name and the entry is this object's).
  if (Objects* root = registeringRoot()) root->removeEntryOf(this);
  // 2. Every link that points here becomes empty.
  LinkNode* const head = &links;
  for (LinkNode* node = head->next; node != head; node = head->next) static_cast<LinkBase*>(node)->detach();
  // 3. Every entry that refers here keeps a null object; then the anchor leaves the ring.
  for (ObjectLink* entry = mSelfLink.next; entry != nullptr && entry != &mSelfLink; entry = entry->next) {
    entry->data = nullptr;
  }
  mSelfLink.leave();
  // 4. history, parent, name and the anchor of links go with the members, in that order.
}

// ---- reflection ----

// The one class descriptor that leaves structureType clear. Fields in this order (the map keeps
// them by name); each addField may move the fields added before, so each is marked at once.
const Descriptor* Object::getClassDescriptor() {
  return ClassDescriptor<Object>::get(
      "Object", nullptr,
      [](Descriptor& descriptor) {
        // A name set by reflection registers the object as setName does.
        if (Field* field = descriptor.addField("name", VORN_FIELD_PLACE(Object, name))) {
          field->setCustomSetter<Name, Object>(&Object::setName);
        }
        if (Field* field = descriptor.addField("parent", VORN_FIELD_PLACE(Object, parent))) field->expendable = 0;
        // The version state belongs to one object: a clone starts with its own.
        const struct {
          const char* name;
          const bool* place;
        } versionState[] = {{"locked", VORN_FIELD_PLACE(Object, locked)},
                            {"copyOnWrite", VORN_FIELD_PLACE(Object, copyOnWrite)},
                            {"versioned", VORN_FIELD_PLACE(Object, versioned)}};
        for (const auto& member : versionState) {
          if (Field* field = descriptor.addField(member.name, member.place)) field->clonable = 0;
        }
        descriptor.addField("history", VORN_FIELD_PLACE(Object, history));
      },
      false);
}

Object* Object::getAsObject(const Descriptor* type) const {
  const Descriptor* own = getDescriptor();
  return own != nullptr && type != nullptr && own->isADescriptor(type) ? const_cast<Object*>(this) : nullptr;
}

Object* Object::editAsObject(const Descriptor* type) { return getAsObject(type) != nullptr ? edit() : nullptr; }

// ---- virtual operations ----

const Descriptor* Object::getDescriptor() const { return getClassDescriptor(); }

Objects* Object::getRoot() const {
  const Object* up = getParent();
  return up != nullptr ? up->getRoot() : nullptr;
}

void Object::onLoad() {}
void Object::onDeserialized() {}
void Object::onUnload() {}
void Object::onAddedToRoot() {}

Status Object::onNotify(Object* source) {
  if (parent.isEmpty()) return STATUS_SUCCESS;
  Object* const item = parent.edit();
  if (item == nullptr) return STATUS_SUCCESS;
  const Status status = item->onNotify(source);
  if (status.isFailure()) {
    return Log::report(status, "item->onNotify(source)", "Status Object::onNotify(Object *)", VORN_OBJECT_SOURCE,
                       256);
  }
  return STATUS_SUCCESS;
}

// ---- naming ----

Objects* Object::registeringRoot() const {
  const Object* const up = getParent();
  return up != nullptr ? up->getRoot() : nullptr;
}

Status Object::setName(const Name& newName) {
  const Object* const up = getParent();
  if (up == nullptr) {
    // A container is its own root: its entry in its own item set follows the name.
    if (Objects* const self = getRoot()) {
      return self->renameObject(this, newName, false) ? STATUS_SUCCESS : refuseName(newName, *self);
    }
    name = newName;
    return STATUS_SUCCESS;
  }
  const Name wanted = Context(up).getObjectName(newName);
  Objects* const root = up->getRoot();
  if (root != nullptr && root->getAs<Objects>() != nullptr) {
    if (Objects* const editable = root->editAs<Objects>()) {
      // The root keys its entries by name: a renamed object must not stay under its old one.
      if (!editable->renameObject(this, wanted, true)) return refuseName(wanted, *editable);
      onAddedToRoot();
      return STATUS_SUCCESS;
    }
  }
  name = wanted;
  return STATUS_SUCCESS;
}

Status Object::refuseName(const Name& wanted, const Objects& root) const {
  Log::warning(String::format("\"%0\" keeps its name: \"%1\" is another object's in \"%2\"", name.getFullName(),
                              wanted.getFullName(), root.name.getFullName())
                   .get());
  return STATUS_FAILURE;
}

Status Object::setName() {
  const Object* const up = getParent();
  if (up == nullptr) return STATUS_FAILURE;
  Objects* const root = up->getRoot();
  if (root == nullptr || root->getAs<Objects>() == nullptr) return STATUS_FAILURE;
  Objects* const editable = root->editAs<Objects>();
  if (editable == nullptr) return STATUS_FAILURE;
  const Name generated(String::format("%0/%1", up->name, Objects::generateID()));
  if (!editable->renameObject(this, generated, true)) return refuseName(generated, *editable);
  onAddedToRoot();
  return STATUS_SUCCESS;
}

void Object::addChildObjectImpl(Object* instance, const Name& childName) const {
  if (instance == nullptr) return;
  // The root it is registered in: the one its parent leads to (a container is its own root,
  // but is registered in the one above it).
  if (Objects* root = instance->registeringRoot()) root->removeEntryOf(instance);
  instance->parent = this;
  (void)instance->setName(childName);
}

// ---- lookups in the root ----

const Object* Object::getObject(const Name& wanted) const {
  const Objects* const root = getRoot();
  if (root == nullptr || root->getAs<Objects>() == nullptr) return nullptr;
  return root->getObject(wanted);
}

Object* Object::editObject(const Name& wanted) {
  Objects* const root = getRoot();
  if (root == nullptr || root->getAs<Objects>() == nullptr) return nullptr;
  Objects* const editable = root->editAs<Objects>();
  if (editable == nullptr) return nullptr;
  const Object* const found = editable->getObject(wanted);
  return found != nullptr ? found->edit() : nullptr;
}

const Object* Object::getChildObject(const Name& child) const {
  String text = name.getBaseName();
  if (!text.isEmpty()) text.append("/");
  text.append(child.getFullName());
  return getObject(Name(text));
}

Object* Object::editChildObject(const Name& child) {
  String text = name.getBaseName();
  text.append("/");
  text.append(child.getFullName());
  return editObject(Name(text));
}

// ---- versions ----

Object* Object::edit() const { return const_cast<Object*>(this)->edit(); }

bool Object::isLatestInHistory() const {
  const ObjectHistory* const own = history.get();
  return own != nullptr && own->getLatest() == this;
}

bool Object::canEdit() const {
  if (history.isEmpty()) return true;
  return versioned && locked && copyOnWrite && isLatestInHistory();
}

// ---- children ----

void Object::adoptChild(Object& child, const Name& childName) const {
  child.parent = this;
  (void)child.setName(childName);
}

const Object* Object::createChildObject(const Name& childName, const Descriptor* fromDescriptor) const {
  if (fromDescriptor == nullptr) return nullptr;
  void* const made = fromDescriptor->createInstance();
  if (made == nullptr) return nullptr;
  // Only a reflected subclass of Object makes objects; anything else is not ours to name.
  if (!fromDescriptor->isADescriptor(getClassDescriptor())) {
    fromDescriptor->deleteInstance(made);
    return nullptr;
  }
  Object* const child = static_cast<Object*>(made);
  adoptChild(*child, childName);
  return child;
}

// ---- values ----

Status Object::setProperty(const String& text, const String& value) {
  const Descriptor* const own = getDescriptor();
  const Field* const field = own != nullptr ? own->getField(text) : nullptr;
  if (field == nullptr) return STATUS_FAILURE;
  const Instance instance(this, own);
  const Instance source(&value, DescriptorHelper<String>::getDescriptor());
  Status status = STATUS_FAILURE;
  if (Setter* const setter = field->getSetCallback()) {
    status = setter->set(instance, source);
  } else if (const Descriptor* const type = field->getType()) {
    status = type->set(field->getMemberInstance(instance), source);
  }
  if (status == STATUS_FAILURE) {
    return Log::report(status, "field->set(instance, value)",
                       "Status Object::setProperty(const String &, const String &)", VORN_OBJECT_SOURCE, 237);
  }
  if (field->changedCallback != nullptr) field->changedCallback(instance, *field);
  return STATUS_SUCCESS;
}

namespace {

// The value the cursor reached belongs to its field (not to a list item or map entry below it).
bool isMemberOfField(const FieldInstance& cursor) {
  const Field* const field = cursor.getField();
  return field != nullptr && cursor.getParent().instance != nullptr &&
         cursor.getInstance().instance == field->getInstance(cursor.getParent().instance);
}

}  // namespace

Status Object::getFieldInstance(const String& path, const Instance& data) const {
  FieldInstance cursor(this);
  if (!cursor.moveToField(path) || cursor.getInstance().descriptor == nullptr) return STATUS_FAILURE;
  const Field* const field = cursor.getField();
  Status status = STATUS_FAILURE;
  if (isMemberOfField(cursor) && field->getGetCallback() != nullptr) {
    status = field->getGetCallback()->get(cursor.getParent(), data);
  } else {
    status = cursor.getInstance().descriptor->get(cursor.getInstance(), data);
  }
  if (status == STATUS_FAILURE) {
    return Log::report(status, "field->getInstance(obj, data)",
                       "Status Object::getFieldInstance(const String &, const Instance &) const", VORN_OBJECT_SOURCE,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

Status Object::setFieldInstance(const String& path, const Instance& data) {
  FieldInstance cursor(this);
  if (!cursor.moveToField(path) || cursor.getInstance().descriptor == nullptr) return STATUS_FAILURE;
  const Field* const field = cursor.getField();
  const bool member = isMemberOfField(cursor);
  Status status = STATUS_FAILURE;
  if (member && field->getSetCallback() != nullptr) {
    status = field->getSetCallback()->set(cursor.getParent(), data);
  } else {
    status = cursor.getInstance().descriptor->set(cursor.getInstance(), data);
  }
  if (status == STATUS_FAILURE) {
    return Log::report(status, "field->setInstance(obj, data)",
                       "Status Object::setFieldInstance(const String &, const Instance &)", VORN_OBJECT_SOURCE,
                       __LINE__);
  }
  if (member && field->changedCallback != nullptr) field->changedCallback(cursor.getParent(), *field);
  return STATUS_SUCCESS;
}

// ---- reflected methods ----

Status Object::callMethod(const String& methodName, const List<const Argument*>& arguments) const {
  const Descriptor* const own = getDescriptor();
  const Method* const method = own != nullptr ? own->getMethod(methodName) : nullptr;
  if (method == nullptr) return STATUS_FAILURE;
  return method->call(this, arguments);
}

Status Object::callMethodInner(const String& methodName, List<const Argument*>& arguments) const {
  const Status status = callMethod(methodName, arguments);
  ArgumentsInternal::deleteAll(arguments);
  return status;
}

ObjectRef Object::getAsReference() const { return ObjectRef(*this); }

// ---- other ----

namespace {

// The sink of dirty notices; set while the process starts and its roots come and go. A notice
// is sent under the shared lock, so a root that removes its centre waits for the notices in
// flight before it deletes the centre.
struct DirtyNotices {
  std::shared_mutex lock;
  Object::DirtyNoticeSink sink = nullptr;
  void* context = nullptr;
};

DirtyNotices& dirtyNotices() {
  static DirtyNotices notices;
  return notices;
}

}  // namespace

void Object::setDirtyNoticeSink(DirtyNoticeSink sink, void* context) {
  DirtyNotices& notices = dirtyNotices();
  std::unique_lock<std::shared_mutex> hold(notices.lock);
  notices.sink = sink;
  notices.context = context;
}

void Object::removeDirtyNoticeSink(void* context) {
  DirtyNotices& notices = dirtyNotices();
  std::unique_lock<std::shared_mutex> hold(notices.lock);
  if (notices.context != context) return;
  notices.sink = nullptr;
  notices.context = nullptr;
}

Status Object::doSetObjectAsDirty(Link<Object> objectLink) {
  if (objectLink.get() == nullptr) return STATUS_FAILURE;
  DirtyNotices& notices = dirtyNotices();
  std::shared_lock<std::shared_mutex> hold(notices.lock);
  if (notices.sink == nullptr) return STATUS_FAILURE;
  return notices.sink(notices.context, String::format("%0/ObjectDirty", name.getFullName()), String());
}

Status Object::save() {
  // The name goes as one word: a line would be split again at its blanks.
  List<String> words;
  words.pushBackItem(String("save"));
  words.pushBackItem(name.getFullName());
  String answer;
  return Commands::run(words, answer);
}

void Object::debug() {
  const Descriptor* const own = getDescriptor();
  const String typeName = own != nullptr ? own->getClassName() : String();
  const StringStringizer type(typeName);
  const NameStringizer object(name);
  const Stringizer* const arguments[] = {&type, &object};
  Log::logFormat(Log::PLAIN, "%0=%1", 2, arguments);
}

// ---- back-links ----

Status Object::replaceWith(const Object* other) {
  links.replaceObject(other);
  return STATUS_SUCCESS;
}

Status Object::swapLinks(Object* other) {
  links.swap(other->links);
  return STATUS_SUCCESS;
}

// ---- container entries ----

void Object::registerObjectLink(ObjectLink* link) {
  link->unlink();
  link->insertBefore(mSelfLink);
}

Status Object::resolve(const ObjectLink& link) {
  Object* const stand = link.data;
  if (stand == nullptr || !stand->isPlaceHolder()) return STATUS_SUCCESS;
  links.replacePlaceHolder(stand);
  if (link.data == nullptr || !link.data->isPlaceHolder()) return STATUS_SUCCESS;
  // The entries in their ring order after link, the placeholder's anchor left out, link last.
  ObjectLink* const last = const_cast<ObjectLink*>(&link);
  ObjectLink* const anchor = &stand->mSelfLink;
  const Natural hashValue = ObjectsInternal::keyHash(name);
  ObjectLink* entry = last->next;
  for (;;) {
    ObjectLink* const following = entry->next;
    if (entry != anchor) {
      entry->unlink();
      entry->data = this;
      entry->insertBefore(mSelfLink);
      entry->hashCode = hashValue;
    }
    if (entry == last) break;
    entry = following;
  }
  return STATUS_SUCCESS;
}

bool operator<(const Object& one, const Object& other) { return one.name < other.name; }
