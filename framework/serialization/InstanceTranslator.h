// Translators of decoder events into reflected instances.
//
// InstanceDecoderTranslator maps every structure of any decoder's input, from its name and the
// current state, to a new top-level instance named by its type, a field of the current instance,
// an item of a list field, the target of a link field, or a polymorphic item named by its type;
// named values set fields, unnamed values (texts or numbers) append items to lists of values
// (natives, enumerations, value types but names), a number named for such a list is its one
// item (a MAT file's one-element array), and link values are resolved by object name against
// an object context, a placeholder standing in for a target not loaded yet.
// Type names are looked up exactly as registered. An unknown field or nested type fails the
// parse without a log line; an unknown top-level type is logged (developer log). Structures
// nest at most 256 deep (bodies arrive from outside; the parse threads have 1 MiB stacks).
//
// What a failed structure leaves: a new top-level instance or nested object it created is
// released, an item it appended to a list is taken out again; fields it already set on an
// existing target stay set.
//
// The concrete translators:
//   InstanceTranslatorBase    makes new instances through their descriptors, collects the
//                             decoded objects (onLoad as each completes, onDeserialized for all
//                             and the context's onAllObjectsDeserialized once a parse succeeded)
//   InstanceTranslator<T>     keeps the first top-level T (or derived); a top-level structure of
//                             another type is read past, never constructed
//   LinkObjectTranslator      one new object into an existing object's link field
//   ListItemObjectTranslator  one new object as a new item of an existing object's list
//   SingleValueTranslator<T>  exactly one value into an existing instance: the outermost
//                             structure (named by the value's type or a base) decodes into it;
//                             a polymorphic or list item below it gets an instance of its own,
//                             owned by its pointer or list; an inline link target, which nothing
//                             would own, fails
//   CloneSerializer, CloneTranslator   the copy of an object through tiny binary under a new name
#pragma once

#include "framework/objects/Context.h"
#include "framework/objects/Object.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"
#include "framework/serialization/Decoder.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/List.h"
#include "platform/base/Name.h"

class Field;
class ListBasedDescriptor;

class InstanceDecoderTranslator : public DecoderTranslator {
 public:
  // The decoding state of one open structure, handed to the decoder as the data of its context.
  struct ContextState {
    ContextState() = default;
    ContextState(const ContextState&) = delete;
    ContextState& operator=(const ContextState&) = delete;
    // Deletes the nameless field made for a top-level list.
    ~ContextState();

    void* instance = nullptr;
    const Descriptor* instanceDescriptor = nullptr;
    const Field* field = nullptr;
    const Descriptor* fieldDescriptor = nullptr;
    void* createdInstance = nullptr;
    const Descriptor* createdInstanceDescriptor = nullptr;
    bool arrayInstance = false;
    void* targetArray = nullptr;
    const ListBasedDescriptor* arrayDescriptor = nullptr;
    // A structure read past: everything inside it is accepted and ignored.
    bool skipped = false;
  };

  static constexpr int kDeepestNesting = 256;

  InstanceDecoderTranslator() : objectContext(nullptr) {}
  // Deletes the placeholders it made that no container holds any more: those a real object
  // took over stand idle, and those of a translator without a container belong to nobody.
  ~InstanceDecoderTranslator() override;

  // ---- events ----

  void* getBeginContextUserData() override;
  Status onStructureBegin(DecoderContext& context, const String& name) override;
  Status onStructureEnd(DecoderContext& context) override;
  Status onValue(DecoderContext& context, const String& name, const String& value) override;
  Status onValue(DecoderContext& context, const String& name, double value) override;
  Status onValue(DecoderContext& context, const String& value) override;
  Status onValue(DecoderContext& context, double value) override;
  void onCompleted() override {}
  // A member of the open instance (not of a list or holder being read) whose type is a list,
  // a set or a map.
  bool isListMember(DecoderContext& context, const String& name) override;

  // ---- hooks ----

  // The instance into which a structure named by a type is decoded (null fails it).
  virtual void* getNewTopInstance(const Descriptor* type) = 0;
  virtual bool checkTopInstanceType(const Descriptor* type);
  // The exact registry entry, or null.
  virtual const Descriptor* getDescriptor(const String& typeName);
  virtual void prepareToDecodeInstance(const Descriptor* type, void*& targetArray,
                                       const ListBasedDescriptor*& arrayDescriptor);
  virtual void afterTopInstanceDecoded(bool isTop, void* instance, const Descriptor* type);
  virtual void onObjectLoaded(Object* object);
  virtual bool onValueProcessing(const Descriptor* instanceDescriptor);
  virtual Status postOnValue(DecoderContext& context, const String& name, const String& value);
  virtual Object* getObjectLink(const String& name);
  // Runs before a Name field takes a name read from the input: an object of that name is
  // displaced (its links move to a placeholder of the name, its entry leaves the index).
  virtual void onFieldName(Name& name);

