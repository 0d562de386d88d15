#include "framework/serialization/InstanceTranslator.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/collections/ListBasedDescriptor.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"
#include "framework/objects/Objects.h"
#include "framework/objects/PlaceHolder.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/Field.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/serialization/TinyBinary.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

namespace {

const char* const kSource = "Common/Framework/InstanceDecoderTranslator";

bool isReferenced(const Descriptor* type) { return type != nullptr && (type->isLink() || type->isPolymorphicItem()); }

using SerializationInternal::isObjectType;

const Descriptor* textDescriptor() { return DescriptorHelper<String>::getDescriptor(); }

// Whether an unnamed value appends an item of this type: one that the serializer writes as a
// plain value rather than a structure, a list or a polymorphic item (natives, enumerations,
// Guids and the other value types). Names are left out: an item is not resolved against the
// context as a name field is. Anything else (a map's entries) refuses an unnamed value.
bool isWrittenAsValue(const Descriptor* item) {
  if (item->isADescriptor(DescriptorHelper<Name>::getDescriptor())) return false;
  if (item->isEnum()) return true;
  return !item->getHaveFields() && !item->isArray() && !item->isPolymorphicItem();
}

// A key-based container (set, map) copies the item into its sorted place: the detached item
// made for it by newInstance goes afterwards. A plain list gives its own slot, which stays.
void addListItem(const ListBasedDescriptor* list, const Field* field, void* owner, void* element) {
  list->addInstance(field, owner, element);
  if (element != nullptr && list->isKeyBased() && list->child != nullptr) list->child->deleteInstance(element);
}

// A new item of the list in owner's field, read from its text (a text the item refuses leaves
// the new item as it was made).
Status appendValueItem(const ListBasedDescriptor* list, const Descriptor* item, const Field* field, void* owner,
                       const String& text) {
  void* element = list->newInstance(field, owner);
  if (element == nullptr) return STATUS_FAILURE;
  (void)item->set(Instance(element, item), Instance(&text, textDescriptor()));
  addListItem(list, field, owner, element);
  return STATUS_SUCCESS;
}

// The text of a number for an item that reads text: whole numbers in all their digits (the
// shortest form of 4e9 is "4e+09", which an integer item would read as 4).
String numberText(double value) {
  String text;
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e18) {
    valueToString(static_cast<long long>(value), text);
  } else {
    valueToString(value, text);
  }
  return text;
}

// The object in state when field is its own parent link; null for any other field.
Object* parentLinkOwner(const InstanceDecoderTranslator::ContextState& state, const Field& field) {
  if (!isObjectType(state.instanceDescriptor)) return nullptr;
  Object* owner = static_cast<Object*>(state.instance);
  return field.getInstance(state.instance) == static_cast<void*>(&owner->parent) ? owner : nullptr;
}

// Whether target as the parent of owner would close a ring of parents: target is owner or lies
// below it. No walk up to a root would ever leave the ring (the bound only guards against a ring
// already there).
bool closesParentRing(const Object* owner, const void* target) {
  if (owner == nullptr || target == nullptr) return false;
  const Object* up = static_cast<const Object*>(target);
  for (int steps = 0; up != nullptr && steps < (1 << 16); ++steps, up = up->getParent()) {
    if (up == owner) return true;
  }
  return false;
}

// The root whose item set holds owner's entry, or null.
Objects* registeringRootOf(const Object* owner) {
  const Object* up = owner->getParent();
  Objects* root = up != nullptr ? up->getRoot() : nullptr;
  return root != nullptr && root != owner && root->getAs<Objects>() != nullptr &&
                 root->getObject(owner->getName()) == owner
             ? root->editAs<Objects>()
             : nullptr;
}

// Sets a link field from the input. An object's own parent link moves its entry as a re-parenting
// does: out of the root that registers it, into the new parent's root under the same name. Left
// behind, the entry would keep the hash of the name that a later rename below the new parent
// gives the object, and the old root's item set would break.
void setLinkFromInput(Object* owner, const ReferencedItemBaseDescriptor* link, void* place, void* target) {
  Objects* before = owner != nullptr && !owner->getName().isEmpty() ? registeringRootOf(owner) : nullptr;
  if (before != nullptr) before->removeObject(owner);
  link->setInstance(place, target);
  if (before == nullptr) return;
  const Object* up = owner->getParent();
  Objects* after = up != nullptr ? up->getRoot() : nullptr;
  if (after != nullptr && after != owner && after->getAs<Objects>() != nullptr) {
    (void)after->editAs<Objects>()->addObject(owner);
  }
}

Status refuseParentRing() {
  Log::error("Unserialization failed: an object would be its own parent");
  return STATUS_FAILURE;
}

// Whether a link to objects of class wanted may hold target, an object found by its name: one of
// that class or derived. A placeholder stands for an object still to come, which must then be of
// the narrowest class its links want (no class derives from two unrelated ones).
bool linksAs(Object* target, const Descriptor* wanted) {
  if (target == nullptr || wanted == nullptr) return true;
  if (PlaceHolder* const stand = dynamic_cast<PlaceHolder*>(target)) {
    if (stand->type == nullptr || wanted->isADescriptor(stand->type)) {
      stand->type = wanted;
      return true;
    }
    return stand->type->isADescriptor(wanted);
  }
  return SerializationInternal::isKeptType(target->getDescriptor(), wanted);
}

