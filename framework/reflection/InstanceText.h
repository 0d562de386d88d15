// Text conversions between instances and JSON, through the serializer (SerializerSeam.h).
#pragma once

#include <type_traits>

#include "framework/reflection/Instance.h"
#include "platform/base/Stream.h"
#include "platform/base/String.h"

class JsonDecoder;

// Holds one object, through which an object is handed to a reflected method or a serializer
// as a value; written as the object it holds.
class SerializableInstance {
 public:
  SerializableInstance() : object(nullptr) {}
  explicit SerializableInstance(Object* held) : object(held) {}

  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();

  Object* object;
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

class SingleValueLoader {
 public:
  // One value of type T parsed from source; the decoder's status (STATUS_FAILURE for a text
  // that does not parse). The form built here: a JSON decoder over a stream.
  template <class Decoder, class T, class Source>
  static Status load(Source source, T& value) {
    static_assert(std::is_same_v<Decoder, JsonDecoder>, "values are read with the JSON decoder");
    static_assert(std::is_convertible_v<Source, StreamProvider*>, "values are read from a stream");
    return InstanceTextInternal::loadJsonValue(source, Instance(&value));
  }
};
