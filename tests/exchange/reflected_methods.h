// The reflected methods and memento fields of the exchange core, as peers and tools reach them
// by name: one table per class of (name, member, signature). The tests of the method maps, the
// signatures, the calls by text and the calls from another process all read these tables, so a
// registration that changes a name, binds another member or reorders an argument shows in each.
#pragma once

#include <string>
#include <vector>

#include "exchange/DataPointTranslator.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/SyncExchangerManagerTranslator.h"
#include "exchange/SyncExchangerTranslator.h"
#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"
#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"
#include "exchange/exchangers/subsystem/SubSystemExchanger.h"
#include "framework/reflection/Field.h"
#include "framework/reflection/TypedMethod.h"

namespace ExchangeCalls {

// One parameter as the created argument shows it.
struct ArgumentRow {
  bool value;           // isValue()
  const char* type;     // the registered name of getType()
  const char* initial;  // its text before anything was read into it; null: not compared
};

struct MethodRow {
  const char* name;
  bool (*bindsMember)(const Method& method);  // the method's caller runs the member of the table
  std::vector<ArgumentRow> arguments;
};

struct FieldRow {
  const char* name;
  bool (*bindsGetter)(const Field& field);  // the field's getter runs the member of the table
};

struct ClassRow {
  const char* name;        // the registered descriptor name
  const char* superclass;  // the registered name of its superclass
  const Descriptor* (*classDescriptor)();
  std::vector<FieldRow> fields;    // its own computed fields
  std::vector<MethodRow> methods;  // its own methods (not those of its superclasses)
};

template <class F>
struct MemberOf;

template <class C, class... P>
struct MemberOf<Status (C::*)(P...)> {
  typedef TypedMethodCaller<C, Status(P...)> Caller;
};

template <auto member>
bool runs(const Method& method) {
  const auto* const caller = dynamic_cast<const typename MemberOf<decltype(member)>::Caller*>(method.methodCall.get());
  return caller != nullptr && caller->callback == member;
}

template <class C, Status (C::*member)(Vorn::MementoData&)>
bool reads(const Field& field) {
  const auto* const getter = dynamic_cast<const TypedGetter<Vorn::MementoData, C>*>(field.getGetCallback());
  return getter != nullptr && getter->callback == member;
}

inline constexpr const char* kMemento = "ListMap<String,String>";

// The argument rows the methods share.
inline const ArgumentRow kId{true, "String", ""};
inline const ArgumentRow kDirection{true, "I32", "0"};
inline const ArgumentRow kStringList{true, "List<String>", "[]"};
inline const ArgumentRow kMementoValue{true, kMemento, "[]"};
inline const ArgumentRow kHandle{true, "ObjectPtr", ""};
inline const ArgumentRow kHandleOut{false, "ObjectPtr", ""};

inline const std::vector<ClassRow>& classes() {
  using Client = SubSystemExchanger::Client;
  using LocalClient = BaseLocalMemoryExchanger::ExchangerClient;
  using SharedClient = BaseSharedMemoryExchanger::ExchangerClient;
  using ManagerTranslator = SyncExchangerManagerTranslator;
  using Vorn::DataPointTranslator;
  using Vorn::SyncExchangerTranslator;
  static const std::vector<ClassRow> rows = {
      {"SyncExchangerManager",
       "Object",
       &SyncExchangerManager::getClassDescriptor,
       {},
       {
           {"getCurrentThreadMode", &runs<&SyncExchangerManager::getCurrentThreadMode>, {{false, "ThreadModes", "UNKNOWN"}}},
           {"requestSyncExchanger", &runs<&SyncExchangerManager::requestSyncExchanger>, {kStringList}},
           {"raiseEvent", &runs<&SyncExchangerManager::raiseEvent>, {{true, "String", ""}, {true, "String", ""}}},
       }},
      {"SyncExchangerManagerTranslator",
       "Object",
       &ManagerTranslator::getClassDescriptor,
       {{"memento", &reads<ManagerTranslator, &ManagerTranslator::getMemento>}},
       {
           {"restoreObject", &runs<&ManagerTranslator::restoreObject>, {kMementoValue, kHandleOut}},
           {"connect", &runs<&ManagerTranslator::connect>, {kHandle, kHandle, kMementoValue}},
           {"disconnect", &runs<&ManagerTranslator::disconnect>, {kHandle, kHandle, kMementoValue}},
           {"createSyncExchanger", &runs<&ManagerTranslator::createSyncExchanger>, {kStringList, kHandleOut}},
           {"initSyncExchanger",
            &runs<&ManagerTranslator::initSyncExchanger>,
            {kHandle, {true, "SerializableInstance", nullptr}, kHandleOut}},
       }},
      {"Vorn::SyncExchangerTranslator",
       "Object",
       &SyncExchangerTranslator::getClassDescriptor,
       {{"memento", &reads<SyncExchangerTranslator, &SyncExchangerTranslator::getMemento>}},
       {
           {"restoreObject", &runs<&SyncExchangerTranslator::restoreObject>, {kMementoValue, kHandleOut}},
       }},
      {"Vorn::DataPointTranslator",
       "Object",
       &DataPointTranslator::getClassDescriptor,
       {{"memento", &reads<DataPointTranslator, &DataPointTranslator::getMemento>},
        {"handlerMemento", &reads<DataPointTranslator, &DataPointTranslator::getHandlerMemento>}},
       {}},
      {"SubSystemExchanger::Client",
       "Object",
       &Client::getClassDescriptor,
       {},
       {
           {"getDataPoint",
            &runs<&Client::getDataPoint>,
            {kId, kDirection, {false, "Link<Descriptor>", ""}, {false, "I32", "0"}}},
           {"validateDataPoint", &runs<&Client::validateDataPoint>, {kId, kDirection}},
           {"getSerializedExtraData", &runs<&Client::getSerializedExtraData>, {kId, kDirection, {false, "String", ""}}},
           {"registerDataPoint", &runs<&Client::registerDataPoint>, {kId, kDirection, kStringList}},
       }},
      {"BaseLocalMemoryExchanger::ExchangerClient",
       "SubSystemExchanger::Client",
       &LocalClient::getClassDescriptor,
       {},
       {{"link", &runs<&LocalClient::link>, {{true, "List<U32>", "[]"}}}}},
      {"BaseSharedMemoryExchanger::ExchangerClient",
       "SubSystemExchanger::Client",
       &SharedClient::getClassDescriptor,
       {},
       {{"link", &runs<&SharedClient::link>, {{true, "List<Guid>", "[]"}}}}},
  };
  return rows;
}

inline const ClassRow& classRow(const std::string& name) {
  for (const ClassRow& row : classes()) {
    if (name == row.name) return row;
  }
  static const ClassRow none{"", "", nullptr, {}, {}};
  return none;
}

inline const MethodRow& methodRow(const std::string& className, const std::string& method) {
  for (const MethodRow& row : classRow(className).methods) {
    if (method == row.name) return row;
  }
  static const MethodRow none{"", nullptr, {}};
  return none;
}

}  // namespace ExchangeCalls