// A link's pointer to its class would reach an object of another one: corrupt memory.
Status refuseLinkType(const String& name, const Descriptor* wanted) {
  Log::error("Unserialization failed: the object %0 is no %1, the class its link takes", name, wanted->getClassName());
  return STATUS_FAILURE;
}

}  // namespace

// ---- ContextState ----

InstanceDecoderTranslator::ContextState::~ContextState() {
  if (field != nullptr && field->getName().isEmpty()) delete field;
}

InstanceDecoderTranslator::~InstanceDecoderTranslator() {
  releaseUnheld();
  for (Integer i = 0; i < mPlaceholders.getCount(); ++i) {
    Object* placeholder = mPlaceholders[i];
    const Objects* root = placeholder->getRoot();
    if (root == nullptr || root->getAs<Objects>() == nullptr || root->getObject(placeholder->getName()) != placeholder) {
      delete placeholder;
    }
  }
}

void InstanceDecoderTranslator::deletePlaceholders() {
  for (Integer i = 0; i < mPlaceholders.getCount(); ++i) {
    Object* placeholder = mPlaceholders[i];
    if (Objects* root = placeholder->getRoot(); root != nullptr && root->getAs<Objects>() != nullptr) {
      root->editAs<Objects>()->deleteObject(placeholder);
    } else {
      delete placeholder;
    }
  }
  mPlaceholders.clear();
}

void InstanceDecoderTranslator::releaseUnheld() {
  for (Integer i = 0; i < mDropped.getCount(); ++i) mDropped[i].type->deleteInstance(mDropped[i].instance);
  mDropped.clear();
}

namespace {

// A link target read into a temporary container, through the container (which lets go of its
// entry, if it still has one).
void deleteLinkTarget(Object* target) {
  if (Objects* root = target->getRoot(); root != nullptr && root != target && root->getAs<Objects>() != nullptr) {
    root->editAs<Objects>()->deleteObject(target);
  } else {
    delete target;
  }
}

}  // namespace

namespace {

// The walk from a kept instance over what its links, polymorphic members, lists and structures
// lead to. Links are followed only into the link targets the load made (never into the
// container, a descriptor or anything else the load did not make); what a polymorphic member
// owns was made by the load too.
class TargetWalk {
 public:
  explicit TargetWalk(const std::unordered_set<const Object*>& targets) : mTargets(targets) {}

  // Iterative: a list of links may chain its targets by name, one after the other, as far as the
  // input goes, and the parse threads have small stacks.
  void walk(const Instance& start) {
    std::vector<Instance> pending{start};
    while (!pending.empty()) {
      const Instance value = pending.back();
      pending.pop_back();
      const Descriptor* const type = value.descriptor;
      if (value.instance == nullptr || !mayLead(type)) continue;
      if (isReferenced(type)) {
        const Instance item =
            static_cast<const ReferencedItemBaseDescriptor*>(type)->getReferencedItem(value.instance);
        if (item.instance == nullptr || item.descriptor == nullptr) continue;
        if (isObjectType(item.descriptor)) {
          const Object* const object = static_cast<const Object*>(item.instance);
          if (type->isLink() && mTargets.count(object) == 0) continue;
          // Links may form rings: an object met again is not walked again.
          if (!mReached.insert(object).second) continue;
        }
        pending.push_back(item);
      } else if (type->isArray()) {
        StoredEnumerator<Instance> items;
        type->getEnumerable(items, value);
        Instance item;
        while (items.getNext(item)) pending.push_back(item);
      } else {
        for (Descriptor::Accessor field = type->getBegin(); field != type->getEnd(); ++field) {
          pending.push_back(Instance(field->getInstance(value.instance), field->getType()));
        }
      }
    }
  }

  void markReached(const Object* object) { mReached.insert(object); }
  bool isReached(const Object* object) const { return mReached.count(object) != 0; }

 private:
  // Whether a value of the type may lead to an object, from the type alone, so that the walk
  // skips values and lists of them. An enumeration leads nowhere (its descriptor's superclass
  // describes enumeration descriptors, not the value); a type met again while it is looked at
  // counts as one that may.
  bool mayLead(const Descriptor* type) {
    if (type == nullptr || type->isEnum()) return false;
    if (isReferenced(type)) return true;
    const auto found = mLeads.find(type);
    if (found != mLeads.end()) return found->second;
    mLeads[type] = true;
    bool result = false;
    if (type->isArray()) {
      const Descriptor* const item = static_cast<const ListBasedDescriptor*>(type)->child;
      result = item != nullptr && mayLead(item);
    } else {
      for (Descriptor::Accessor field = type->getBegin(); field != type->getEnd() && !result; ++field) {
        result = mayLead(field->getType());
      }
    }
    mLeads[type] = result;
    return result;
  }

