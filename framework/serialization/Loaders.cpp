#include "framework/serialization/Loaders.h"

#include "framework/serialization/mat/MatDecoder.h"

namespace LoaderInternal {

Scratch::Scratch() : context(&container) {}

Scratch::~Scratch() = default;

bool isNull(const void* address) { return address == nullptr; }

namespace {

// A released object may release others with it (a memento the children only it holds), which
// may be top instances too: each is watched by a link, which reads empty once it is gone.
void watchObjects(const List<InstanceTranslatorBase::TopInstance>& tops, List<Link<Object>>& watched) {
  watched.setCapacity(tops.getCount());
  for (Integer i = 0; i < tops.getCount(); ++i) {
    const bool object = SerializationInternal::isObjectType(tops[i].type);
    watched.pushBackItem(Link<Object>(object ? static_cast<const Object*>(tops[i].instance) : nullptr));
  }
}

// An object top instance released already with another.
bool isGone(const InstanceTranslatorBase::TopInstance& top, const Link<Object>& watch) {
  return watch.isEmpty() && SerializationInternal::isObjectType(top.type);
}

}  // namespace

void* finish(Status status, InstanceTranslatorBase& translator, void* kept, Scratch* scratch) {
  if (status != STATUS_SUCCESS) kept = nullptr;
  const List<InstanceTranslatorBase::TopInstance>& tops = translator.getTopInstances();
  List<Link<Object>> watched;
  watchObjects(tops, watched);
  if (scratch == nullptr) {
    // The caller's tree holds what was entered in it; the rest is held by nothing.
    for (Integer i = 0; i < tops.getCount(); ++i) {
      const InstanceTranslatorBase::TopInstance& top = tops[i];
      if (top.instance != kept && !isGone(top, watched[i]) &&
          !InstanceTranslatorBase::isHeldByItsRoot(top.instance, top.type)) {
        top.type->deleteInstance(top.instance);
      }
    }
    return kept;
  }
  const Descriptor* keptType = nullptr;
  for (Integer i = 0; i < tops.getCount(); ++i) {
    const InstanceTranslatorBase::TopInstance& top = tops[i];
    if (top.instance != kept) {
      if (!isGone(top, watched[i])) top.type->deleteInstance(top.instance);
    } else {
      keptType = top.type;
    }
  }
  const bool keptIsObject = SerializationInternal::isObjectType(keptType);
  // What nothing holds goes while scratch, where a named one is registered, is still there (a
  // polymorphic member of one may hold a registered object, which goes with it).
  translator.releaseUnheld();
  // The placeholders of links: resolved ones stand idle, the others leave their links null.
  translator.deletePlaceholders();
  if (status == STATUS_SUCCESS) translator.releaseUnlinkedTargets(Instance(kept, keptType));
  if (status != STATUS_SUCCESS) {
    // What the failed load read as named link targets is held by nothing else now that the
    // objects linking to them are gone: those still registered in scratch and those a later
    // object of their name displaced from it.
    translator.releaseLinkTargets();
    scratch->container.deleteAllObjects();
    return nullptr;
  }
  // The kept object leaves the container it was read in, which goes now.
  if (keptIsObject) scratch->container.removeObject(static_cast<Object*>(kept));
  return kept;
}

Decoder* makeDecoder(const String& format, DecoderTranslator* translator) {
  if (format == "text") return new TextDecoder(translator);
  if (format == "json") return new JsonDecoder(translator);
  if (format == "tiny_bin") return new TinyBinaryDecoder(translator);
  if (format == "mat") return new MatDecoder(translator);
  return nullptr;
}

}  // namespace LoaderInternal

template <>
const Object* ObjectLoader::loadWithFormat<StreamProvider*>(StreamProvider* stream, const String& format,
                                                            Context* context) {
  InstanceTranslator<Object> translator(context);
  const Status status = Decoder::parse<StreamProvider*>(stream, &translator, format);
  return static_cast<const Object*>(LoaderInternal::finish(status, translator, translator.created, nullptr));
}
