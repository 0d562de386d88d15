/*
 * Gathers script-making functions during static initialisation, turns them into scripts later, and
 * picks those whose declared classes occur in a given list. The functions wait in a list apart
 * from the registry; running them fills the registry's set and name map. Registrars must run
 * before the first selection, since that is when the scripts declare their classes.
 */
#include "framework/objects/MigrateScript.h"

#include "framework/system/Global.h"
#include "platform/base/Log.h"

// ---- a script ----

void MigrateScript::registerClass(const Descriptor* type) {
  if (type != nullptr) descriptors.insertItem(type);
}

// Looks up each listed descriptor itself, not its superclasses; an empty list requires no script.
bool MigrateScript::isRequired(const List<const Descriptor*>& classes) const {
  for (const Descriptor* const* type = classes.getBegin(); type != classes.getEnd(); ++type) {
    if (descriptors.indexOf(*type) >= 0) return true;
  }
  return false;
}

Status MigrateScript::run(Objects* objects) {
  const StringStringizer scriptName(name);
  const Stringizer* const arguments[] = {&scriptName};
  Log::logFormat(Log::PLAIN, "Migrate script \"%0\" in progress", 1, arguments);
  return main(objects);
}

// ---- the registry ----

namespace {

// Made on first use without the globals table, so that static initialisers may register.
List<MigrateScripts::Registrar>& registrars() {
  // Never deleted, so the list outlives the destruction of other statics.
  static List<MigrateScripts::Registrar>* const list = new List<MigrateScripts::Registrar>();
  return *list;
}

}  // namespace

MigrateScripts& MigrateScripts::registry() {
  static Global<MigrateScripts> access("migrateScripts");
  return *access.get();
}

bool MigrateScripts::addRegistrar(Registrar registrar) {
  registrars().pushBackItem(registrar);
  return true;
}

Status MigrateScripts::runRegistrar() {
  MigrateScripts& r = registry();
  const List<Registrar>& list = registrars();
  for (Integer k = 0; k < list.getCount(); ++k) {
    if (MigrateScript* script = list[k]()) r.addScript(script);
  }
  return STATUS_SUCCESS;
}

void MigrateScripts::addScript(MigrateScript* script) {
  if (scripts.findIndexOf(script) >= 0) return;
  scripts.insertItem(script);
  // Of two scripts sharing a name, both stay in the set and can be chosen, but get finds only the
  // first.
  if (map.findIndexOf(script->getName()) < 0) map.insertItem(script->getName(), script);
}

MigrateScript* MigrateScripts::get(const String& name) {
  MigrateScripts& r = registry();
  const auto* entry = r.map.findItem(name);
  return entry != r.map.getEnd() ? entry->value : nullptr;
}

void MigrateScripts::getScriptsToRun(const List<const Descriptor*>& classes, List<MigrateScript*>& scripts) {
  registry().getScripts(classes, scripts);
}

void MigrateScripts::getScripts(const List<const Descriptor*>& classes, List<MigrateScript*>& chosen) {
  if (!registered) {
    // The flag is never reset here: a script added after this pass is not asked for its classes.
    registered = true;
    for (MigrateScript** script = scripts.getBegin(); script != scripts.getEnd(); ++script) (*script)->registerClasses();
  }
  for (MigrateScript** script = scripts.getBegin(); script != scripts.getEnd(); ++script) {
    // Earlier contents of chosen are kept, so reusing one list across calls can repeat a script.
    if ((*script)->isRequired(classes)) chosen.pushBackItem(*script);
  }
}