  const std::unordered_set<const Object*>& mTargets;
  std::unordered_set<const Object*> mReached;
  std::unordered_map<const Descriptor*, bool> mLeads;
};

}  // namespace

void InstanceDecoderTranslator::releaseUnlinkedTargets(const Instance& kept) {
  std::unordered_set<const Object*> targets;
  for (Integer i = 0; i < mLinkTargets.getCount(); ++i) {
    if (const Object* target = mLinkTargets[i].get()) targets.insert(target);
  }
  if (!targets.empty()) {
    TargetWalk walk(targets);
    if (kept.instance != nullptr && isObjectType(kept.descriptor)) {
      walk.markReached(static_cast<const Object*>(kept.instance));
    }
    walk.walk(kept);
    for (Integer i = 0; i < mLinkTargets.getCount(); ++i) {
      // (One may have gone with another already: its watch reads null then.)
      Object* target = const_cast<Object*>(mLinkTargets[i].get());
      if (target != nullptr && !walk.isReached(target)) deleteLinkTarget(target);
    }
  }
  mLinkTargets.clear();
}

void InstanceDecoderTranslator::releaseLinkTargets() {
  for (Integer i = 0; i < mLinkTargets.getCount(); ++i) {
    // (One may have gone with another already: its watch reads null then.)
    if (Object* target = const_cast<Object*>(mLinkTargets[i].get())) deleteLinkTarget(target);
  }
  mLinkTargets.clear();
}

bool InstanceDecoderTranslator::isHeldByItsRoot(const void* instance, const Descriptor* type) {
  if (instance == nullptr || !isObjectType(type)) return false;
  const Object* object = static_cast<const Object*>(instance);
  if (object->getName().isEmpty()) return false;
  const Objects* root = object->getRoot();
  return root != nullptr && root != object && root->getAs<Objects>() != nullptr &&
         root->getObject(object->getName()) == object;
}

void InstanceDecoderTranslator::dropUnheld(void* instance, const Descriptor* type) {
  if (instance == nullptr || type == nullptr || isHeldByItsRoot(instance, type)) return;
  mDropped.pushBackItem(Dropped{instance, type});
}

// ---- hooks ----

void* InstanceDecoderTranslator::getBeginContextUserData() {
  return firstState.instance != nullptr ? &firstState : nullptr;
}

bool InstanceDecoderTranslator::checkTopInstanceType(const Descriptor*) { return true; }

const Descriptor* InstanceDecoderTranslator::getDescriptor(const String& typeName) { return Descriptors::get(typeName); }

void InstanceDecoderTranslator::prepareToDecodeInstance(const Descriptor*, void*&, const ListBasedDescriptor*&) {}

void InstanceDecoderTranslator::afterTopInstanceDecoded(bool, void*, const Descriptor*) {}

void InstanceDecoderTranslator::onObjectLoaded(Object* object) { object->onLoad(); }

bool InstanceDecoderTranslator::onValueProcessing(const Descriptor*) { return true; }

Status InstanceDecoderTranslator::postOnValue(DecoderContext&, const String&, const String&) { return STATUS_SUCCESS; }

Object* InstanceDecoderTranslator::getObjectLink(const String& name) { return linkObject(name); }

bool InstanceDecoderTranslator::isTopInstanceWanted(const Descriptor*) { return true; }

void* InstanceDecoderTranslator::getNewNestedInstance(const Descriptor* type, const Descriptor*) {
  return getNewTopInstance(type);
}

// ---- helpers ----

const Field* InstanceDecoderTranslator::findField(const Descriptor* type, const String& name) {
  // An enumeration's value has no fields: its descriptor's superclass describes enumeration
  // descriptors, whose fields (an object's name among them) would be applied to the value.
  if (type == nullptr || type->isEnum()) return nullptr;
  const Descriptor::FieldMap& own = type->getFields();
  const auto entry = own.findItem(name);
  if (entry != own.getEnd()) return &entry->value;
  return type->getField(name);
}

Status InstanceDecoderTranslator::setField(const ContextState& state, const Field& field, const Instance& source) {
  const Instance owner(state.instance, state.instanceDescriptor);
  Status status;
  if (Setter* setter = field.getSetCallback()) {
    status = setter->set(owner, source);
  } else {
    const Descriptor* type = field.getType();
    status = type != nullptr ? type->set(Instance(field.getInstance(state.instance), type), source) : STATUS_FAILURE;
  }
  if (status != STATUS_FAILURE && field.changedCallback != nullptr) field.changedCallback(owner, field);
  return status;
}

void InstanceDecoderTranslator::setParentLink(void* instance, const Descriptor* type) {
  if (!isObjectType(type) || objectContext == nullptr || objectContext->getParent() == nullptr) return;
  static_cast<Object*>(instance)->parent = const_cast<Object*>(objectContext->getParent());
}

bool InstanceDecoderTranslator::isListItem(const Descriptor* fieldDescriptor, const ListBasedDescriptor*& list,
                                           const Descriptor*& item) const {
  if (fieldDescriptor == nullptr || !fieldDescriptor->isArray()) return false;
  list = static_cast<const ListBasedDescriptor*>(fieldDescriptor);
  item = list->child;
  return true;
}

