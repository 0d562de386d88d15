/*
 * Finds the plug-in libraries of one folder, keeps them in a set sorted by name and resolves
 * "<plug-in>/<service>" requests against it. initialize() must come first, since it sets the
 * folder that identifyPlugins() scans; each accepted file goes through getPluginName() and
 * createPlugin() into the set. getService() then splits a name, finds the plug-in by binary search
 * and leaves the service itself to the plug-in. The recursive lock guards the set, and is let go
 * before plug-ins are asked to make services.
 */
#include "infrastructure/services/Services.h"

#include <cstring>

#include "framework/reflection/ClassDescriptor.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/TextDecoder.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/services/PluginFiles.h"
#include "infrastructure/services/ServicesLog.h"
#include "platform/base/Folder.h"

using ServicesInternal::kSourcePath;
using ServicesInternal::logPlain;

namespace {

// Byte order of text against prefix + '/' + part (part alone for an empty prefix), as Name
// orders names without version. Two calls of memcmp at most: a request makes a few of these.
int compareJoined(const String& text, const String& prefix, const char* part, int count) {
  // Compares piece by piece without building the joined text. Example: "Services/Physics" against
  // prefix "Services" and part "Physic": the prefixes match, '/' is skipped, six bytes match, and
  // 7 > 6 characters left gives 1.
  const char* p = text.get();
  int left = text.getCount();
  if (!prefix.isEmpty()) {
    const int n = left < prefix.getCount() ? left : prefix.getCount();
    const int c = std::memcmp(p, prefix.get(), static_cast<size_t>(n));
    if (c != 0) return c;
    // The text ends inside the prefix or right after it, so it is a beginning of the joined name
    // and sorts before it.
    if (n < prefix.getCount() || left == n) return -1;
    // Compared as unsigned, as memcmp does; with a signed char, bytes from 0x80 up would sort
    // before '/' and break the order the search relies on.
    if (p[n] != '/') return static_cast<unsigned char>(p[n]) < '/' ? -1 : 1;
    p += n + 1;
    left -= n + 1;
  }
  const int n = left < count ? left : count;
  const int c = n > 0 ? std::memcmp(p, part, static_cast<size_t>(n)) : 0;
  if (c != 0) return c;
  // The common bytes are equal here, so the shorter text sorts first.
  return left < count ? -1 : (left > count ? 1 : 0);
}

}  // namespace

const bool Services::registrator = Services::getClassDescriptor() != nullptr;

Services::Services() { transient = 1; }

const Descriptor* Services::getDescriptor() const { return getClassDescriptor(); }

Status Services::initialize(bool checkOnly) {
  {
    // The inner block ends this hold before startAutorun(). The mutex is recursive, so a hold kept
    // here would last while the plug-ins' code runs.
    const std::lock_guard<std::recursive_mutex> held(mLock);
    baseFolder = getBaseFolder();
    previousListPath = getPreviousListPath();
    logPlain("Loading services from \"%0\"", baseFolder);
    VORN_CHECK_STATUS(identifyPlugins(), kSourcePath);
  }
  if (!checkOnly) (void)startAutorun();
  return STATUS_SUCCESS;
}

Status Services::preload() {
  VORN_CHECK_STATUS(initialize(true), kSourcePath);
  // Works on a copy of the list, so the lock is not held while instances are made. The first
  // failure ends the loop; plug-ins preloaded before it stay as they are.
  const List<Plugin*> list = getPluginList();
  for (Integer i = 0; i < list.getCount(); ++i) {
    if (list[i]->preload() != STATUS_SUCCESS) {
      return Log::report(STATUS_FAILURE, "plugin->preload()", __PRETTY_FUNCTION__, kSourcePath, __LINE__);
    }
  }
  return STATUS_SUCCESS;
}

List<Plugin*> Services::getPluginList() const {
  const std::lock_guard<std::recursive_mutex> held(mLock);
  List<Plugin*> list;
  for (const Link<Plugin>* link = plugins.getBegin(); link != plugins.getEnd(); ++link) {
    // Empty links are left out, so callers can use the pointers without a null test.
    if (Plugin* const plugin = link->get()) list.pushBackItem(plugin);
  }
  return list;
}

Service* Services::getService(const String& name) {
  const char* const text = name.get();
  const char* const end = text + name.getCount();
  const char* const slash = static_cast<const char*>(std::memchr(text, '/', static_cast<size_t>(end - text)));
  // Example: "Physics/Solver/x" gives the plug-in part "Physics" and the service part "Solver" (6
  // characters). "Physics" ends here and "Physics/" at the count test below, both without a log
  // line.
  if (slash == nullptr) return nullptr;
  const char* const service = slash + 1;
  const char* const next = static_cast<const char*>(std::memchr(service, '/', static_cast<size_t>(end - service)));
  const int serviceCount = static_cast<int>((next != nullptr ? next : end) - service);
  if (serviceCount == 0) return nullptr;

  Plugin* plugin = nullptr;
  {
    // Covers the search alone, because the plug-in may have to make the instance afterwards.
    const std::lock_guard<std::recursive_mutex> held(mLock);
    plugin = findPlugin(text, static_cast<int>(slash - text));
  }
  if (plugin == nullptr) {
    logPlain("Service %0 not found", name);
    return nullptr;
  }
  bool firstGet = false;
  // The key points into name and carries a length, so the service part is neither copied nor
  // terminated.
  Service* const found = plugin->getService(ServiceInfo::Key{service, serviceCount}, firstGet);
  if (firstGet) logPlain("Service %0 found", name);
  return found;
}

