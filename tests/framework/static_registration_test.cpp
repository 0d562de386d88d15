// Registrations made by static initialisers only: the framework libraries and the libraries
// of reflected classes are linked whole, so a unit that nothing references still registers its
// classes; and the executable exports its symbols, so a plug-in registers into its registry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "framework/objects/Memento.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericDescriptor.h"

namespace {

TEST(StaticRegistrationTest, AClassOfAUnitNothingReferencesIsRegisteredBeforeMain) {
  // Nothing in this executable names the class: only the unit's static initialiser can have
  // registered it.
  const Descriptor* registered = Descriptors::get("RegisteredAtStart");
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->getSuperclass(), Object::getClassDescriptor());
  const Field* count = registered->getField("count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->getType(), DescriptorHelper<I32>::getDescriptor());
  EXPECT_NE(registered->getField("name"), nullptr);
}

TEST(StaticRegistrationTest, TheFrameworksOwnClassesAreRegisteredBeforeMain) {
  for (const char* name :
       {"Descriptor", "Field", "Method", "ObjectsInternal::ObjectsList", "PlaceHolder", "Procurator",
        "SerializableInstance", "Object", "Objects", "ObjectHistory", "ObjectHistory::Entry", "Commit",
        "BaseEnumDescriptor", "BaseEnumDescriptor::EnumItem", "Settings", "Vorn::Memento"}) {
    EXPECT_NE(Descriptors::get(name), nullptr) << name;
  }
  // With the types their members brought.
  EXPECT_NE(Descriptors::get("ListMap<String,Link<Descriptor>>"), nullptr);
  EXPECT_NE(Descriptors::get("List<BaseEnumDescriptor::EnumItem>"), nullptr);
  EXPECT_NE(Descriptors::get("HashSet<ObjectsInternal::ObjectLink>"), nullptr);
  EXPECT_NE(Descriptors::get("List<ObjectHistory::Entry>"), nullptr);
  EXPECT_NE(Descriptors::get("ListMap<String,String>"), nullptr);
  EXPECT_NE(Descriptors::get("List<Link<Vorn::Memento>>"), nullptr);
  EXPECT_EQ(Vorn::Memento::EMPTY_DATA.getCount(), 0);
  EXPECT_EQ(Descriptors::get("Descriptor")->getSuperclass(), Descriptors::get("Object"));
}

TEST(StaticRegistrationTest, APluginRegistersItsClassesInTheExecutablesRegistry) {
  const Descriptor* object = Object::getClassDescriptor();
  ASSERT_EQ(Descriptors::get("PluginGadget"), nullptr);
  // Never closed: the registry keeps the plug-in's descriptor, whose code is the plug-in's.
  void* plugin = dlopen(VORN_REGISTRY_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  const Descriptor* gadget = Descriptors::get("PluginGadget");
  ASSERT_NE(gadget, nullptr);
  EXPECT_EQ(gadget->getSuperclass(), object);
  ASSERT_NE(gadget->getField("weight"), nullptr);
  EXPECT_EQ(gadget->getField("weight")->getType(), DescriptorHelper<F64>::getDescriptor());
  typedef const Descriptor* (*DescriptorFunction)();
  auto pluginObject = reinterpret_cast<DescriptorFunction>(dlsym(plugin, "vornTestPluginObjectDescriptor"));
  ASSERT_NE(pluginObject, nullptr);
  EXPECT_EQ(pluginObject(), object);
}

}  // namespace