  // What a name read from the input does to an object of the context's root that holds it
  // already: DISPLACE it (the default: a load re-creates what it describes), the same but never
  // the root container itself (RECREATE), or REFUSE: the parse fails and nothing is displaced.
  enum class TakenNames { DISPLACE, RECREATE, REFUSE };
  void setTakenNames(TakenNames policy) { mTakenNames = policy; }
  // The name that a refusal was for; empty when none was refused.
  const Name& getRefusedName() const { return mRefusedName; }
  // Whether a top-level structure of this type is decoded at all; false reads past it.
  virtual bool isTopInstanceWanted(const Descriptor* type);
  // The instance of a typed structure inside a link or polymorphic holder (holder is the
  // holder's type); getNewTopInstance by default.
  virtual void* getNewNestedInstance(const Descriptor* type, const Descriptor* holder);
  // Whether the top-level instances this translator makes are its own to release.
  virtual bool ownsNewInstances() const { return true; }
  // For a load into a temporary container, which deletes nothing: a named object that a later
  // type structure replaces in its holder is then held by nothing and goes like an unnamed one.
  void setTemporaryRoot(bool temporary) { mTemporaryRoot = temporary; }
  // Deletes the inline link targets read into a temporary container that the kept instance does
  // not reach through its links, polymorphic members, lists and structures (those of top-level
  // objects the loader released, and targets that only link to each other or to themselves);
  // what the kept instance reaches stays, its caller's.
  void releaseUnlinkedTargets(const Instance& kept);
  // Deletes every inline link target read into a temporary container that is still there, for
  // a failed load, which hands out nothing: a named one that a later object of its name
  // displaced from the container is held by nothing else.
  void releaseLinkTargets();

  // ---- helpers ----

  Object* linkObject(const String& name);
  bool isListItem(const Descriptor* fieldDescriptor, const ListBasedDescriptor*& list, const Descriptor*& item) const;
  Status addReferencedItemListItem(void* object, void* instance, const Field* field, const ListBasedDescriptor* list,
                                   const Descriptor* itemDescriptor);

  Context* getObjectContext() const { return objectContext; }
  // Deletes every placeholder linkObject made, for a loader that reads in a container of its
  // own (links to them then read null).
  void deletePlaceholders();
  // Deletes now the objects that the input made and nothing holds (otherwise released with the
  // translator), for a loader that releases its container before the translator.
  void releaseUnheld();
  // Whether instance is an object that its root container holds under its name (and so owns).
  static bool isHeldByItsRoot(const void* instance, const Descriptor* type);

 protected:
  // The field named name of type or of one of its superclasses, or null.
  static const Field* findField(const Descriptor* type, const String& name);
  // Sets the field of the state's instance from a source value (its set callback or its type's
  // set), then the changed callback when that did not fail.
  static Status setField(const ContextState& state, const Field& field, const Instance& source);
  void setParentLink(void* instance, const Descriptor* type);
  // Takes back what a failed structure made.
  void releaseCreated(void* instance, const Descriptor* type, const ContextState* owner, bool listItem);
  // Keeps an instance that the input made but nothing holds (no container, no member) for its
  // release with the translator: the objects' hooks may still reach it until the parse ends.
  void dropUnheld(void* instance, const Descriptor* type);

  ContextState firstState;
  Context* objectContext;
  int mDepth = 0;
  TakenNames mTakenNames = TakenNames::DISPLACE;
  bool mTemporaryRoot = false;
  Name mRefusedName;
  List<Object*> mPlaceholders;
  struct Dropped {
    void* instance;
    const Descriptor* type;
  };
  List<Dropped> mDropped;
  // The inline link targets read into a temporary container, watched: they read null once gone.
  List<Link<Object>> mLinkTargets;
};

class InstanceTranslatorBase : public InstanceDecoderTranslator {
 public:
  // The outermost structures are new top-level instances.
  explicit InstanceTranslatorBase(Context* context);
  // ... fields of instance.
  InstanceTranslatorBase(Instance& instance, Context* context);
  // ... content of field of instance.
  InstanceTranslatorBase(Instance& instance, const Field* field, Context* context);

  void onCompleted() override;
  void* getNewTopInstance(const Descriptor* type) override;
  void afterTopInstanceDecoded(bool isTop, void* instance, const Descriptor* type) override;
  virtual void onTopInstanceCreated(void* instance, const Descriptor* type) = 0;
  // Each object's onDeserialized, then the list emptied (no context call).
  void onAllObjectsDeserialized();

