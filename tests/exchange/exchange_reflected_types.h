// The reflected types of the exchange core, its exchangers and the bit-array tags: one list, with
// each type's registered name, its superclass, its own reflected fields ("name:type", in name
// order) and its kind. The descriptor tables, the set/get table and the format round trips run
// over it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "exchange/DataPointTranslator.h"
#include "exchange/SimModel.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/SyncExchangerManagerTranslator.h"
#include "exchange/SyncExchangerTranslator.h"
#include "exchange/ThreadMode.h"
#include "exchange/adapter/SyncExchangerConnections.h"
#include "exchange/clocks/OverrunNotifier.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"
#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"
#include "exchange/exchangers/subsystem/SubSystemExchanger.h"
#include "exchange/modifiers/Modifiers.h"
#include "exchange_types/QueryResult.h"
#include "exchange_types/StepTimings.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/ValueDescriptors.h"
#include "numeric/BitArray.h"

namespace VornTest {

// Polymorphic: a reference-counted PolymorphicClass. Tag: an empty class. Value: a plain value
// or record. Object: an Object of the tree. Pointer: the object handle.
enum class ReflectedKind { Polymorphic, Tag, Value, Object, Pointer };

// X(type, registered name, superclass ("" for none), own fields, kind)
#define VORN_EXCHANGE_REFLECTED_TYPES(X)                                                                         \
  X(Vorn::DataPoint::ExtraData, "Vorn::DataPoint::ExtraData", "", "", Polymorphic)                               \
  X(Vorn::Modifiers::Modifier, "Vorn::Modifiers::Modifier", "", "", Polymorphic)                                 \
  X(Vorn::Modifiers::None, "Vorn::Modifiers::None", "Vorn::Modifiers::Modifier", "", Polymorphic)                \
  X(Vorn::Modifiers::Copy, "Vorn::Modifiers::Copy", "Vorn::Modifiers::Modifier", "", Polymorphic)                \
  X(Vorn::Modifiers::ModifierList, "Vorn::Modifiers::ModifierList", "Vorn::Modifiers::Modifier", "", Polymorphic) \
  X(Vorn::Modifiers::Scale, "Vorn::Modifiers::Scale", "Vorn::Modifiers::Modifier", "factor:F64", Polymorphic)    \
  X(Vorn::Modifiers::Threshold, "Vorn::Modifiers::Threshold", "Vorn::Modifiers::Modifier", "threshold:F64",      \
    Polymorphic)                                                                                                 \
  X(Vorn::Modifiers::Saturation, "Vorn::Modifiers::Saturation", "Vorn::Modifiers::Modifier",                     \
    "maximum:F64 minimum:F64", Polymorphic)                                                                      \
  X(BitArray::Full, "BitArray::Full", "", "", Tag)                                                               \
  X(BitArray::Partial, "BitArray::Partial", "", "", Tag)                                                         \
  X(StepTimings, "StepTimings", "", "simulationTime:U32 stepTime:U32", Value)                                    \
  X(SubSystemExchanger::Client, "SubSystemExchanger::Client", "Object", "", Object)                              \
  X(BaseLocalMemoryExchanger::ExchangerClient, "BaseLocalMemoryExchanger::ExchangerClient",                      \
    "SubSystemExchanger::Client", "", Object)                                                                    \
  X(BaseSharedMemoryExchanger::ExchangerClient, "BaseSharedMemoryExchanger::ExchangerClient",                    \
    "SubSystemExchanger::Client", "", Object)                                                                    \
  X(ObjectPtr, "ObjectPtr", "", "", Pointer)                                                                     \
  X(SyncExchangerConnections, "SyncExchangerConnections", "",                                                    \
    "configFile:Path id:List<String> inputs:List<ConnectionDefinition> outputs:List<ConnectionDefinition>", Value) \
  X(Sim::Model, "Sim::Model", "", "", Value)                                                                     \
  X(Vorn::ExecutionMode, "Vorn::ExecutionMode", "", "", Value)                                                   \
  X(Vorn::SyncExchangerConfig, "Vorn::SyncExchangerConfig", "Object", "isValid:Boolean", Object)                 \
  X(SyncExchangerManager, "SyncExchangerManager", "Object", "", Object)                                          \
  X(ThreadMode, "ThreadMode", "", "mCpu:U32 mMode:ThreadModes", Value)                                           \
  X(SyncExchangerManagerTranslator, "SyncExchangerManagerTranslator", "Object", "memento:" VORN_MEMENTO_TYPE,    \
    Object)                                                                                                      \
  X(Vorn::SyncExchangerTranslator, "Vorn::SyncExchangerTranslator", "Object", "memento:" VORN_MEMENTO_TYPE,      \
    Object)                                                                                                      \
  X(Vorn::DataPointTranslator, "Vorn::DataPointTranslator", "Object",                                            \
    "handlerMemento:" VORN_MEMENTO_TYPE " memento:" VORN_MEMENTO_TYPE, Object)                                   \
  X(ConnectionDefinition, "ConnectionDefinition", "",                                                            \
    "dataInExchanger:String dataInProcess:String modifier:UniquePtr<Vorn::Modifiers::Modifier>", Value)          \
  X(OverrunNotifier::Stats, "OverrunNotifier::Stats", "", "correcting:Boolean overrun:Boolean", Value)

// The registered name of the translators' memento maps.
#define VORN_MEMENTO_TYPE "ListMap<String,String>"

// One row of the table. The strings are literals that the row does not own, so they stay valid for
// the whole run. An absent superclass or field list is an empty string, not null; fieldList()
// relies on that when it builds a std::string from fields.
struct ReflectedType {
  const char* name;
  const char* superclass;
  const char* fields;
  ReflectedKind kind;
  // A function rather than a descriptor, so building the table asks for no descriptor during
  // static initialisation; the lookup happens when a caller runs descriptor().
  const Descriptor* (*descriptor)();

