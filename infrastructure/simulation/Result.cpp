/*
 * Registers the reflected fields of results and their analyses, collects the files of a run and
 * derives the folder a result belongs in. That folder is computed from the names of the result and
 * its parent at each call, so renaming either one changes it.
 */
#include "infrastructure/simulation/Result.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/simulation/Run.h"
#include "infrastructure/simulation/Simulation.h"
#include "platform/base/Log.h"

namespace {

// Only the whole component counts; a name such as "..a" passes.
bool leavesTheFolder(const String& component) { return component == "." || component == ".."; }

}  // namespace

// ---- Analysis ----

const bool Analysis::registrator = Analysis::getClassDescriptor() != nullptr;

const Descriptor* Analysis::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Analysis::getClassDescriptor() {
  return ClassDescriptor<Analysis>::get("Analysis", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("results", VORN_FIELD_PLACE(Analysis, results));
    d.addField("comment", VORN_FIELD_PLACE(Analysis, comment));
  });
}

// ---- Result ----

const bool Result::registrator = Result::getClassDescriptor() != nullptr;

const Descriptor* Result::getDescriptor() const { return getClassDescriptor(); }

void Result::addFile(const Path& path) {
  // files is a sorted set, so entering a path again leaves one entry.
  files.insertItem(path);
  const StringStringizer added(path);
  const Stringizer* const arguments[] = {&added};
  Log::logFormat(Log::PLAIN, "Added %0", 1, arguments);
}

Path Result::getPath() const {
  const Object* owner = getParent();
  // Without a parent the name is empty, which the test below accepts.
  const String parentName = owner != nullptr ? owner->getName().getShortName() : String();
  const String ownName = getName().getShortName();
  // Example: with the parent name "..", the joined path "Results/../A" would be "A" directly in
  // the data folder.
  if (leavesTheFolder(parentName) || leavesTheFolder(ownName)) {
    Log::error("The result %0 has no path: \"%1\" or \"%2\" would lead out of the results folder", getName(),
               parentName, ownName);
    return Path();
  }
  Path path = Path::getDataPath();
  // A result "A" under a run "R1" gives "Results/R1/A" below the data folder.
  path.join(String("Results")).join(parentName).join(ownName);
  return path;
}

const Descriptor* Result::getClassDescriptor() {
  return ClassDescriptor<Result>::get("Result", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("files", VORN_FIELD_PLACE(Result, files));
    d.addField("simulation", VORN_FIELD_PLACE(Result, simulation));
    d.addField("analysisTemplatePath", VORN_FIELD_PLACE(Result, analysisTemplatePath));
    d.addField("run", VORN_FIELD_PLACE(Result, run));
    d.addField("analysis", VORN_FIELD_PLACE(Result, analysis));
  });
}
