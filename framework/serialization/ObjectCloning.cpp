// The copies that make the next versions of objects (Object::clone), installed when this library
// is linked: the object layer below cannot reach the serializer itself.
#include "framework/serialization/InstanceTranslator.h"

namespace {

const bool gClonerInstalled = [] {
  Object::installCloner(&CloneSerializer::clone);
  return true;
}();

}  // namespace