Status InstanceDecoderTranslator::addReferencedItemListItem(void* object, void* instance, const Field* field,
                                                            const ListBasedDescriptor* list,
                                                            const Descriptor* itemDescriptor) {
  if (!isReferenced(itemDescriptor)) return STATUS_FAILURE;
  void* element = list->newInstance(field, instance);
  if (element != nullptr) static_cast<const ReferencedItemBaseDescriptor*>(itemDescriptor)->setInstance(element, object);
  addListItem(list, field, instance, element);
  return STATUS_SUCCESS;
}

void InstanceDecoderTranslator::releaseCreated(void* instance, const Descriptor* type, const ContextState* owner,
                                               bool listItem) {
  if (instance == nullptr || type == nullptr) return;
  if (!listItem) {
    type->deleteInstance(instance);
    return;
  }
  static_cast<const ListBasedDescriptor*>(owner->fieldDescriptor)->dropNewInstance(owner->field, owner->instance,
                                                                                  instance);
}

bool InstanceDecoderTranslator::isListMember(DecoderContext& context, const String& name) {
  const ContextState* state = static_cast<const ContextState*>(context.getDataContext());
  if (state == nullptr || state->skipped || state->field != nullptr) return false;
  const Field* field = findField(state->instanceDescriptor, name);
  return field != nullptr && field->getType() != nullptr && field->getType()->isArray();
}

// ---- structures ----

