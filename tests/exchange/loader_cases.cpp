#include "tests/exchange/loader_cases.h"

#include <fstream>
#include <iterator>

#include "exchange/adapter/VornSyncExchangerManager.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/InstanceText.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/Stream.h"

namespace LoadersTest {

int Counted::made = 0;

const Descriptor* Counted::getClassDescriptor() {
  return ClassDescriptor<Counted>::get("LoadersTest::Counted", nullptr,
                                       [](Descriptor& d) { d.addField("value", VORN_FIELD_PLACE(Counted, value)); });
}

Owned::~Owned() {
  if (instance.instance != nullptr) instance.descriptor->deleteInstance(instance.instance);
}

const Descriptor* recordsType() { return DescriptorHelper<Records>::getDescriptor(); }

namespace {

// A configuration of an exchanger kind of the tests' own.
class Config : public Vorn::SyncExchangerConfig {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Config>::get("LoadersTest::Config", &Vorn::SyncExchangerConfig::getClassDescriptor,
                                        [](Descriptor& d) {
                                          d.addField("gain", VORN_FIELD_PLACE(Config, gain));
                                          d.addField("label", VORN_FIELD_PLACE(Config, label));
                                        });
  }
  F64 gain = 0.0;
  String label;
};
const bool gConfigRegistered = Config::getClassDescriptor() != nullptr;

Owned typed(const void* value, const Descriptor* type) { return Owned(value != nullptr ? Instance(value, type) : Instance()); }

template <class T>
Owned own(T* value) {
  return Owned(Instance(value, value->getDescriptor()));
}

Owned recordsFixture(int variant) { return makeRecords(2, variant); }

Owned scaleFixture(int variant) {
  auto* scale = new Vorn::Modifiers::Scale();
  scale->factor = variant == 0 ? 2.5 : -0.125;
  return own<Vorn::Modifiers::Modifier>(scale);
}

Owned configFixture(int variant) {
  auto* config = new Config();
  config->isValid = true;
  config->gain = variant == 0 ? 4.25 : 1e-3;
  config->label = variant == 0 ? "first" : "second one";
  return own<Vorn::SyncExchangerConfig>(config);
}

Owned extraDataFixture(int variant) {
  return own<Vorn::DataPoint::ExtraData>(
      new VornSyncExchangerManager::BlockId(String(variant == 0 ? "VnOutput:a[3]" : "VnInput:b")));
}

// A peer sends its extra data as instanceToString writes it.
Status writeInstanceText(const Instance& value, const Path& path, const char*) {
  String text;
  instanceToString(value, text);
  std::ofstream file(path.get(), std::ios::binary);
  file.write(text.get(), text.getCount());
  return file ? STATUS_SUCCESS : STATUS_FAILURE;
}

Owned loadRecords(const Path& path, const char* format) {
  return typed(InstanceLoader<Records>::loadFromFile(path, String(format)), recordsType());
}

// The stream loaders, over the file's stream (none when it does not open).
template <class T>
Owned loadJsonStream(const Path& path, const char*) {
  FileStream stream;
  StreamProvider* provider = stream.open(path, FileStream::READ) == STATUS_SUCCESS ? &stream : nullptr;
  const T* value = InstanceLoader<T>::template loadFromStream<JsonDecoder>(provider);
  return value != nullptr ? own(const_cast<T*>(value)) : Owned();
}

// As the manager reads an exchanger's configuration file.
Owned loadConfig(const Path& path, const char*) {
  const Vorn::SyncExchangerConfig* config = InstanceLoader<Vorn::SyncExchangerConfig>::loadFromFile<TextDecoder>(path);
  return config != nullptr ? own(const_cast<Vorn::SyncExchangerConfig*>(config)) : Owned();
}

Vorn::Modifiers::Modifier* saturation(F64 minimum, F64 maximum) {
  auto* modifier = new Vorn::Modifiers::Saturation();
  modifier->minimum = minimum;
  modifier->maximum = maximum;
  return modifier;
}

ConnectionDefinition definition(const std::string& process, const std::string& exchanger,
                                Vorn::Modifiers::Modifier* modifier) {
  ConnectionDefinition made;
  made.dataInProcess = process.c_str();
  made.dataInExchanger = exchanger.c_str();
  made.modifier.reset(modifier);
  return made;
}

}  // namespace

Owned makeRecords(int count, int variant) {
  auto* records = new Records();
  for (int k = 0; k < count; ++k) {
    const std::string tag = std::to_string(variant) + "_" + std::to_string(k);
    SyncExchangerConnections record;
    record.id.pushBackItem(String(k % 2 == 0 ? "self" : "filetest"));
    record.id.pushBackItem(String(("name " + tag).c_str()));
    if (k % 2 == 0) record.configFile = Path(("configs/" + tag + ".vorn").c_str());
    auto* scale = new Vorn::Modifiers::Scale();
    scale->factor = 1.5 + k + variant;
    record.inputs.pushBackItem(definition("p" + tag, "x" + tag, scale));
    record.inputs.pushBackItem(definition("2:4", "x[10:12]", nullptr));
    auto* threshold = new Vorn::Modifiers::Threshold();
    threshold->threshold = 0.5 * (k + 1);
    record.outputs.pushBackItem(definition("VnOutput:o" + tag, "y" + tag, threshold));
    record.outputs.pushBackItem(definition("q" + tag, "z" + tag, saturation(-1.0 - k, 2.0 + variant)));
    records->pushBackItem(static_cast<SyncExchangerConnections&&>(record));
  }
  return Owned(Instance(records, recordsType()));
}

Status writeSerialized(const Instance& value, const Path& path, const char* format) {
  const std::string name(format);
  Serializer serializer;
  serializer.setFormat(name == "mat"        ? Serializer::Format::MATLAB
                       : name == "tiny_bin" ? Serializer::Format::TINY_BINARY
                       : name == "json"     ? Serializer::Format::JSON
                                            : Serializer::Format::TEXT);
  return serializer.save(value, path, nullptr);
}

std::string jsonOf(const Instance& value) {
  String text;
  instanceToString(value, text);
  return std::string(text.get(), static_cast<size_t>(text.getCount()));
}

const std::vector<LoaderCase>& loaderCases() {
  static const std::vector<LoaderCase> cases = {
      {"connections", &recordsType, {"text", "json", "mat", "tiny_bin"}, &recordsFixture, &writeSerialized,
       &loadRecords},
      {"modifier", &Vorn::Modifiers::Modifier::getClassDescriptor, {"json"}, &scaleFixture, &writeSerialized,
       &loadJsonStream<Vorn::Modifiers::Modifier>},
      {"configuration", &Vorn::SyncExchangerConfig::getClassDescriptor, {"text"}, &configFixture, &writeSerialized,
       &loadConfig},
      {"extra_data", &Vorn::DataPoint::ExtraData::getClassDescriptor, {"json"}, &extraDataFixture,
       &writeInstanceText, &loadJsonStream<Vorn::DataPoint::ExtraData>},
  };
  return cases;
}

}  // namespace LoadersTest