  // The top-level instances decoded, in order, for a loader to release those it does not
  // hand out.
  struct TopInstance {
    void* instance;
    const Descriptor* type;
  };
  const List<TopInstance>& getTopInstances() const { return mTopInstances; }

 protected:
  // Watched: an object the input replaced (a polymorphic member given twice) is gone by the end.
  List<Link<Object>> objects;
  List<TopInstance> mTopInstances;
};

namespace SerializationInternal {
// The descriptor that an InstanceTranslator<T> keeps: T's one descriptor, a class's or a
// container's (a list's comes from ListDescriptor.h, which the loading unit includes).
template <class T>
const Descriptor* keptDescriptor() {
  return DescriptorHelper<T>::getDescriptor();
}
// Whether an instance of type may stand where one of kept is wanted (the top-level instance an
// InstanceTranslator keeps, the target of a link or polymorphic member): of kept or derived, and
// an enumeration only when kept is one (an enumeration's descriptor derives from the class of
// enumeration descriptors, which are objects).
inline bool isKeptType(const Descriptor* type, const Descriptor* kept) {
  return type != nullptr && type->isADescriptor(kept) && (kept->isEnum() || !type->isEnum());
}
}  // namespace SerializationInternal

template <class T>
class InstanceTranslator : public InstanceTranslatorBase {
 public:
  explicit InstanceTranslator(Context* context) : InstanceTranslatorBase(context), created(nullptr) {}
  InstanceTranslator(Instance& instance, const Field* field, Context* context)
      : InstanceTranslatorBase(instance, field, context), created(nullptr) {}

  void onTopInstanceCreated(void* instance, const Descriptor* type) override {
    if (created == nullptr && SerializationInternal::isKeptType(type, SerializationInternal::keptDescriptor<T>())) {
      created = static_cast<T*>(instance);
    }
  }
  bool isTopInstanceWanted(const Descriptor* type) override {
    return SerializationInternal::isKeptType(type, SerializationInternal::keptDescriptor<T>());
  }

  T* created;
};

class LinkObjectTranslator : public InstanceTranslator<Object> {
 public:
  LinkObjectTranslator(Instance& owner, const Field* field, Context* context)
      : InstanceTranslator<Object>(owner, field, context) {}
  Status onStructureBegin(DecoderContext& context, const String& name) override;
};

class ListItemObjectTranslator : public InstanceTranslator<Object> {
 public:
  ListItemObjectTranslator(Instance& owner, const Field* field, Context* context)
      : InstanceTranslator<Object>(owner, field, context) {}
  Status onStructureBegin(DecoderContext& context, const String& name) override;
};

class CloneTranslator : public InstanceTranslator<Object> {
 public:
  CloneTranslator(Context* context, const Name& newName, const Name& oldName)
      : InstanceTranslator<Object>(context), newName(newName), oldName(oldName) {}
  void onFieldName(Name& name) override;

  Name newName;
  Name oldName;
};

// Writes the clonable fields only, linked objects by name, in tiny binary.
class CloneSerializer : public Serializer {
 public:
  CloneSerializer();
  bool isCanSave(const Field* field) const override;

  // The copy of source named newName, decoded in source's root; null when it cannot be made.
  // The caller owns the copy.
  static Object* clone(const Object* source, const Name& newName);
};

class SingleValueTranslatorBase : public InstanceDecoderTranslator {
 public:
  explicit SingleValueTranslatorBase(const Instance& value) : valueInstance(value) {}

  void onCompleted() override {}
  void* getNewTopInstance(const Descriptor* type) override;
  bool checkTopInstanceType(const Descriptor* type) override;
  // Only the first top-level structure is the value: the ones after it are the objects its links
  // name, which the writer exports behind it; they are skipped.
  bool isTopInstanceWanted(const Descriptor* type) override;
  void prepareToDecodeInstance(const Descriptor* type, void*& targetArray,
                               const ListBasedDescriptor*& arrayDescriptor) override;
  bool onValueProcessing(const Descriptor* instanceDescriptor) override;
  Status postOnValue(DecoderContext& context, const String& name, const String& value) override;
  void* getNewNestedInstance(const Descriptor* type, const Descriptor* holder) override;
  bool ownsNewInstances() const override { return false; }

  Status onValueImpl(DecoderContext& context, const Descriptor* descriptor, const String& value, Instance& target);

  Instance valueInstance;

 private:
  bool mValueTaken = false;  // the value's own structure has begun
};

template <class T>
class SingleValueTranslator : public SingleValueTranslatorBase {
 public:
  explicit SingleValueTranslator(const Instance& value) : SingleValueTranslatorBase(value) {}
};
