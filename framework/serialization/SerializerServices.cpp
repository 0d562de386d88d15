// The serializer's services of the descriptors (SerializerSeam.h), installed when this library
// is linked: the JSON text of an instance, as instanceToString writes it.
#include "framework/reflection/SerializerSeam.h"
#include "framework/serialization/Serializer.h"

namespace {

void saveJson(const Instance& instance, StreamProvider* stream) {
  Serializer serializer;
  serializer.setFormat(Serializer::Format::JSON);
  serializer.setLinkedObjects(Serializer::LinkedObjects::EXPORT_LIST);
  serializer.setIndentation(Serializer::Indentation::NONE);
  serializer.setNewLine(Serializer::NewLine::WINDOWS);
  serializer.save(instance, stream, nullptr);
}

const SerializerSeam::Services kServices = {&saveJson, nullptr, nullptr};

const bool gInstalled = [] {
  SerializerSeam::install(&kServices);
  return true;
}();

}  // namespace
