// Placeholder until the versions of objects are built: the step of Object that needs them. It
// is replaced by the code of its own part; it is not the finished behaviour.
#include "framework/objects/Object.h"

// Placeholder until versions and copy-on-write are built: an object that cannot be written has
// no next version to give.
Object* Object::edit() { return canWrite() ? this : nullptr; }
