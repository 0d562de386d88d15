/*
 * Places the objects of a finished load under their final parent and settles name clashes on the
 * way. A first pass gathers the objects from items, a second works out a target name for each,
 * looks it up below finalParent and then renames, merges or leaves out the object. finalParent,
 * newName and copyAppendix must be set before onAllObjectsDeserialized runs, since it reads them
 * once and then empties items.
 */
#include "infrastructure/ImportContext.h"

#include <cstring>

#include "framework/objects/ObjectsList.h"
#include "framework/reflection/Descriptor.h"
#include "platform/base/Check.h"
#include "platform/base/List.h"
#include "platform/base/Log.h"

namespace {

constexpr const char* kSource = "Common/Infrastructure/ImportContext";
constexpr const char* kFunction = "void ImportContext::onAllObjectsDeserialized()";
constexpr int kMostAppendices = 10;

// Failures are reported under kFunction, so a call from another method would be logged as coming
// from onAllObjectsDeserialized.
void require(bool condition, const char* expression, int line) {
  if (!condition) VornPlatform::assertionFailed(expression, kFunction, kSource, line);
}

}  // namespace

ImportContext::ImportContext() { setParent(&items); }

bool ImportContext::replaceTopName(String& fullName) const {
  const Integer n = oldTopName.getCount();
  if (fullName.getCount() < n || std::memcmp(fullName.get(), oldTopName.get(), static_cast<size_t>(n)) != 0) return false;
  // Only the whole leading path: "top" is not the top of "topmost/x".
  if (fullName.getCount() > n && fullName[n] != '/') return false;
  String replaced(newName);
  // Copying from offset n keeps the slash: with "top" replaced by "car", "top/x" gives "car" plus
  // "/x", and a bare "top" gives "car".
  replaced.append(fullName.get() + n, fullName.getCount() - n);
  fullName = replaced;
  return true;
}

bool ImportContext::chooseFreeName(const Object* object, String& target) const {
  // The name is tested before each append: with "_c" as appendix and "a/b" and "a/b_c" taken, the
  // result is "a/b_c_c". An empty appendix never changes the name, so a clash then ends in false.
  for (int i = 0; i < kMostAppendices && finalParent->getObject(Name(target)) != nullptr; ++i) {
    target.append(copyAppendix);
  }
  // The loop stops after the tenth append without testing that last name, so it is looked up here.
  if (finalParent->getObject(Name(target)) == nullptr) return true;
  Log::error("The imported object %0 is left out: the name %1 is taken", object->getName(), target);
  return false;
}

void ImportContext::onAllObjectsDeserialized() {
  if (finalParent == nullptr) return;

  List<Object*> imported;
  const Descriptor* anyObject = Object::getClassDescriptor();
  const Objects::ItemList& entries = items.getItems();
  for (Objects::ItemList::Accessor i = entries.getBegin(); i != entries.getEnd(); ++i) {
    Object* o = i->get() != nullptr ? i->get()->editAsObject(anyObject) : nullptr;
    require(o != nullptr, "o", 25);
    imported.pushBackItem(o);
  }
  if (imported.getCount() > 0 && oldTopName.isEmpty()) oldTopName = imported[0]->getName().getBaseName();

  const bool renaming = !oldTopName.isEmpty() && !newName.isEmpty() && !(oldTopName == newName);
  for (Integer k = 0; k < imported.getCount(); ++k) {
    Object* localItem = imported[k];
    require(localItem != nullptr, "localItem", 40);

    String target;
    const bool relative = localItem->getName().getOwnerHost().isEmpty();
    if (relative) {
      target = finalParent->getName().toString();
      target.append('/');
      String fullName = localItem->getName().getFullName();
      if (renaming && replaceTopName(fullName)) topNameReplaced = true;
      target.append(fullName);
    } else {
      target = localItem->getName().toString();
    }

    if (const Object* found = finalParent->getObject(Name(target))) {
      if (!found->isPlaceHolder() && !localItem->isPlaceHolder()) {
        const String parentPath = finalParent->getName().getObjectPath();
        // An absolute object outside the parent's path is not renamed: its links go to the
        // existing object, and continue keeps it from being placed.
        if (!relative && !Name(target).getObjectPath().contains(parentPath.get())) {
          (void)localItem->replaceWith(found->edit());
          continue;
        }
        if (!chooseFreeName(localItem, target)) continue;
      } else if (localItem->isPlaceHolder()) {
        (void)localItem->replaceWith(found->edit());
        // Reached even when both are placeholders, so the one already in the tree stays.
        continue;
      } else {
        // Here the existing object is the placeholder and the imported one is real, so control
        // falls through and the imported object takes the name.
        Object* obj = found->edit();
        require(obj != nullptr, "obj", 90);
        (void)obj->replaceWith(localItem);
      }
    }

    if (localItem->parent.getName().isEmpty()) localItem->parent = finalParent;
    (void)localItem->setName(Name(target));
  }
  // The destructor of items deletes whatever it still holds, so placed objects must be out of it
  // before the context goes.
  items.getItems().clear();
}

void ImportContext::print() const {
  Log::debug("Registered objects:");
  const Objects::ItemList& entries = items.getItems();
  for (Objects::ItemList::Accessor i = entries.getBegin(); i != entries.getEnd(); ++i) {
    const Object* object = i->get();
    // A null entry is skipped here, whereas onAllObjectsDeserialized asserts on it.
    if (object == nullptr) continue;
    const NameStringizer name(object->getName());
    const String text(object->isPlaceHolder() ? " [placeholder]" : "");
    const StringStringizer mark(text);
    const Stringizer* const arguments[] = {&name, &mark};
    Log::logFormat(Log::PLAIN, "  - %0 %1", 2, arguments);
  }
}