Status InstanceDecoderTranslator::onStructureBegin(DecoderContext& context, const String& name) {
  ContextState* state = static_cast<ContextState*>(context.getDataContext());
  if (mDepth >= kDeepestNesting) {
    Log::error("Unserialization failed: structures nested deeper than %0 levels", kDeepestNesting);
    return STATUS_FAILURE;
  }
  ContextState sub;
  const Field* field = nullptr;
  const Descriptor* fieldType = nullptr;
  // What this structure made, for its release when its content fails.
  enum class Made { NOTHING, TOP, NESTED, LIST_ITEM } made = Made::NOTHING;

  if (state != nullptr && state->skipped) {
    sub.skipped = true;
  } else if (state == nullptr) {
    const Descriptor* type = getDescriptor(name);
    if (type == nullptr) {
      const StringizerOf<String> argument{name};
      const Stringizer* const arguments[] = {&argument};
      Log::logFormat(Log::PLAIN, "Unserialization failed: impossible to find the descriptor for %0 type", 1,
                     arguments);
      return STATUS_FAILURE;
    }
    if (!checkTopInstanceType(type)) return STATUS_FAILURE;
    if (!isTopInstanceWanted(type)) {
      sub.skipped = true;
    } else {
      void* instance = getNewTopInstance(type);
      if (instance == nullptr) return STATUS_FAILURE;
      made = Made::TOP;
      sub.instance = instance;
      sub.instanceDescriptor = type;
      if (type->isArray()) {
        // The items go through a nameless field at offset 0 of the list itself.
        Field* temporary = new Field(String(), nullptr);
        temporary->setFieldValues(type, 0);
        sub.field = temporary;
        sub.fieldDescriptor = type;
        sub.arrayInstance = true;
      } else {
        setParentLink(instance, type);
      }
    }
  } else if (state->field != nullptr) {
    const Descriptor* holder = state->fieldDescriptor;
    const ListBasedDescriptor* list = nullptr;
    const Descriptor* itemType = nullptr;
    const bool inList = isListItem(holder, list, itemType);
    void* instance = nullptr;
    const Descriptor* type = nullptr;
    if (isReferenced(holder) || (inList && isReferenced(itemType))) {
      type = Descriptors::get(name);
      if (type == nullptr) return STATUS_FAILURE;
      // The holder keeps a pointer to its own class: an unrelated type behind it is corrupt memory.
      const Descriptor* wanted = static_cast<const ReferencedItemBaseDescriptor*>(inList ? itemType : holder)->child;
      if (wanted != nullptr && !SerializationInternal::isKeptType(type, wanted)) return STATUS_FAILURE;
      instance = getNewNestedInstance(type, inList ? itemType : holder);
      made = Made::NESTED;
    } else if (inList) {
      // The structure's name is not looked at: writers use "item".
      instance = list->newInstance(state->field, state->instance);
      type = itemType;
      made = Made::LIST_ITEM;
    }
    if (instance == nullptr) return STATUS_FAILURE;
    sub.instance = instance;
    sub.instanceDescriptor = type;
    setParentLink(instance, type);
    // Of several type structures in one holder the last is kept: the one it replaces goes.
    if (!inList && state->createdInstance != nullptr) {
      if (mTemporaryRoot) {
        mDropped.pushBackItem(Dropped{state->createdInstance, state->createdInstanceDescriptor});
      } else {
        dropUnheld(state->createdInstance, state->createdInstanceDescriptor);
      }
    }
    state->createdInstance = instance;
    state->createdInstanceDescriptor = type;
  } else {
    field = findField(state->instanceDescriptor, name);
    if (field == nullptr) return STATUS_FAILURE;
    fieldType = field->getType();
    if (fieldType == nullptr) return STATUS_FAILURE;
    if (isReferenced(fieldType) || fieldType->isArray()) {
      sub.instance = state->instance;
      sub.instanceDescriptor = state->instanceDescriptor;
      sub.field = field;
      sub.fieldDescriptor = fieldType;
    } else {
      sub.instance = field->getInstance(state->instance);
      sub.instanceDescriptor = fieldType;
    }
  }

  if (!sub.skipped) prepareToDecodeInstance(sub.instanceDescriptor, sub.targetArray, sub.arrayDescriptor);
  DecoderContext child(context, &sub);
  bool finished = false;
  ++mDepth;
  const Status status = context.getDecoder()->continueParse(child, finished);
  --mDepth;
  if (status != STATUS_SUCCESS) {
    // A link or polymorphic field's target is handed over only once the field ends.
    if (isReferenced(fieldType)) dropUnheld(sub.createdInstance, sub.createdInstanceDescriptor);
    if (made == Made::NESTED || made == Made::LIST_ITEM) state->createdInstance = nullptr;
    // A top-level instance may be the caller's own (a single value).
    if (made == Made::NESTED || made == Made::LIST_ITEM || (made == Made::TOP && ownsNewInstances())) {
      releaseCreated(sub.instance, sub.instanceDescriptor, state, made == Made::LIST_ITEM);
    }
    return status;
  }
  if (sub.skipped) return STATUS_SUCCESS;

  if (!sub.arrayInstance && sub.field != nullptr) {
    // A link or polymorphic field: its target is the last type structure inside it.
    if (isReferenced(fieldType) && sub.createdInstance != nullptr) {
      // A link does not own its target: an inline object without a name is held by nothing,
      // so it goes and the link stays as it was.
      if (fieldType->isLink() && isObjectType(sub.createdInstanceDescriptor) &&
          !isHeldByItsRoot(sub.createdInstance, sub.createdInstanceDescriptor)) {
        dropUnheld(sub.createdInstance, sub.createdInstanceDescriptor);
        return STATUS_SUCCESS;
      }
      Object* const owner = parentLinkOwner(*state, *field);
      if (closesParentRing(owner, sub.createdInstance)) return refuseParentRing();
      setLinkFromInput(owner, static_cast<const ReferencedItemBaseDescriptor*>(fieldType),
                       field->getInstance(state->instance), sub.createdInstance);
      if (mTemporaryRoot && fieldType->isLink() && isObjectType(sub.createdInstanceDescriptor)) {
        mLinkTargets.pushBackItem(Link<Object>(static_cast<const Object*>(sub.createdInstance)));
      }
    }
    return STATUS_SUCCESS;
  }
  afterTopInstanceDecoded(state == nullptr, sub.instance, sub.instanceDescriptor);
  const ListBasedDescriptor* listDescriptor = nullptr;
  const Descriptor* itemDescriptor = nullptr;
  if (state != nullptr && isListItem(state->fieldDescriptor, listDescriptor, itemDescriptor)) {
    if (isReferenced(itemDescriptor)) {
      // A list of links keeps its inline targets, named or not (the writer puts them there): the
      // caller owns them as it owns a link field's, and a failed load releases them with the rest.
      const bool linkTarget = itemDescriptor->isLink() && isObjectType(sub.instanceDescriptor);
      if (addReferencedItemListItem(sub.instance, state->instance, state->field, listDescriptor, itemDescriptor) ==
          STATUS_FAILURE) {
        return Log::report(STATUS_FAILURE,
                           "addReferencedItemListItem(subState.instance, state->instance, state->field, "
                           "listDescriptor, itemDescriptor)",
                           __PRETTY_FUNCTION__, kSource, __LINE__);
      }
      if (mTemporaryRoot && linkTarget) mLinkTargets.pushBackItem(Link<Object>(static_cast<const Object*>(sub.instance)));
    } else {
      addListItem(listDescriptor, state->field, state->instance, sub.instance);
    }
  }
  return STATUS_SUCCESS;
}

Status InstanceDecoderTranslator::onStructureEnd(DecoderContext&) { return STATUS_SUCCESS; }

// ---- values ----