  // Goes by the listed kind and not by the superclass: BaseLocalMemoryExchanger::ExchangerClient
  // names SubSystemExchanger::Client as its superclass and still counts, while ObjectPtr, a
  // Pointer, does not.
  bool isObject() const { return kind == ReflectedKind::Object; }
  // The own fields as (name, type name) pairs, in name order.
  std::vector<std::pair<std::string, std::string>> fieldList() const {
    // Cuts the text at spaces and each piece at its first colon. For "correcting:Boolean
    // overrun:Boolean" the first space is at 18, giving (correcting, Boolean); begin moves to 19
    // and the rest gives (overrun, Boolean). An empty text skips the loop and gives an empty list.
    // A type name in the table must hold no space, or it would be split.
    std::vector<std::pair<std::string, std::string>> list;
    const std::string text = fields;
    size_t begin = 0;
    while (begin < text.size()) {
      size_t end = text.find(' ', begin);
      // The last entry has no space after it. Without this line, end + 1 would wrap from npos to 0
      // and the loop would start over without end.
      if (end == std::string::npos) end = text.size();
      const std::string each = text.substr(begin, end - begin);
      // The first colon is the separator, because type names may hold colons themselves:
      // "modifier:UniquePtr<Vorn::Modifiers::Modifier>" splits at 8. An entry without a colon
      // would come out whole as both name and type, since npos + 1 is 0.
      const size_t colon = each.find(':');
      list.emplace_back(each.substr(0, colon), each.substr(colon + 1));
      begin = end + 1;
    }
    return list;
  }
};

// Turns one X(...) entry into an initialiser. The kind is given bare, such as Tag, and gets its
// ReflectedKind:: here. A Type with a comma outside parentheses would be read as two macro
// arguments, so such a type needs an alias in the list.
#define VORN_REFLECTED_TYPE_ROW(Type, name, superclass, fields, kind) \
  {name, superclass, fields, ReflectedKind::kind, &DescriptorHelper<Type>::getDescriptor},

// VORN_MEMENTO_TYPE is expanded here, which is why it may be defined after the list that mentions
// it; it joins the literal before it, as in "memento:ListMap<String,String>". Being inline, the
// table is a single object shared by the source files that include it.
inline const ReflectedType kReflectedTypes[] = {VORN_EXCHANGE_REFLECTED_TYPES(VORN_REFLECTED_TYPE_ROW)};

#undef VORN_REFLECTED_TYPE_ROW

// Searches from the front for an exact, case-sensitive match of the registered name. The result
// points into the static table, so the caller must not delete it, and it is null for an unlisted
// name.
inline const ReflectedType* reflectedType(const std::string& name) {
  for (const ReflectedType& each : kReflectedTypes) {
    if (name == each.name) return &each;
  }
  return nullptr;
}

}  // namespace VornTest
