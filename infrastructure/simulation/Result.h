// The result of a run: the files it produced (each path once, sorted), kept under a folder of
// the data path named after the run and the result, and the analysis attached when the run
// ended.
#pragma once

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/system/ListSet.h"
#include "platform/base/Path.h"
#include "platform/base/String.h"

class Result;
class Run;
class Simulation;

class Analysis : public Object {
 public:
  Analysis() = default;
  explicit Analysis(const Result* result) : results(result) {}

  const Descriptor* getDescriptor() const override;
  ~Analysis() override = default;

  // "Analysis" (superclass "Object"): "results", "comment".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<Result> results;  // the one result analysed
  String comment;
};

class Result : public Object {
 public:
  Result() = default;

  const Descriptor* getDescriptor() const override;
  ~Result() override = default;

  // path entered into files unless present; "Added <path>" logged at level 1 either way.
  void addFile(const Path& path);
  // <data path>/Results/<parent's short name>/<short name>. Empty (logged) when one of the two
  // names is "." or "..", which would lead out of the results folder.
  Path getPath() const;

  // "Result" (superclass "Object"): "files", "simulation", "analysisTemplatePath", "run",
  // "analysis".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String analysisTemplatePath;
  Link<Run> run;
  bool performAnalysis = false;  // not reflected; set by whoever wants the run's end analysed
  Link<Analysis> analysis;
  ListSet<Path, LessThan<Path>> files;
  Link<Simulation> simulation;
};

// What analyses a run's result when the run ends; it may hand back the analysis it made.
class ResultAnalyzer {
 public:
  virtual ~ResultAnalyzer() = default;
  virtual Status analyze(const Result* result, const Analysis*& analysis) = 0;
};