Status InstanceDecoderTranslator::onValue(DecoderContext& context, const String& name, const String& value) {
  ContextState* state = static_cast<ContextState*>(context.getDataContext());
  if (state != nullptr && state->skipped) return STATUS_SUCCESS;
  if (!onValueProcessing(state != nullptr ? state->instanceDescriptor : nullptr)) {
    return postOnValue(context, name, value);
  }
  if (state == nullptr) return STATUS_FAILURE;
  const Field* field = findField(state->instanceDescriptor, name);
  if (field == nullptr) return STATUS_FAILURE;
  const Descriptor* type = field->getType();
  if (type == nullptr) return STATUS_FAILURE;

  if (type->isLink()) {
    const ReferencedItemBaseDescriptor* link = static_cast<const ReferencedItemBaseDescriptor*>(type);
    void* target = nullptr;
    if (link->child != nullptr && link->child->isADescriptor(Descriptor::getClassDescriptor())) {
      target = Descriptors::get(value);
    } else {
      target = getObjectLink(value);
      if (!linksAs(static_cast<Object*>(target), link->child)) return refuseLinkType(value, link->child);
    }
    Object* const owner = parentLinkOwner(*state, *field);
    if (closesParentRing(owner, target)) return refuseParentRing();
    if (target != nullptr) setLinkFromInput(owner, link, field->getInstance(state->instance), target);
    return STATUS_SUCCESS;
  }

  if (type->isPolymorphicItem() && value.isEmpty()) {
    // What the writer gives a pointer that holds nothing.
    (void)static_cast<const ReferencedItemBaseDescriptor*>(type)->setInstance(field->getInstance(state->instance),
                                                                              nullptr);
    return STATUS_SUCCESS;
  }
  Status status;
  if (type->isADescriptor(DescriptorHelper<Name>::getDescriptor())) {
    if (value.isEmpty()) return STATUS_SUCCESS;
    Name resolved = objectContext != nullptr ? objectContext->getObjectName(Name(value)) : Name(value);
    // An object taking the name that links wait for takes their links: it must be of their class.
    if (objectContext != nullptr && isObjectType(state->instanceDescriptor)) {
      const PlaceHolder* const stand = dynamic_cast<const PlaceHolder*>(objectContext->getObject(resolved));
      if (stand != nullptr && stand->type != nullptr &&
          !SerializationInternal::isKeptType(state->instanceDescriptor, stand->type)) {
        return refuseLinkType(value, stand->type);
      }
    }
    if (mTakenNames != TakenNames::DISPLACE && objectContext != nullptr) {
      // The object that onFieldName would displace.
      const Object* const holder = objectContext->getObject(resolved);
      if (holder != nullptr && (mTakenNames == TakenNames::REFUSE || holder == holder->getRoot())) {
        mRefusedName = holder->getName();
        return STATUS_FAILURE;
      }
    }
    onFieldName(resolved);
    status = setField(*state, *field, Instance(&resolved, DescriptorHelper<Name>::getDescriptor()));
  } else {
    status = setField(*state, *field, Instance(&value, textDescriptor()));
  }
  if (status == STATUS_FAILURE) {
    // The load goes on: the field keeps what the failed conversion left.
    Log::warning(String::format("The field %0 of %1 does not take the value \"%2\"", name,
                                state->instanceDescriptor != nullptr ? state->instanceDescriptor->getClassName()
                                                                     : String(),
                                value)
                     .get());
  }
  return STATUS_SUCCESS;
}

Status InstanceDecoderTranslator::onValue(DecoderContext& context, const String& name, double value) {
  ContextState* state = static_cast<ContextState*>(context.getDataContext());
  if (state == nullptr) return STATUS_FAILURE;
  if (state->skipped) return STATUS_SUCCESS;
  const Field* field = findField(state->instanceDescriptor, name);
  if (field == nullptr || field->getType() == nullptr || field->getType()->isLink()) return STATUS_FAILURE;
  // A MAT file holds a list of one number as that number.
  const ListBasedDescriptor* list = nullptr;
  const Descriptor* item = nullptr;
  if (isListItem(field->getType(), list, item) && item != nullptr && !item->isLink() && isWrittenAsValue(item)) {
    return appendValueItem(list, item, field, state->instance, numberText(value));
  }
  (void)setField(*state, *field, Instance(&value, DescriptorHelper<double>::getDescriptor()));
  return STATUS_SUCCESS;
}

Status InstanceDecoderTranslator::onValue(DecoderContext& context, const String& value) {
  ContextState* state = static_cast<ContextState*>(context.getDataContext());
  if (state != nullptr && state->skipped) return STATUS_SUCCESS;
  // A blank line of a text file is an empty value: ignored outside a list.
  if ((state == nullptr || state->field == nullptr || !state->fieldDescriptor->isArray()) && value.isEmpty()) {
    return STATUS_SUCCESS;
  }
  if (state == nullptr || state->field == nullptr) return STATUS_FAILURE;
  const ListBasedDescriptor* list = nullptr;
  const Descriptor* item = nullptr;
  if (!isListItem(state->fieldDescriptor, list, item)) return STATUS_SUCCESS;
  if (item != nullptr && item->isLink()) {
    Object* const target = getObjectLink(value);
    const Descriptor* const wanted = static_cast<const ReferencedItemBaseDescriptor*>(item)->child;
    if (!linksAs(target, wanted)) return refuseLinkType(value, wanted);
    if (addReferencedItemListItem(target, state->instance, state->field, list, item) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE,
                         "addReferencedItemListItem(getObjectLink(value), state->instance, state->field, "
                         "listDescriptor, itemDescriptor)",
                         __PRETTY_FUNCTION__, kSource, __LINE__);
    }
    return STATUS_SUCCESS;
  }
  if (item == nullptr || !isWrittenAsValue(item)) return STATUS_FAILURE;
  return appendValueItem(list, item, state->field, state->instance, value);
}

// The elements of a MAT file's numeric arrays: items of the list as their texts would be.
Status InstanceDecoderTranslator::onValue(DecoderContext& context, double value) {
  return onValue(context, numberText(value));
}

