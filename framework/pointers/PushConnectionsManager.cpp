/*
 * Opens and serves the receiving ends of push connections: a caller names an object and a field,
 * gets an id, and values pushed under that id are decoded into the field or handed to its setter.
 * openConnection enters the connection in mConnections; use looks it up and counts a user until
 * the Use is released. Closing only marks a connection, and a later open sweeps away the closed
 * ones without users. Swept ids keep their type for a while, so that dropValues can still read
 * past values that arrive late.
 */
#include "framework/pointers/PushConnectionsManager.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/AutoName.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/FieldInstance.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/BinaryStream.h"

namespace {

// Room for one value of type: made by the type, or for a native one that makes none, the inline
// buffer; null when neither. made: the type's deleteInstance gives it back.
void* scratchFor(const Descriptor* type, void* inlineBuffer, size_t inlineSize, bool& made) {
  // Set before every return, so the caller can rely on it: only an instance from createInstance
  // goes back through deleteInstance.
  made = false;
  if (type == nullptr) return nullptr;
  if (void* const instance = type->createInstance()) {
    made = true;
    return instance;
  }
  // A native value is decoded in the caller's buffer when it fits: with 8 bytes of room a 4-byte
  // type gets the buffer and a 16-byte one gets null.
  if (type->isNative() && static_cast<size_t>(type->getTypeSize()) <= inlineSize) return inlineBuffer;
  return nullptr;
}

}  // namespace

// ---- Connection ----

PushConnectionsManager::Connection::Connection()
    : opened(false), mId(0), mTargetDescriptor(nullptr), mUsers(0) {}

PushConnectionsManager::Connection::Connection(Natural id, const Descriptor* type)
    : opened(true), mId(id), mTargetDescriptor(type), mUsers(0) {}

PushConnectionsManager::Connection::~Connection() = default;

const Descriptor* PushConnectionsManager::Connection::getDescriptor() const { return getClassDescriptor(); }

// The base has no place to decode into and leaves the reader untouched; a derived class overrides
// this to accept values.
PushConnectionsManager::PushOutcome PushConnectionsManager::Connection::pushValue(Reader*) {
  return PushOutcome::UNDECODABLE;
}

Status PushConnectionsManager::Connection::close() {
  // Without a parent, or under a parent of another class, the edit is skipped and the connection
  // is still closed.
  if (const Object* const up = getParent(); up != nullptr && up->getAs<PushConnectionsManager>() != nullptr) {
    (void)const_cast<Object*>(up)->edit();
  }
  // Nothing is freed here, because a push may still be running; sweep deletes the connection once
  // its user count is zero.
  opened.store(false, std::memory_order_release);
  return STATUS_SUCCESS;
}

const Descriptor* PushConnectionsManager::Connection::getClassDescriptor() {
  return ClassDescriptor<Connection, PushConnectionsManager>::get(
      "PushConnectionsManager::Connection", &Object::getClassDescriptor, [](Descriptor& d) {
        MethodBuilder builder;
        // Makes close callable by name, so whoever holds a pointer to the connection can end it
        // through a reflected call.
        builder.create(&Connection::close);
        d.addMethod("close", builder);
      });
}

// ---- ConnectionDirect ----

PushConnectionsManager::ConnectionDirect::ConnectionDirect(Natural id, const FieldInstance& field)
    : Connection(id, field.getField()->getType()), mTarget(field.getInstance()) {
  // Kept beside the place inside the object, so that pushValue can tell when the object is gone
  // and the place must not be used.
  mTargetObject = field.getObject();
}

const Descriptor* PushConnectionsManager::ConnectionDirect::getDescriptor() const { return getClassDescriptor(); }

PushConnectionsManager::PushOutcome PushConnectionsManager::ConnectionDirect::pushValue(Reader* reader) {
  if (mTargetObject.get() == nullptr || mTarget.isNull()) return PushOutcome::TARGET_GONE;
  // The value is decoded in place, with no scratch between. Both statuses are tested, so a failure
  // that shows in just one of them still counts.
  if (mTargetDescriptor->unbinarize(reader, mTarget) == STATUS_FAILURE || reader->getStatus() == STATUS_FAILURE) {
    return PushOutcome::UNDECODABLE;
  }
  return PushOutcome::STORED;
}

const Descriptor* PushConnectionsManager::ConnectionDirect::getClassDescriptor() {
  return ClassDescriptor<ConnectionDirect, PushConnectionsManager>::get(
      "PushConnectionsManager::ConnectionDirect", &Connection::getClassDescriptor, [](Descriptor&) {});
}

// ---- ConnectionSet ----

