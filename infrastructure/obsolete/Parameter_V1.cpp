#include "infrastructure/obsolete/Parameter_V1.h"

#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/system/HashMap.h"
#include "platform/base/Lock.h"
#include "platform/base/Log.h"

namespace {

constexpr const char* kSource = "Common/Infrastructure/Obsolete/Parameter_V1";
constexpr const char* kMigrate = "Status V1::ParameterMigrator::migrate()";
constexpr const char* kUpdate = "Status V1::ParameterMigrator::updateParameters(const V1::ParameterMigrator::Data &)";

}  // namespace

namespace V1 {

// ---- Parameter ----

const bool Parameter::registrator = Parameter::getClassDescriptor() != nullptr;

const Descriptor* Parameter::getDescriptor() const { return getClassDescriptor(); }

ObjectUpgradorBase* Parameter::getUpgrador() const { return nullptr; }

const Descriptor* Parameter::getClassDescriptor() {
  return ClassDescriptor<Parameter>::get("V1::Parameter", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("path", VORN_FIELD_PLACE(Parameter, path));
  });
}

// ---- TypedParameter<double> ----

void TypedParameter<double>::Upgrador::upgrade(const TypedParameter<double>* old, ::TypedParameter<double>* item) {
  item->value = old->value;
}

const Descriptor* TypedParameter<double>::getDescriptor() const { return getClassDescriptor(); }

ObjectUpgradorBase* TypedParameter<double>::getUpgrador() const { return new Upgrador(); }

const Descriptor* TypedParameter<double>::getClassDescriptor() {
  return ClassDescriptor<TypedParameter<double>>::get("V1::TypedParameter<F64>", &Parameter::getClassDescriptor,
                                                      [](Descriptor& d) {
                                                        TypedParameterInternal::enterAliases("V1::TypedParameter",
                                                                                             String("F64"));
                                                        d.addField("value", VORN_FIELD_PLACE(TypedParameter<double>, value));
                                                      });
}

// ---- ParameterMigrator ----

ParameterMigrator::~ParameterMigrator() { releaseDatas(); }

void ParameterMigrator::releaseDatas() {
  for (Integer i = 0; i < mDatas.getCount(); ++i) delete mDatas[i];
  mDatas.clear();
}

Status ParameterMigrator::migrate() {
  List<const Parameter*> parameters;
  getAllParameters(parameters);
  if (parameters.getCount() == 0) return STATUS_SUCCESS;

  DefinitionsMap definitions;
  if (getDefinitionsMap(definitions) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "getDefinitionsMap(definitions)", kMigrate, kSource, __LINE__);
  }
  releaseDatas();
  if (sortParameters(parameters, mDatas) == STATUS_FAILURE) {
    releaseDatas();
    return Log::report(STATUS_FAILURE, "sortParameters(parameters, datas)", kMigrate, kSource, 28);
  }
  fillDefinitions(definitions);

  Integer count = 0;
  for (Integer i = 0; i < mDatas.getCount(); ++i) {
    const Data& data = *mDatas[i];
    if (data.definition != nullptr) continue;
    if (count == 0) Log::debug("Paramater(s) without definitions!");
    for (Integer k = 0; k < data.parameters.getCount(); ++k) {
      const NameStringizer name(data.parameters[k]->getName());
      const Stringizer* const arguments[] = {&name};
      Log::logFormat(Log::PLAIN, "  %0", 1, arguments);
    }
    ++count;
  }
  if (count != 0) {
    releaseDatas();
    return Log::report(STATUS_FAILURE, "!count", kMigrate, kSource, 54);
  }

  for (Integer i = 0; i < mDatas.getCount(); ++i) {
    if (updateParameters(*mDatas[i]) == STATUS_FAILURE) {
      releaseDatas();
      return Log::report(STATUS_FAILURE, "updateParameters(*i)", kMigrate, kSource, 58);
    }
  }
  releaseDatas();
  return STATUS_SUCCESS;
}

