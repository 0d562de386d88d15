// The connections files of a model's folder and their loading. A file holds one object, a
// "List<SyncExchangerConnections>": per record an exchanger id, its configuration file and the
// connections between model data points and the exchanger's points, inputs (exchanger into the
// process) and outputs (process to exchanger), each with an optional modifier.
//
//   "connections.vorn"  text object format ("text")
//   "connections.json"  JSON ("json")
//
// A process id of two unsigned numbers joined by ":" (and no "[") is a range: first:last maps
// one to one onto the exchanger id's index range, "x[10:12]", so "2:4" gives 2->x[10], 3->x[11],
// 4->x[12]. Any other id with a ":" ("VnOutput:a") is one point as written.
#pragma once

#include "exchange/exchangers/SyncExchanger.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/system/UniquePtr.h"
#include "infrastructure/acquisition/InOrOut.h"
#include "platform/base/List.h"
#include "platform/base/Path.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class Descriptor;
class SyncExchangerManager;

// One connection of a record. Reflected "ConnectionDefinition".
class ConnectionDefinition {
 public:
  ConnectionDefinition() = default;
  // The copy gets a clone of the modifier (made through the modifier's descriptor), so a record
  // that is copied rather than consumed keeps its own; only a move hands the modifier over.
  ConnectionDefinition(const ConnectionDefinition& other);
  ConnectionDefinition& operator=(const ConnectionDefinition& other);
  ConnectionDefinition(ConnectionDefinition&& other) noexcept = default;
  ConnectionDefinition& operator=(ConnectionDefinition&& other) noexcept = default;
  ~ConnectionDefinition() = default;

  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Vorn::DataPointId dataInProcess;
  Vorn::DataPointId dataInExchanger;
  // None: the "None" modifier.
  UniquePtr<Vorn::Modifiers::Modifier> modifier;
};

// One exchanger of a connections file and its connections. Reflected "SyncExchangerConnections".
class SyncExchangerConnections {
 public:
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Vorn::ExchangerId id;
  Path configFile;
  List<ConnectionDefinition> inputs;
  List<ConnectionDefinition> outputs;
};

// A record's text, appended to text: its JSON, or its class name between brackets when its
// descriptor gives none (as a list of records writes each). The characters appended.
int valueToString(const ConnectionDefinition& definition, String& text);
int valueToString(const SyncExchangerConnections& record, String& text);

namespace Vorn {
namespace Modifiers {
// A new modifier of source's own class and parameters, made and set through its descriptor;
// null (logged) when the class cannot be made or copied. Null for null.
Modifier* cloneModifier(const Modifier* source);
}  // namespace Modifiers
}  // namespace Vorn

// What every host of the exchange core shares: the loading of the connections files into its
// manager. The manager is the host's; not owned here.
class BaseSimCoreAdapter {
 public:
  static constexpr const char* kTextFile = "connections.vorn";
  static constexpr const char* kJsonFile = "connections.json";

  explicit BaseSimCoreAdapter(SyncExchangerManager* manager = nullptr) : mManager(manager), mTimeStep(0.00005) {}
  BaseSimCoreAdapter(const BaseSimCoreAdapter&) = delete;
  BaseSimCoreAdapter& operator=(const BaseSimCoreAdapter&) = delete;
  virtual ~BaseSimCoreAdapter() = default;

  // Loads one file: first every record's exchanger (made, initialised and started, or the one
  // the manager has under that id), then, unless one of them failed, every record's
  // connections, in file order. -1 for a missing file (silently), a file that does not read
  // (level 8, nothing set up), a failed exchanger (none of the file's connections registered) or
  // a failed record.
  Status loadSyncExchangerConnections(const Path& file, const String& format);
  // Registers the record's inputs (INPUT), then, unless they failed, its outputs (OUTPUT).
  Status loadSyncExchangerConnections(const SyncExchangerConnections& record);
  // Registers the definitions in direction against the record's exchanger; a connection the
  // manager refuses is logged and skipped. Always 0.
  Status loadConnections(const SyncExchangerConnections& record, const List<ConnectionDefinition>& definitions,
                         Vorn::InOrOut::Type direction);

  // Stores the step (seconds); nothing here reads it.
  void setTimeStep(double& step) { mTimeStep = step; }
  // Makes the manager raise "ModelResumed" with no payload; nothing without a manager.
  void setModelResumed();

  SyncExchangerManager* mManager;
  double mTimeStep;

 private:
  // The record's connections against target: the own id of the exchanger the record ended with
  // (for an exchanger in a separate task, its link in this manager), else the record's id.
  Status registerRecord(const SyncExchangerConnections& record, const Vorn::ExchangerId& target);
  Status registerDefinitions(const SyncExchangerConnections& record, const Vorn::ExchangerId& target,
                             const List<ConnectionDefinition>& definitions, Vorn::InOrOut::Type direction);
  // Registers one pair of the record name; a refusal is logged and skipped.
  void registerPair(const String& name, const Vorn::DataPointId& inProcess, const Vorn::ExchangerId& target,
                    const Vorn::DataPointId& inExchanger, Vorn::InOrOut::Type direction,
                    const Vorn::Modifiers::Modifier& modifier);
};
