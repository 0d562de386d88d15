// FieldInstance: a cursor that starts on an object or an instance and walks a '/'-separated
// field path: each segment is a field name (searched up the superclass chain and, on a
// polymorphic item, in the object it refers to), a decimal list index, or the key of a map
// whose keys are strings, read by the container the cursor stands on. Links and polymorphic
// items are crossed only between segments: a path that ends at a link field stops on the link.
//
// After a successful walk `instance` is the member reached and `field` the field that holds it
// (the pair's value field after a map key, null right after a link was followed); `parent` what
// holds it; `object` the nearest object passed; `genericParent`, `validableField` and
// `validableInstancePath` the last reflected class passed, the field taken in it and the rest of
// the path after that field (the get command validates through them). A failed walk answers
// false, logs nothing and leaves the cursor where the failing step left it.
//
// The cursor keeps its own copy of the path it walks; segments and validableInstancePath are
// views into that copy (validableInstancePath lends its characters, so copy it to keep it past
// the next walk on another path). Walking the same path again with a reused cursor allocates
// nothing. A cursor is valid while the tree it walked is not changed.
#pragma once

#include "framework/reflection/Field.h"
#include "framework/reflection/Instance.h"
#include "platform/base/String.h"

class FieldInstance {
 public:
  explicit FieldInstance(const Object* object);
  // As FieldInstance(object), then walks path (the result is left to the caller to inspect).
  FieldInstance(const Object* object, const String& path);
  explicit FieldInstance(const Instance& start);
  FieldInstance(const Instance& start, const String& path);

  // Back on object (object, instance, field and listItemIndex reset; the rest kept). True.
  bool set(const Object* object);
  bool set(const Object* object, const String& path);
  // On target: object null unless target is an object, field null; genericParent becomes
  // target when it is of a reflected class. True.
  bool set(const Instance& target);

  // Walks path from where the cursor stands; false for an empty path (nothing changes).
  bool moveToField(const String& path);

  const Object* getObject() const { return object; }
  const Field* getField() const { return field; }
  const Instance& getInstance() const { return instance; }
  const Instance& getInstanceField() const { return instanceField; }
  const Instance& getParent() const { return parent; }
  Integer getListItemIndex() const { return listItemIndex; }
  const Instance& getGenericParent() const { return genericParent; }
  const Field* getValidableField() const { return validableField; }
  const String& getValidableInstancePath() const { return validableInstancePath; }

  // ---- members, in this order ----

  const Object* object;
  Instance instance;
  Instance instanceField;
  Instance parent;
  const Field* field;
  Integer listItemIndex;
  Instance genericParent;
  const Field* validableField;
  String validableInstancePath;

 private:
  // Takes path as the text to walk (unless it is that text, or a part of it handed back by a
  // router) and gives the offset at which the walk starts.
  Integer takePath(const String& path);
  // What a step of the walk leaves: a failure, the end of the walk, or more path to walk.
  enum class Step { FAIL, DONE, MORE };
  // The walk from offset at of the cursor's path; each level moves at past its segment.
  bool walk(Integer at);
  Step walkMap(Integer& at, Integer end);
  Step walkList(Integer& at, Integer end);
  Step walkField(Integer& at, Integer end);

  String mPath;
};
