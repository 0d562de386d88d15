// Text conversions between instances and JSON, through the serializer (SerializerSeam.h).
#pragma once

#include "framework/reflection/Instance.h"
#include "platform/base/Stream.h"
#include "platform/base/String.h"

// Holds one object, through which an object is handed to a reflected method or a serializer
// as a value; written as the object it holds.
//
// A holder owns only an object that its descriptor's set loaded from text: that one is deleted
// when the holder is destroyed, given another object, or deleted through the descriptor. An
// object given in any other way (construction, copy, set from another holder, which makes both
// hold one object) stays its giver's.
class SerializableInstance {
 public:
  SerializableInstance() : object(nullptr), mOwned(false) {}
  explicit SerializableInstance(Object* held) : object(held), mOwned(false) {}
  SerializableInstance(const SerializableInstance& other) : object(other.object), mOwned(false) {}
  SerializableInstance& operator=(const SerializableInstance& other) {
    if (this != &other) hold(other.object, false);
    return *this;
  }
  ~SerializableInstance();

  // Holds held (owning it or not); an owned object held before is deleted unless it is held.
  void hold(Object* held, bool owned);
  bool ownsObject() const { return mOwned; }

  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Object* object;

 private:
  bool mOwned;
};

// Replaces text with the JSON text of instance (a SerializableInstance is written as the
// object it holds); an instance without data clears text. Reports nothing.
void instanceToString(const Instance& instance, String& text);

// target.object becomes the object decoded from the JSON text (owned by the caller), or null
// for an empty text or a text that decodes to nothing.
void stringToInstance(const String& text, SerializableInstance& target);

namespace InstanceTextInternal {
Status loadJsonValue(StreamProvider* stream, const Instance& target);
}
