// Loaders: one call reads an object or a value from a file, a stream or a string. Each pairs a
// decoder with a translator over an object context (the caller's, or a temporary container with
// a context on it), parses, and hands back the kept instance, which the caller owns; every
// failure comes back as null (or -1 from SingleValueLoader): a missing file or stream, an
// unknown format name, a parse error, no top-level instance of the wanted type.
//
// A load through a temporary container releases what it does not hand out: the further
// top-level instances of the input and the placeholders left for links that nothing in the
// input resolved (such links then read null). With a caller's context the caller's tree holds
// what a name entered in it; further top-level instances that it does not hold are released.
// An inline link target without a name is held by nothing: it is released and the link left
// null; of several typed structures in one link or polymorphic member the last is kept (through
// a temporary container the ones it replaces go, named or not, as does a named link target that
// a later object of its name displaces).
#pragma once

#include <type_traits>

#include "framework/objects/Objects.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Settings.h"
#include "framework/serialization/Decoder.h"
#include "framework/serialization/InstanceTranslator.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/TextDecoder.h"
#include "framework/serialization/TinyBinary.h"
#include "platform/base/Stream.h"

namespace LoaderInternal {

// A temporary container with a context on it, for loads without a caller's context. Every
// named object a load makes is registered in it; none is owned by it.
struct Scratch {
  // The container, able to delete what is registered in it when a load fails.
  class Container : public Objects {
   public:
    using Objects::deleteAllObjects;
  };
  Scratch();
  ~Scratch();
  Container container;
  Context context;
};

// After a parse: on success the kept instance is left out and every other top-level instance
// released (without scratch, only those no container holds), with the placeholders left in
// scratch (when given); on failure everything is released (the same), and with scratch also
// every object the load registered there (a named link target, which its failed holder does
// not own). The kept instance, or null.
void* finish(Status status, InstanceTranslatorBase& translator, void* kept, Scratch* scratch);

// Parses source (a path or a stream) with a decoder of type D over translator.
template <class D, class Source>
Status parse(D& decoder, Source source) {
  if constexpr (std::is_convertible_v<Source, StreamProvider*>) {
    return decoder.parse(static_cast<StreamProvider*>(source));
  } else {
    return decoder.parse(Path(source));
  }
}

template <class T, class D, class Source>
T* load(Source source, Context* context) {
  // Made and registered now when it is a container's, whose name the input resolves.
  (void)SerializationInternal::keptDescriptor<T>();
  Scratch* scratch = context == nullptr ? new Scratch() : nullptr;
  InstanceTranslator<T> translator(context != nullptr ? context : &scratch->context);
  translator.setTemporaryRoot(scratch != nullptr);
  D decoder(&translator);
  const Status status = parse(decoder, source);
  T* kept = static_cast<T*>(finish(status, translator, translator.created, scratch));
  delete scratch;
  return kept;
}

// The decoder of a format name ("text", "json", "mat", "tiny_bin") over translator; null for
// any other name.
Decoder* makeDecoder(const String& format, DecoderTranslator* translator);

// Whether an address is null (a reference made from a null pointer).
bool isNull(const void* address);

}  // namespace LoaderInternal

class ObjectLoader {
 public:
  // The first top-level object of the file, when it is a T; null otherwise.
  template <class T, class D>
  static const T* loadFromFile(const Path& path) {
    Object* object = LoaderInternal::load<Object, D>(path, nullptr);
    if (object == nullptr) return nullptr;
    if (object->getAsObject(T::getClassDescriptor()) == nullptr) {
      delete object;
      return nullptr;
    }
    return static_cast<const T*>(object);
  }
  // The first top-level T of the stream (or its class's object), read without a caller's context.
  template <class T, class D>
  static const T* loadFromStream(StreamProvider* stream) {
    if (stream == nullptr) return nullptr;
    return LoaderInternal::load<T, D>(stream, nullptr);
  }
  // The first top-level object of the source, read in the caller's context.
  template <class Source, class D>
  static const Object* loadWithDecoder(Source source, Context* context) {
    if constexpr (std::is_convertible_v<Source, StreamProvider*>) {
      if (source == nullptr) return nullptr;
    }
    return LoaderInternal::load<Object, D>(source, context);
  }
  // The first top-level object of the stream, the decoder chosen by format name.
  template <class Stream>
  static const Object* loadWithFormat(Stream stream, const String& format, Context* context);
};

template <>
const Object* ObjectLoader::loadWithFormat<StreamProvider*>(StreamProvider* stream, const String& format,
                                                            Context* context);

template <class T>
class InstanceLoader {
 public:
  // The first top-level T of the stream.
  template <class D>
  static const T* loadFromStream(StreamProvider* stream) {
    if (stream == nullptr) return nullptr;
    return LoaderInternal::load<T, D>(stream, nullptr);
  }
  // The first top-level T of the file.
  template <class D>
  static const T* loadFromFile(const Path& path) {
    return loadWithDecoder<Path, D>(Path(path), nullptr);
  }
  // The first top-level T of the source, in the caller's context (a temporary one for null).
  template <class Source, class D>
  static const T* loadWithDecoder(Source source, Context* context) {
    if constexpr (std::is_convertible_v<Source, StreamProvider*>) {
      if (source == nullptr) return nullptr;
    } else {
      if (!FileSystem::fileExists(Path(source))) return nullptr;
    }
    return LoaderInternal::load<T, D>(source, context);
  }
  // The first top-level T of the stream, the decoder chosen by exact format name; null for any
  // other name, without reading.
  static const T* loadFromStream(StreamProvider* stream, const String& format) { return loadWithFormat(stream, format); }
  // The first top-level T of the file, the decoder chosen by exact format name ("text", "json",
  // "mat", "tiny_bin"); null for any other name, without opening the file, and for a missing one.
  static const T* loadFromFile(const Path& path, const String& format) { return loadWithFormat(path, format); }

 private:
  template <class Source>
  static const T* loadWithFormat(Source source, const String& format) {
    (void)SerializationInternal::keptDescriptor<T>();
    LoaderInternal::Scratch scratch;
    InstanceTranslator<T> translator(&scratch.context);
    translator.setTemporaryRoot(true);
    Decoder* decoder = LoaderInternal::makeDecoder(format, &translator);
    if (decoder == nullptr) return nullptr;
    const Status status = decoder->parse(source);
    // The MAT decoder closes its file here.
    delete decoder;
    return static_cast<T*>(LoaderInternal::finish(status, translator, translator.created, &scratch));
  }
};

class SingleValueLoader {
 public:
  // One value of type T parsed from source (a stream, or a String) into value; the decoder's
  // status (-1 without a stream). The instance has T's descriptor, or for an object the one it
  // reports itself, so that an object of a derived class is read as what it is; a null address
  // has none.
  template <class D, class T, class Source>
  static Status load(Source source, T& value) {
    if (LoaderInternal::isNull(&value)) return loadInto<D>(source, Instance(&value, nullptr));
    return loadInto<D>(source, Instance(&value));
  }
  // The same into any instance.
  template <class D, class Source>
  static Status loadInto(Source source, const Instance& target) {
    if constexpr (std::is_convertible_v<Source, StreamProvider*>) {
      if (source == nullptr) return STATUS_FAILURE;
      SingleValueTranslatorBase translator(target);
      D decoder(&translator);
      return decoder.parse(static_cast<StreamProvider*>(source));
    } else {
      const String& text = source;
      StringStream stream(&text, 1024);
      return loadInto<D>(static_cast<StreamProvider*>(&stream), target);
    }
  }
};