PushConnectionsManager::ConnectionSet::ConnectionSet(Natural id, const FieldInstance& field)
    : Connection(id, field.getField()->getType()),
      mTarget(field.getParent()),
      mSetter(field.getField()->getSetCallback()),
      mNativeBuffer() {
  mTargetObject = field.getObject();
  // One scratch value is made here and reused by each push. When none can be made, mDummyInstance
  // stays unset and openConnection discards the connection.
  if (void* const scratch = scratchFor(mTargetDescriptor, mNativeBuffer, sizeof mNativeBuffer, mMadeScratch)) {
    mDummyInstance.set(scratch, mTargetDescriptor);
  }
}

PushConnectionsManager::ConnectionSet::~ConnectionSet() {
  // The inline buffer is part of this object and must not be given to the type; only an instance
  // the type made is.
  if (mMadeScratch) mTargetDescriptor->deleteInstance(mDummyInstance.instance);
}

const Descriptor* PushConnectionsManager::ConnectionSet::getDescriptor() const { return getClassDescriptor(); }

PushConnectionsManager::PushOutcome PushConnectionsManager::ConnectionSet::pushValue(Reader* reader) {
  if (mTargetObject.get() == nullptr || mSetter == nullptr) return PushOutcome::TARGET_GONE;
  if (mDummyInstance.isNull()) return PushOutcome::UNDECODABLE;
  // A half-decoded value never reaches the setter.
  if (mTargetDescriptor->unbinarize(reader, mDummyInstance) == STATUS_FAILURE ||
      reader->getStatus() == STATUS_FAILURE) {
    return PushOutcome::UNDECODABLE;
  }
  // REFUSED means that the value was decoded in full and the setter turned it down, unlike
  // UNDECODABLE.
  return mSetter->set(mTarget, mDummyInstance) == STATUS_FAILURE ? PushOutcome::REFUSED : PushOutcome::STORED;
}

const Descriptor* PushConnectionsManager::ConnectionSet::getClassDescriptor() {
  return ClassDescriptor<ConnectionSet, PushConnectionsManager>::get(
      "PushConnectionsManager::ConnectionSet", &Connection::getClassDescriptor, [](Descriptor&) {});
}

// ---- Use ----

PushConnectionsManager::Use& PushConnectionsManager::Use::operator=(Use&& other) noexcept {
  // Without this test a move onto itself would release the use it is meant to keep.
  if (this != &other) {
    release();
    mConnection = other.mConnection;
    // The count passes over with the pointer: clearing the source without a decrement means one
    // use is released once.
    other.mConnection = nullptr;
  }
  return *this;
}

void PushConnectionsManager::Use::release() {
  // After the decrement a sweep may delete the connection, so it is not touched again. A second
  // release finds null and does nothing.
  if (mConnection != nullptr) mConnection->mUsers.fetch_sub(1, std::memory_order_acq_rel);
  mConnection = nullptr;
}

// ---- the manager ----

PushConnectionsManager::PushConnectionsManager() : mNextId(0) {}

PushConnectionsManager::~PushConnectionsManager() = default;

const Descriptor* PushConnectionsManager::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* PushConnectionsManager::getClassDescriptor() {
  return ClassDescriptor<PushConnectionsManager>::get("PushConnectionsManager", &Object::getClassDescriptor,
                                                      [](Descriptor& d) {
                                                        MethodBuilder builder;
                                                        builder.create(&PushConnectionsManager::openConnection);
                                                        d.addMethod("openConnection", builder);
                                                      });
}

PushConnectionsManager* PushConnectionsManager::create(Objects* objects) {
  if (objects == nullptr) return nullptr;
  const Objects* const root = objects->getRoot();
  // The manager becomes a child of the root, even when the caller passes a container deeper in the
  // tree.
  return root->createChildObject<PushConnectionsManager>(Name("push_connections_manager"));
}

// Steps past 0 and PREVIOUS_CONNECTION, so neither is handed out as an id. The counter has no
// guard of its own; openConnection calls this with mLock held.
Natural PushConnectionsManager::takeNextId() {
  do {
    ++mNextId;
  } while (mNextId == 0 || mNextId == PREVIOUS_CONNECTION);
  return mNextId;
}

// Deletes closed connections without users and drops entries whose object is gone. The caller
// holds mLock, so use cannot raise a count between the test and the deletion.
void PushConnectionsManager::sweep() {
  // Ids are gathered first and removed after the walk, since a removal during it would shift the
  // entries that the index runs over.
  List<Natural> gone;
  Objects* const root = getRoot();
  for (Integer i = 0; i < mConnections.getCount(); ++i) {
    const auto* entry = mConnections.getIterator(i);
    Connection* const connection = entry->value.get();
    // Such an id is not entered in mSwept, because its type can no longer be read from the
    // connection; use then reports no type for it.
    if (connection == nullptr) {
      gone.pushBackItem(entry->index);  // deleted through the tree
      continue;
    }
    // The acquire load pairs with the decrement in Use::release, so the last user's work is
    // complete before the deletion.
    if (connection->isOpened() || connection->mUsers.load(std::memory_order_acquire) != 0) continue;
    gone.pushBackItem(entry->index);
    // The type is noted before the connection is deleted, since dropping its late values needs the
    // type afterwards.
    mSwept.insertItem(entry->index, connection->mTargetDescriptor);
    // With a root the deletion goes through the tree; without one the unload step is called by
    // hand before the delete.
    if (root != nullptr) {
      root->deleteObject(connection);
    } else {
      connection->onUnload();
      delete connection;
    }
  }
  for (Integer i = 0; i < gone.getCount(); ++i) mConnections.removeValue(gone[i]);
  // The oldest first: ids grow with every open.
  while (mSwept.getCount() > SWEPT_REMEMBERED) mSwept.removeItemAt(0);
}

