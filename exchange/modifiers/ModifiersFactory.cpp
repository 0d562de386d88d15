#include "exchange/modifiers/ModifiersFactory.h"

#include <new>

#include "framework/reflection/Descriptor.h"
#include "framework/system/Global.h"
#include "platform/base/Memory.h"

namespace Vorn {
namespace Modifiers {

ModifiersFactory* ModifiersFactory::getFactory() {
  static Global<ModifiersFactory> gModifiersFactory(String("ModifiersFactory"));
  return gModifiersFactory.get();
}

SharedPtr<Modifier> ModifiersFactory::createModifier(const List<SharedPtr<Modifier>>& items) {
  if (items.isEmpty()) {
    void* memory = createNew(sizeof(None), 1, "Modifier", "Common/SimCoreLib/ModifiersFactory", __LINE__);
    return memory != nullptr ? SharedPtr<Modifier>(new (memory) None()) : SharedPtr<Modifier>();
  }
  if (items.getCount() == 1) return items[0];
  String key;
  for (Integer i = 0; i < items.getCount(); ++i) {
    if (!items[i]) return SharedPtr<Modifier>();
    const String& name = items[i]->getDescriptor()->getClassName();
    key = i == 0 ? name : String::format("%0,%1", key, name);
  }
  const HashMap<String, BaseModifierGroup*>& groups = getFactory()->mConstructors;
  const Integer found = groups.data.indexOf(key);
  if (found < 0) return SharedPtr<Modifier>();
  return groups.data.list[found].value->createModifier(items);
}

SharedPtr<Modifier> ModifierList::convert() const { return ModifiersFactory::createModifier(mItems); }

}  // namespace Modifiers
}  // namespace Vorn

UsedModifier::UsedModifier(const Vorn::Modifiers::Modifier& modifier) : mOriginalModifier(modifier) {
  if (const Vorn::Modifiers::ModifierList* list = dynamic_cast<const Vorn::Modifiers::ModifierList*>(&modifier)) {
    mTranslatedModifier = list->convert();
  }
}
