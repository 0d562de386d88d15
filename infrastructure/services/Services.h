// Services: the registry of the process's run-time services. Every library in the folder
// "Services" of the module folder is a plug-in (Plugin) that declares services (ServiceInfo);
// a service is addressed as "<plug-in>/<service>" and made on its first request, or at start-up
// when declared autorun. The registry, its plug-ins and the instances are objects of the tree,
// so their reflected fields ("activated") can be read and written remotely.
//
// One recursive lock covers identification, requests and activation: remote writes run on the
// command thread while start-up requests services. It is let go while a service is made and
// initialised (plug-in code that may request another service, from any thread); the library's
// own entries run under it while plug-ins are identified and loaded. The per-step path never
// enters the registry.
//
// A library file, or the folder, that others may write is not loaded: what lies there would run
// inside the model's process.
#pragma once

#include <condition_variable>
#include <mutex>

#include "framework/system/ListSet.h"
#include "infrastructure/services/MainExecution.h"
#include "infrastructure/services/Plugin.h"

class Services : public Object {
 public:
  typedef ListSet<Link<Plugin>, LessThan<Link<Plugin>>> PluginSet;

  // Transient: the registry is rebuilt from the folder at every start.
  Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  const Descriptor* getDescriptor() const override;
  ~Services() override = default;

  // Sets the folders, logs "Loading services from "<folder>"", identifies the plug-ins and,
  // unless checkOnly, makes and initialises the autorun services. 0.
  Status initialize(bool checkOnly);
  Status load() { return initialize(false); }
  // initialize(true), then every plug-in preloaded (instances made, not initialised); the
  // first failure is reported and returned.
  Status preload();
  // The service of "<plug-in>/<service>" (parts after the second are ignored); null for a name
  // without service part, an unknown plug-in (logged "Service <name> not found"), a plug-in
  // whose library does not load, an undeclared service or one without instance. "Service
  // <name> found" is logged on the first request of each declaration. Allocates nothing once
  // the instance exists.
  Service* getService(const String& name);
  // Plugin::startAutorun of every plug-in, in order; 0.
  Status startAutorun();
  // Every file of baseFolder with the library extension becomes a plug-in (createPlugin); a
  // plug-in already identified stays as it is. 0.
  Status identifyPlugins();
  // A plug-in named name under this registry, its library loaded and its services declared;
  // null (nothing left behind) when any step fails.
  Plugin* createPlugin(const String& name, const Path& pathLib);

  // The module folder joined with "Services", and with "services.vorn".
  static Path getBaseFolder();
  static Path getPreviousListPath();
  // The registry read from previousListPath in the text object format (null when the file
  // holds no Services), or a new empty one without file. Owned by the caller.
  Services* getPreviousList() const;
  // The library file's modification time is still the plug-in's libFileTime.
  bool isUpToDate(const Plugin* plugin) const;
  // The plug-in's libPath, and its declarations pointed back at it.
  void updatePlugin(Plugin* plugin, const Path& pathLib);
  // The file name without extension and without its three-character prefix ("libX.so" is
  // "X"); -1 (name unchanged) when nothing would be left.
  static Status getPluginName(const Path& libPath, String& name);
  // Writes nothing: the cached list is only read. 0.
  Status save() { return STATUS_SUCCESS; }

  // The plug-in whose name is "<registry name>/<part>" (or part for an unnamed registry).
  Plugin* findPlugin(const char* part, int count) const;
  std::recursive_mutex& getLock() const { return mLock; }
  // Signalled under the lock when an attempt at a service instance ends.
  std::condition_variable_any& getMadeSignal() const { return mMade; }
  // The plug-ins, copied under the lock.
  List<Plugin*> getPluginList() const;

  // "Services" (superclass "Object"): "plugins" and "mainService".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----

  Link<Vorn::MainExecution> mainService;
  Path baseFolder;
  Path previousListPath;
  PluginSet plugins;

 private:
  mutable std::recursive_mutex mLock;
  mutable std::condition_variable_any mMade;
};