// ---- names and links ----

Object* InstanceDecoderTranslator::linkObject(const String& name) {
  Object* parent = objectContext != nullptr ? const_cast<Object*>(objectContext->getParent()) : nullptr;
  if (parent != nullptr && parent->versioned && parent->locked) parent = parent->edit();
  if (name.isEmpty()) return nullptr;
  const Name full = objectContext != nullptr ? objectContext->getObjectName(Name(name)) : Name(name);
  if (parent != nullptr) {
    Objects* root = parent->getRoot();
    if (root != nullptr && root->getAs<Objects>() != nullptr) {
      if (const Object* found = root->getObject(full)) return const_cast<Object*>(found);
    }
    // The frame's own object, written by its full name (as a copy writes its parent, the
    // root): relative to the frame that name would stand for a child of the same name.
    if (full.toString() == parent->getName().toString() || name == parent->getName().toString()) return parent;
  }
  PlaceHolder* placeholder = new PlaceHolder();
  placeholder->parent = parent;
  (void)placeholder->setName(Name(name));
  mPlaceholders.pushBackItem(placeholder);
  return placeholder;
}

void InstanceDecoderTranslator::onFieldName(Name& name) {
  if (objectContext == nullptr) return;
  Object* existing = const_cast<Object*>(objectContext->getObject(name));
  if (existing == nullptr) return;
  const Object* parent = objectContext->getParent();
  Objects* root = parent != nullptr ? parent->getRoot() : nullptr;
  if (root == nullptr || root->getAs<Objects>() == nullptr) return;
  Objects* editable = root->editAs<Objects>();
  if (editable == nullptr) return;
  const bool owned = editable->getIsOwner(existing->getName());
  if (owned) editable->removeObject(existing);
  // A link target read into a temporary container is held by nothing once it leaves it: its
  // watch, which the move of its links takes along, goes back to it, so the load releases it.
  Integer watch = -1;
  for (Integer i = 0; mTemporaryRoot && watch < 0 && i < mLinkTargets.getCount(); ++i) {
    if (mLinkTargets[i].get() == existing) watch = i;
  }
  Object* target = linkObject(name.getFullName());
  // The links the new placeholder takes over keep wanting their class.
  const PlaceHolder* const before = dynamic_cast<const PlaceHolder*>(existing);
  if (before != nullptr && before->type != nullptr) (void)linksAs(target, before->type);
  (void)existing->replaceWith(target);
  if (watch >= 0) mLinkTargets[watch] = existing;
  if (owned) objectContext->onObjectDisplaced(existing);
}

// ---- InstanceTranslatorBase ----

InstanceTranslatorBase::InstanceTranslatorBase(Context* context) { objectContext = context; }

InstanceTranslatorBase::InstanceTranslatorBase(Instance& instance, Context* context) {
  objectContext = context;
  firstState.instance = instance.instance;
  firstState.instanceDescriptor = instance.descriptor;
}

InstanceTranslatorBase::InstanceTranslatorBase(Instance& instance, const Field* field, Context* context) {
  objectContext = context;
  firstState.instance = instance.instance;
  firstState.instanceDescriptor = instance.descriptor;
  if (field != nullptr) {
    firstState.field = field;
    firstState.fieldDescriptor = field->getType();
  }
}

void* InstanceTranslatorBase::getNewTopInstance(const Descriptor* type) {
  return type != nullptr ? type->createInstance() : nullptr;
}

void InstanceTranslatorBase::afterTopInstanceDecoded(bool isTop, void* instance, const Descriptor* type) {
  if (isObjectType(type) && instance != nullptr) {
    Object* object = static_cast<Object*>(instance);
    onObjectLoaded(object);
    objects.pushBackItem(Link<Object>(object));
  }
  if (isTop && instance != nullptr) {
    mTopInstances.pushBackItem(TopInstance{instance, type});
    onTopInstanceCreated(instance, type);
  }
}

void InstanceTranslatorBase::onAllObjectsDeserialized() {
  for (Integer i = 0; i < objects.getCount(); ++i) {
    // (A displaced object's links, the watch too, pass to a placeholder, which has no hook to run.)
    Object* object = const_cast<Object*>(objects[i].get());
    if (object != nullptr && !object->isPlaceHolder()) object->onDeserialized();
  }
  objects.clear();
}

void InstanceTranslatorBase::onCompleted() {
  onAllObjectsDeserialized();
  if (objectContext != nullptr) objectContext->onAllObjectsDeserialized();
}

// ---- the link and list-item translators ----

Status LinkObjectTranslator::onStructureBegin(DecoderContext& context, const String& name) {
  if (InstanceDecoderTranslator::onStructureBegin(context, name) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "ObjectTranslator::onStructureBegin(context, name)", __PRETTY_FUNCTION__,
                       kSource, __LINE__);
  }
  if (firstState.fieldDescriptor == nullptr || !firstState.fieldDescriptor->isLink()) return STATUS_FAILURE;
  if (firstState.createdInstance != nullptr && firstState.field != nullptr) {
    Object* object = static_cast<Object*>(firstState.createdInstance);
    (void)setField(firstState, *firstState.field, Instance(object, object->getDescriptor()));
  }
  onTopInstanceCreated(firstState.createdInstance, firstState.createdInstanceDescriptor);
  return STATUS_SUCCESS;
}

