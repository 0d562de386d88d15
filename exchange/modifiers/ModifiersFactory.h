// The reduction of a list of modifiers to the one modifier a connection applies.
//   no modifier     None
//   one modifier    that modifier
//   several         the modifier of the group registered for their class names joined by ","
//                   ("Vorn::Modifiers::Scale,Vorn::Modifiers::Threshold"); empty when no
//                   group is registered for the combination (the system registers none), and
//                   the connection factory then has no creator for the list
#pragma once

#include "exchange/modifiers/Modifiers.h"
#include "framework/system/HashMap.h"
#include "platform/base/String.h"

namespace Vorn {
namespace Modifiers {

// Builds the one modifier equivalent to a combination of modifiers.
class BaseModifierGroup {
 public:
  virtual ~BaseModifierGroup() = default;
  virtual SharedPtr<Modifier> createModifier(const List<SharedPtr<Modifier>>& items) const = 0;
};

// The named process-wide object "ModifiersFactory", made empty on first use.
class ModifiersFactory {
 public:
  static ModifiersFactory* getFactory();
  static SharedPtr<Modifier> createModifier(const List<SharedPtr<Modifier>>& items);

  // Combination key to its group; the groups are not owned.
  HashMap<String, BaseModifierGroup*> mConstructors;
};

}  // namespace Modifiers
}  // namespace Vorn

// The modifier of one connection as registration keeps it: the one given, and what a list
// given reduces to.
class UsedModifier {
 public:
  explicit UsedModifier(const Vorn::Modifiers::Modifier& modifier);
  UsedModifier(const UsedModifier&) = delete;
  UsedModifier& operator=(const UsedModifier&) = delete;

  // The translated modifier when there is one, else the one given.
  const Vorn::Modifiers::Modifier& getModifier() const {
    return mTranslatedModifier ? *mTranslatedModifier : mOriginalModifier;
  }

  const Vorn::Modifiers::Modifier& mOriginalModifier;
  // Set when the modifier given is a list that reduces to one modifier.
  Vorn::SharedPtr<Vorn::Modifiers::Modifier> mTranslatedModifier;
};