Status Services::startAutorun() {
  const List<Plugin*> list = getPluginList();
  for (Integer i = 0; i < list.getCount(); ++i) list[i]->startAutorun();
  return STATUS_SUCCESS;
}

Status Services::identifyPlugins() {
  const std::lock_guard<std::recursive_mutex> held(mLock);
  // A refused folder is no error: the set gains nothing and initialize() carries on.
  if (!PluginFiles::isFolderTrusted(baseFolder, "Services")) return STATUS_SUCCESS;
  const char* const extension = Posix::getLibExtension();
  for (Vorn::Folder::Iterator entry(baseFolder); entry.isValid(); entry.moveNext()) {
    const Path& path = entry.getPath();
    if (!entry.isFile() || !path.endsWith(extension)) continue;
    String name;
    if (getPluginName(path, name) != STATUS_SUCCESS) {
      Log::warning(String::format("Library %0 is skipped: its file name gives no plug-in name", path).get());
      continue;
    }
    // Has to precede createPlugin(), which loads the library and so runs its code in this process.
    if (!PluginFiles::isLibraryTrusted(path)) continue;
    // Lets the scan be repeated, for instance by preload() and a later initialize(), without
    // loading a plug-in twice.
    if (findPlugin(name.get(), name.getCount()) != nullptr) continue;
    // Inserted once it has its name, since the set is sorted by it; a plug-in that failed to load
    // gives null and is left out.
    if (Plugin* const plugin = createPlugin(name, path)) plugins.insertItem(Link<Plugin>(plugin));
  }
  return STATUS_SUCCESS;
}

Plugin* Services::createPlugin(const String& name, const Path& pathLib) {
  const std::lock_guard<std::recursive_mutex> held(mLock);
  Plugin* const plugin = new Plugin();
  // The parent is set before the name, because findPlugin() expects the full name to begin with
  // the registry's own.
  plugin->parent = this;
  (void)plugin->setName(Name(name));
  plugin->setLibPath(pathLib);
  // getInfos: the library loaded and initialised, its services declared and pointed here.
  if (plugin->getInfos() != STATUS_SUCCESS) {
    // The plug-in is not in the set yet, so deleting it leaves no entry behind.
    delete plugin;
    return nullptr;
  }
  logPlain("  Plugin \"%0\": services informations retrieved", name);
  return plugin;
}

Path Services::getBaseFolder() { return Path::join(Path::getModulePath(), "Services"); }

Path Services::getPreviousListPath() { return Path::join(Path::getModulePath(), "services.vorn"); }

Services* Services::getPreviousList() const {
  if (!FileSystem::fileExists(previousListPath)) return new Services();
  return const_cast<Services*>(ObjectLoader::loadFromFile<Services, TextDecoder>(previousListPath));
}

bool Services::isUpToDate(const Plugin* plugin) const {
  // Tests for equality, so a library replaced by an older file counts as changed too.
  return plugin != nullptr && DateTime::getFileModificationTime(plugin->libPath) == plugin->libFileTime;
}

void Services::updatePlugin(Plugin* plugin, const Path& pathLib) {
  if (plugin == nullptr) return;
  plugin->libPath = pathLib;
  plugin->updateInfos();
}

Status Services::getPluginName(const Path& libPath, String& name) {
  const String stem = libPath.getFilenameWithoutExtension();
  // Three characters are the library prefix; a name of none or fewer would resolve to the
  // registry itself.
  if (stem.getCount() <= 3) return STATUS_FAILURE;
  // Drops the first three characters whatever they are: the stem "libPhysics" gives "Physics".
  name = stem.getSubString(3);
  return STATUS_SUCCESS;
}

Plugin* Services::findPlugin(const char* part, int count) const {
  // The name a plug-in called part gets under this registry (Context): "<registry>/<part>".
  const String& own = getName().getFullName();
  // Binary search over [low, high); an empty set ends at once with null. The method takes no lock
  // itself, so callers hold it, and it relies on compareJoined() ordering names as the set does.
  Integer low = 0;
  Integer high = plugins.getCount();
  while (low < high) {
    const Integer middle = (low + high) / 2;
    Plugin* const plugin = plugins.getIterator(middle)->get();
    // An empty link sorts first.
    const int c = plugin == nullptr ? -1 : compareJoined(plugin->getName().getFullName(), own, part, count);
    if (c == 0) return plugin;
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

const Descriptor* Services::getClassDescriptor() {
  return ClassDescriptor<Services>::get("Services", &Object::getClassDescriptor, [](Descriptor& d) {
    // The two paths are not reflected; initialize() computes them afresh.
    d.addField("plugins", VORN_FIELD_PLACE(Services, plugins));
    d.addField("mainService", VORN_FIELD_PLACE(Services, mainService));
  });
}
