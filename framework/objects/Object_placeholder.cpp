// Placeholder until the object containers and the versions of objects
// are built: the steps of Object that need them. Each function below is replaced by the code of
// its own part; none of them is the finished behaviour.
#include "framework/objects/Object.h"

// Placeholder until versions and copy-on-write are built: an object that cannot be written has
// no next version to give.
Object* Object::edit() { return canWrite() ? this : nullptr; }

// Placeholder until contexts are built: the name is taken as written, not resolved below the
// parent's name.
Name Object::resolveNameBelowParent(const Name& given) const { return given; }

// Placeholder until the object containers are built: there is no container to register in.
void Object::registerInRoot(Objects&) {}

// Placeholder until the object containers are built: there is no container to leave.
void Object::unregisterFromRoot(Objects&) {}
