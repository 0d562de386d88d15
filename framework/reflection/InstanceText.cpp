/*
 * Converts instances to and from JSON through a table of serializer functions installed at run
 * time. Each conversion fetches the table when it runs, so install has to come first: until then
 * writing leaves an empty text, loading an object gives null and loading a value fails.
 */
#include "framework/reflection/InstanceText.h"

#include <atomic>

#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericDescriptor.h"
#include "framework/reflection/SerializerSeam.h"
#include "platform/base/Log.h"

// ---- the seam ----

namespace {

// Just the pointer is kept, so the table must outlive every conversion. The release store in
// install pairs with the acquire loads: a thread that sees the pointer also sees the table's
// contents.
std::atomic<const SerializerSeam::Services*> gServices{nullptr};

const SerializerSeam::Services* services() {
  const SerializerSeam::Services* installed = gServices.load(std::memory_order_acquire);
  if (installed == nullptr) {
    static std::atomic<bool> told{false};
    // exchange returns the earlier value, so one caller logs and later ones stay quiet.
    if (!told.exchange(true)) Log::error("JSON conversions need the serializer, which is not installed");
  }
  return installed;
}

}  // namespace

void SerializerSeam::install(const Services* installed) { gServices.store(installed, std::memory_order_release); }

const SerializerSeam::Services* SerializerSeam::get() { return gServices.load(std::memory_order_acquire); }

namespace {

std::atomic<SerializerSeam::AnswerWriter> gAnswerWriter{nullptr};

}  // namespace

void SerializerSeam::installAnswerWriter(AnswerWriter writer) { gAnswerWriter.store(writer, std::memory_order_release); }

SerializerSeam::AnswerWriter SerializerSeam::getAnswerWriter() { return gAnswerWriter.load(std::memory_order_acquire); }

// ---- SerializableInstance ----

SerializableInstance::~SerializableInstance() { hold(nullptr, false); }

void SerializableInstance::hold(Object* held, bool owned) {
  // Giving the object already held changes nothing, not even ownership: hold(x, true) after
  // hold(x, false) leaves x unowned.
  if (held == object) return;
  Object* const old = mOwned ? object : nullptr;
  object = held;
  mOwned = owned && held != nullptr;
  // Deleted last, when the members already describe the new object, so a destructor that reaches
  // this holder does not find the dying one.
  delete old;
}

// ---- conversions ----

void instanceToString(const Instance& instance, String& text) {
  text.clear();
  if (instance.instance == nullptr) return;
  Instance written = instance;
  if (instance.descriptor != nullptr && instance.descriptor->isADescriptor(SerializableInstance::getClassDescriptor())) {
    Object* held = static_cast<const SerializableInstance*>(instance.instance)->object;
    // An empty holder becomes an empty instance that still goes to saveJson, whereas an instance
    // without data has returned above.
    written = held != nullptr ? Instance(held, held->getDescriptor()) : Instance();
  }
  const SerializerSeam::Services* serializer = services();
  if (serializer == nullptr || serializer->saveJson == nullptr) return;
  StringStream stream(&text, 1024);
  serializer->saveJson(written, &stream);
}

void stringToInstance(const String& text, SerializableInstance& target) {
  target.object = nullptr;
  if (text.isEmpty()) return;
  const SerializerSeam::Services* serializer = services();
  if (serializer == nullptr || serializer->loadJsonObject == nullptr) return;
  StringStream stream(&text, 1024);
  target.object = serializer->loadJsonObject(&stream);
}

namespace InstanceTextInternal {

Status loadJsonValue(StreamProvider* stream, const Instance& target) {
  const SerializerSeam::Services* serializer = services();
  if (serializer == nullptr || serializer->loadJsonValue == nullptr || stream == nullptr) return STATUS_FAILURE;
  const Status status = serializer->loadJsonValue(stream, target);
  // Any other status goes back to the caller without a log line.
  if (status == STATUS_FAILURE) {
    Log::warning(String::format("%0: the JSON text does not decode into the value",
                                target.descriptor != nullptr ? target.descriptor->getClassName() : String("(no type)"))
                     .get());
  }
  return status;
}

}  // namespace InstanceTextInternal