void ParameterMigrator::getAllParameters(List<const Parameter*>& parameters) const {
  Objects* root = getRoot();
  if (root == nullptr) return;
  const Descriptor* type = Parameter::getClassDescriptor();
  LockHolder hold(root->lock);
  const Objects::ItemList& items = root->getItems();
  for (Objects::ItemList::Accessor i = items.getBegin(); i != items.getEnd(); ++i) {
    const Object* object = i->get();
    if (object == nullptr || object->getParent() != root) continue;
    if (const Object* found = object->getAsObject(type)) parameters.pushBackItem(static_cast<const Parameter*>(found));
  }
}

Status ParameterMigrator::getDefinitionsMap(DefinitionsMap& definitions) const {
  Objects* root = getRoot();
  const Descriptor* type = ParameterDefinition::getClassDescriptor();
  LockHolder hold(root->lock);
  const Objects::ItemList& items = root->getItems();
  for (Objects::ItemList::Accessor i = items.getBegin(); i != items.getEnd(); ++i) {
    const Object* object = i->get();
    if (object == nullptr || object->getParent() != root || object->getAsObject(type) == nullptr) continue;
    const ParameterDefinition* definition = static_cast<const ParameterDefinition*>(object);
    const Integer at = definitions.findIndexOf(definition->path);
    if (at >= 0) {
      // Which of the two an old parameter should follow is not known: convert nothing.
      Log::error("Two parameter definitions have the path \"%0\": %1 and %2", definition->path,
                 definitions.getValueAt(at)->getName(), definition->getName());
      return STATUS_FAILURE;
    }
    definitions.insertItem(definition->path, definition);
  }
  return STATUS_SUCCESS;
}

Status ParameterMigrator::sortParameters(const List<const Parameter*>& parameters, List<Data*>& datas) {
  HashMap<String, Integer> groups;
  for (Integer i = 0; i < parameters.getCount(); ++i) {
    const Parameter* parameter = parameters[i];
    const Integer found = groups.data.indexOf(parameter->path);
    Data* data = nullptr;
    if (found >= 0) {
      data = datas[groups.data.list[found].value];
    } else {
      data = new Data();
      data->path = parameter->path;
      groups.insertItem(parameter->path, datas.getCount());
      datas.pushBackItem(data);
    }
    data->parameters.pushBackItem(parameter);
  }
  return STATUS_SUCCESS;
}

void ParameterMigrator::fillDefinitions(const DefinitionsMap& definitions) {
  for (Integer i = 0; i < mDatas.getCount(); ++i) {
    const Integer at = definitions.findIndexOf(mDatas[i]->path);
    if (at >= 0) mDatas[i]->definition = definitions.getValueAt(at);
  }
}

Status ParameterMigrator::updateParameters(const Data& data) {
  const Descriptor* current = ::Parameter::getClassDescriptor();
  for (Integer i = 0; i < data.parameters.getCount(); ++i) {
    const Parameter* old = data.parameters[i];
    ObjectUpgradorBase* upgrador = old->getUpgrador();
    if (upgrador == nullptr) return Log::report(STATUS_FAILURE, "upgrador", kUpdate, kSource, 118);
    // A committed version belongs to its history and stays; its working version is replaced.
    const Object* working = old->canWrite() ? old : const_cast<Parameter*>(old)->edit();
    Object* objNew = upgrador->upgradeObject(working != nullptr ? working : old);
    delete upgrador;
    if (objNew == nullptr) return Log::report(STATUS_FAILURE, "objNew", kUpdate, kSource, 121);
    // The replaced version has handed its name, place and links to the new one: nothing holds it.
    delete working;
    ::Parameter* parameter = static_cast<::Parameter*>(objNew->editAsObject(current));
    if (parameter == nullptr) return Log::report(STATUS_FAILURE, "objNew", kUpdate, kSource, 121);
    parameter->definition = data.definition;
  }
  return STATUS_SUCCESS;
}

}  // namespace V1

// ---- ParameterV1Migration ----

MigrateScript* ParameterV1Migration::getInstance() {
  static MigrateScript* instance = nullptr;
  if (instance != nullptr) return instance;
  instance = MigrateScripts::get("Parameters V1");
  if (instance == nullptr) instance = new ParameterV1Migration();
  return instance;
}

void ParameterV1Migration::registerClasses() { registerClass(V1::Parameter::getClassDescriptor()); }

Status ParameterV1Migration::main(Objects* root) {
  V1::ParameterMigrator migrator(root);
  return migrator.migrate();
}