Status ListItemObjectTranslator::onStructureBegin(DecoderContext& context, const String& name) {
  if (InstanceDecoderTranslator::onStructureBegin(context, name) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "ObjectTranslator::onStructureBegin(context, name)", __PRETTY_FUNCTION__,
                       kSource, __LINE__);
  }
  onTopInstanceCreated(firstState.createdInstance, firstState.createdInstanceDescriptor);
  return STATUS_SUCCESS;
}

// ---- clones ----

void CloneTranslator::onFieldName(Name& name) {
  if (name.toString() == oldName.toString()) {
    name = newName;
    return;
  }
  InstanceTranslator<Object>::onFieldName(name);
}

CloneSerializer::CloneSerializer() {
  setFormat(Format::TINY_BINARY);
  setLinkedObjects(LinkedObjects::DONT_EXPORT);
  setIndentation(Indentation::FULL);
  setNewLine(NewLine::WINDOWS);
}

bool CloneSerializer::isCanSave(const Field* field) const { return field != nullptr && field->clonable != 0; }

Object* CloneSerializer::clone(const Object* source, const Name& newName) {
  if (source == nullptr) return nullptr;
  MemoryStream stream;
  CloneSerializer serializer;
  if (serializer.saveIntoStream(const_cast<Object*>(source), &stream, nullptr) != STATUS_SUCCESS) return nullptr;
  Context context(source->getRoot());
  CloneTranslator translator(&context, newName, source->getName());
  TinyBinaryDecoder decoder(&translator);
  if (decoder.parse(&stream) != STATUS_SUCCESS) {
    // What the failed read made is not handed out.
    const List<InstanceTranslatorBase::TopInstance>& tops = translator.getTopInstances();
    for (Integer i = 0; i < tops.getCount(); ++i) tops[i].type->deleteInstance(tops[i].instance);
    return nullptr;
  }
  return translator.created;
}

// ---- single values ----

void* SingleValueTranslatorBase::getNewTopInstance(const Descriptor*) {
  mValueTaken = true;
  return valueInstance.instance;
}

bool SingleValueTranslatorBase::isTopInstanceWanted(const Descriptor*) { return !mValueTaken; }

void* SingleValueTranslatorBase::getNewNestedInstance(const Descriptor* type, const Descriptor* holder) {
  // A link does not own its target: nothing would release one made here.
  if (type == nullptr || holder == nullptr || holder->isLink()) return nullptr;
  return type->createInstance();
}

bool SingleValueTranslatorBase::checkTopInstanceType(const Descriptor* type) {
  if (type == nullptr) return false;
  if (mValueTaken) return true;  // a linked object behind the value, skipped whatever its type
  const Descriptor* own = valueInstance.descriptor;
  if (own == nullptr) return false;
  return type->getClassName() == own->getClassName() || own->isADescriptor(type);
}

void SingleValueTranslatorBase::prepareToDecodeInstance(const Descriptor* type, void*& targetArray,
                                                        const ListBasedDescriptor*& arrayDescriptor) {
  targetArray = valueInstance.instance;
  arrayDescriptor = type != nullptr && type->isArray() ? static_cast<const ListBasedDescriptor*>(type) : nullptr;
}

bool SingleValueTranslatorBase::onValueProcessing(const Descriptor* instanceDescriptor) {
  return instanceDescriptor != nullptr;
}

Status SingleValueTranslatorBase::postOnValue(DecoderContext& context, const String& name, const String& value) {
  const Descriptor* type = Descriptors::get(name);
  if (type == nullptr) return STATUS_FAILURE;
  return onValueImpl(context, type, value, valueInstance);
}

Status SingleValueTranslatorBase::onValueImpl(DecoderContext&, const Descriptor* descriptor, const String& value,
                                              Instance& target) {
  const Descriptor* own = target.descriptor;
  if (own != nullptr && (descriptor->getClassName() == own->getClassName() || own->isADescriptor(descriptor))) {
    return descriptor->set(target, Instance(&value, textDescriptor()));
  }
  // Through a temporary of the named type.
  alignas(8) unsigned char local[8] = {};
  void* made = descriptor->createInstance();
  void* storage = made != nullptr ? made : local;
  const Instance i(storage, descriptor);
  Status status = descriptor->set(i, Instance(&value, textDescriptor()));
  if (status == STATUS_FAILURE) {
    status = Log::report(STATUS_FAILURE, "descriptor->set(i, Instance(&value))", __PRETTY_FUNCTION__, kSource,
                         __LINE__);
  } else if (own == nullptr || own->set(target, i) == STATUS_FAILURE) {
    status = Log::report(STATUS_FAILURE, "target.getType()->set(target, i)", __PRETTY_FUNCTION__, kSource, __LINE__);
  }
  if (made != nullptr) descriptor->deleteInstance(made);
  return status;
}
