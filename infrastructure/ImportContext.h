// ImportContext: the naming context of a load that imports objects into an existing tree. The
// load decodes the objects into the context's own container, `items` (the context's parent);
// once the whole load is decoded, onAllObjectsDeserialized moves each of them under
// finalParent:
//
// - a relative object (its name has no owner host) goes to "<finalParent's name>/<its full
//   name>", with newName in place of the leading oldTopName when both are set and differ;
//   a clash appends copyAppendix until the name is free, at most ten times; an object whose
//   name is still taken then is left out (it would take the place of the one that holds it);
// - an absolute object keeps its name; when that lies outside finalParent and exists already,
//   the existing object wins and the links to the imported one follow it;
// - a placeholder meeting a real object hands its links to it; a real object meeting a
//   placeholder takes the placeholder's links and place.
//
// Objects left out are not in any container afterwards; the load releases them. Without
// finalParent the objects stay in items until the context goes. Used by one thread, for one
// load.
#pragma once

#include "framework/objects/Context.h"
#include "framework/objects/Objects.h"
#include "platform/base/String.h"

class ImportContext : public Context {
 public:
  // A context whose decoded objects land in items.
  ImportContext();
  ImportContext(const ImportContext&) = delete;
  ImportContext& operator=(const ImportContext&) = delete;
  ~ImportContext() override = default;

  // Nothing without finalParent; else every object of items is placed (above) and items is
  // emptied (the objects live on where they were placed).
  void onAllObjectsDeserialized() override;
  // "Registered objects:", then "  - <name> [placeholder]" (the mark only on placeholders) per
  // object of items, in the developer log.
  void print() const;

  // The container of the decoded objects. What is still in it when the context goes (nothing
  // was placed) goes with it: nothing else holds those objects.
  class ImportedObjects : public Objects {
   public:
    ImportedObjects() = default;
    ~ImportedObjects() override { deleteAllObjects(); }
  };

  ImportedObjects items;
  Object* finalParent = nullptr;
  String copyAppendix;
  String newName;
  // Empty: the base name of the first imported object, taken by onAllObjectsDeserialized.
  String oldTopName;
  // Set when newName took oldTopName's place in at least one name.
  bool topNameReplaced = false;

 private:
  // Where the relative object's full name goes: newName in place of a leading oldTopName.
  bool replaceTopName(String& fullName) const;
  // The name of object below finalParent, or false when it cannot be placed (logged).
  bool chooseFreeName(const Object* object, String& target) const;
};
