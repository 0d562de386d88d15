// The serializer's services of the descriptors (SerializerSeam.h), installed when this library
// is linked: the JSON text of an instance, as instanceToString writes it; one value or one object
// read from JSON text; the framework settings read from their file; the answers of the type
// command.
#include "framework/reflection/SerializerSeam.h"
#include "framework/serialization/CommandAnswer.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"

namespace {

void saveJson(const Instance& instance, StreamProvider* stream) {
  Serializer serializer;
  serializer.setFormat(Serializer::Format::JSON);
  serializer.setLinkedObjects(Serializer::LinkedObjects::EXPORT_LIST);
  serializer.setIndentation(Serializer::Indentation::NONE);
  serializer.setNewLine(Serializer::NewLine::WINDOWS);
  (void)serializer.save(instance, stream, nullptr);
}

Status loadJsonValue(StreamProvider* stream, const Instance& target) {
  return SingleValueLoader::loadInto<JsonDecoder>(stream, target);
}

Object* loadJsonObject(StreamProvider* stream) {
  return const_cast<Object*>(InstanceLoader<Object>::loadFromStream<JsonDecoder>(stream));
}

int writeAnswer(const Instance& instance, const String* format, String& answer) {
  return CommandAnswer::write(instance, format, answer);
}

Settings* loadSettings(const Path& file) {
  return const_cast<Settings*>(InstanceLoader<Settings>::loadFromFile<JsonDecoder>(file));
}

const SerializerSeam::Services kServices = {&saveJson, &loadJsonValue, &loadJsonObject, &loadSettings};

const bool gInstalled = [] {
  SerializerSeam::install(&kServices);
  SerializerSeam::installAnswerWriter(&writeAnswer);
  return true;
}();

}  // namespace
