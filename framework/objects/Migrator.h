// Conversions of loaded trees to current classes: an upgrader turns one object of an old class
// into an object of its current class in the old one's place; a migrator converts a whole
// container (a migrate script's main usually runs one).
#pragma once

#include "framework/objects/Object.h"
#include "framework/objects/Objects.h"

class ObjectUpgradorBase {
 public:
  virtual ~ObjectUpgradorBase() = default;
  // The new object, in the old one's place under its name; null when old cannot be upgraded.
  virtual Object* upgradeObject(const Object* old) = 0;
};

// Old and New are reflected classes; New is default-constructible.
template <class Old, class New>
class ObjectUpgrador : public ObjectUpgradorBase {
 public:
  ~ObjectUpgrador() override = default;

  // Null (nothing changed) when old is not an Old, and when it has no place in a container to
  // hand over (the new object is then freed).
  Object* upgradeObject(const Object* old) override {
    if (old == nullptr || old->getAsObject(Old::getClassDescriptor()) == nullptr) return nullptr;
    New* item = new New();
    upgradeToTypeObject(item, old);
    const Objects* root = item->getRoot();
    if (root == nullptr || root->getObject(item->getName()) != item) {
      delete item;
      return nullptr;
    }
    upgrade(static_cast<const Old*>(old), item);
    return item;
  }

 protected:
  // The state that the new class keeps of the old one; nothing at this level.
  virtual void upgrade(const Old*, New*) {}
};

class Migrator {
 public:
  explicit Migrator(Objects* root) : mRoot(root) {}
  virtual ~Migrator() = default;
  Migrator(const Migrator&) = delete;
  Migrator& operator=(const Migrator&) = delete;

  Objects* getRoot() const { return mRoot; }
  virtual Status migrate() = 0;

 private:
  Objects* mRoot;
};