Status PushConnectionsManager::openConnection(const Name& targetName, const String& fieldPath,
                                              Link<Descriptor> descriptor, ObjectPtr* pushConnection,
                                              Natural* pushId) {
  // Failure is returned only for a missing output. An unknown object or field, or a type mismatch,
  // gives success with an empty pointer and leaves pushId unset, so the caller tests the pointer
  // before using the id.
  if (pushConnection == nullptr || pushId == nullptr) return STATUS_FAILURE;
  *pushConnection = ObjectPtr();
  const Objects* const root = getRoot();
  const Object* const target = root != nullptr ? root->getObject(targetName) : nullptr;
  if (target == nullptr) return STATUS_SUCCESS;
  FieldInstance cursor(target);
  if (!cursor.moveToField(fieldPath) || cursor.getField() == nullptr || cursor.getInstance().isNull()) {
    return STATUS_SUCCESS;
  }
  const Descriptor* const type = cursor.getField()->getType();
  // The descriptors must be the same one, as pushed bytes are decoded as the field's type with no
  // conversion.
  if (type == nullptr || type != descriptor.get()) return STATUS_SUCCESS;

  // Held to the end, so that the sweep, the new id and the table entry are one step for other
  // threads.
  LockHolder hold(mLock);
  sweep();
  Connection* connection = nullptr;
  if (cursor.getField()->getSetCallback() != nullptr) {
    // Built with id 0 and outside the tree, so that a connection without scratch can simply be
    // deleted and uses up no id.
    auto* set = new ConnectionSet(0, cursor);
    if (!set->hasScratch()) {  // nothing to decode into: no connection
      delete set;
      return STATUS_SUCCESS;
    }
    // The id must be set before the insertion below, which takes it as the key.
    set->mId = takeNextId();
    addChildObjectImpl(set, Name(AutoName::getTemporaryName()));
    connection = set;
  } else {
    connection = createChildObject<ConnectionDirect>(Name(AutoName::getTemporaryName()), takeNextId(), cursor);
  }
  // The table holds a link, so a connection deleted through the tree leaves an entry that reads
  // null until a sweep removes it.
  mConnections.insertItem(connection->mId, Link<Connection>(connection));
  *pushConnection = ObjectPtr(connection);
  *pushId = connection->mId;
  return STATUS_SUCCESS;
}

PushConnectionsManager::Use PushConnectionsManager::use(Natural id, const Descriptor** closedType) {
  // A type left here after the call means a closed connection whose late values can be read and
  // dropped. Null with an empty Use means that nothing is known of the id.
  if (closedType != nullptr) *closedType = nullptr;
  LockHolder hold(mLock);
  const auto found = mConnections.findItem(id);
  if (found == mConnections.getEnd()) {
    if (closedType != nullptr) {
      const auto swept = mSwept.findItem(id);
      if (swept != mSwept.getEnd()) *closedType = swept->value;
    }
    return Use();
  }
  Connection* const connection = found->value.get();
  if (connection == nullptr) return Use();
  if (!connection->isOpened()) {
    // Closed but not yet swept answers just as a swept id does, so the caller need not tell them
    // apart.
    if (closedType != nullptr) *closedType = connection->mTargetDescriptor;
    return Use();
  }
  // The returned Use takes over this count and gives it back in release, which does not take the
  // mutex.
  connection->mUsers.fetch_add(1, std::memory_order_acq_rel);
  return Use(connection);
}

// Reads count values and stores none, so that the reader ends behind them and the data after them
// can still be read. False means that this position was not reached.
bool PushConnectionsManager::dropValues(const Descriptor* type, Reader* reader, Natural count) {
  // With nothing to skip, the answer is true even for a null type.
  if (count == 0) return true;
  alignas(8) char inlineBuffer[8] = {};
  bool made = false;
  void* const scratch = scratchFor(type, inlineBuffer, sizeof inlineBuffer, made);
  if (scratch == nullptr) return false;
  const Instance value(scratch, type);
  bool readAll = true;
  for (Natural i = 0; readAll && i < count; ++i) {
    // The first failure ends the loop: if the second of three values fails, the third is not read.
    readAll = type->unbinarize(reader, value) != STATUS_FAILURE && reader->getStatus() != STATUS_FAILURE;
  }
  if (made) type->deleteInstance(scratch);
  return readAll;
}
