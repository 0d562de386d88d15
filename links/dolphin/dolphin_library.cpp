// Loading the SCI user library. SCIHOME names where it is installed; since the library's code
// then runs inside the real-time process, the path must be absolute, without "..", and the
// library and its folder must belong to root or to this process's user and be writable by
// nobody else.
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>

#include "links/dolphin/dolphin_state.h"
#include "rtcore/print.h"
#include "rtcore/trusted_library.h"

namespace {

constexpr char kLibraryName[] = "libsisci.so";
constexpr char kFunctionPrefix[] = "_SISCI_PUBLIC_FUNC_MT_";
constexpr char kQueryName[] = "_SISCI_PUBLIC_FUNC_ST_SCIQuery";
constexpr char kConstantPrefix[] = "_SISCI_PUBLIC_CONST_";

void openFailed(const std::string& reason) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitDolphin: error opening shared library - %s", reason.c_str());
}

// The path to open: "$SCIHOME/lib/libsisci.so" resolved and checked, or the bare name for the
// loader's own search when SCIHOME is not set. False with the reason.
bool libraryPath(std::string* path, std::string* reason) {
  const char* home = std::getenv("SCIHOME");
  if (home == nullptr) {
    *path = kLibraryName;
    return true;
  }
  const std::string folder = home;
  if (folder.empty() || folder[0] != '/' || VornLibrary_HasParentStep(folder)) {
    *reason = "SCIHOME must be an absolute path without \"..\" (\"" + folder + "\")";
    return false;
  }
  const std::string wanted = folder + (folder.back() == '/' ? "" : "/") + "lib/" + kLibraryName;
  return VornLibrary_TrustedPath(wanted, path, reason);
}

bool resolve(const char* shortName, const std::string& exported, void** slot) {
  dlerror();
  *slot = dlsym(gDolphin.library, exported.c_str());
  if (*slot != nullptr) return true;
  const char* text = dlerror();
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitDolphin: couldn't resolve %s in SISCI library, %s", shortName,
             text != nullptr ? text : "no such symbol");
  return false;
}

bool resolveAll() {
  DolphinSisci& sci = gDolphin.sci;
  void* slot = nullptr;
#define DOLPHIN_RESOLVE_FUNCTION(name)                                         \
  if (!resolve(#name, std::string(kFunctionPrefix) + #name, &slot)) return false; \
  sci.name = reinterpret_cast<name##Fn>(slot);
  DOLPHIN_SISCI_FUNCTIONS(DOLPHIN_RESOLVE_FUNCTION)
#undef DOLPHIN_RESOLVE_FUNCTION
  if (!resolve("SCIQuery", kQueryName, &slot)) return false;
  sci.SCIQuery = reinterpret_cast<SCIQueryFn>(slot);
#define DOLPHIN_RESOLVE_CONSTANT(name)                                          \
  if (!resolve(#name, std::string(kConstantPrefix) + #name, &slot)) return false; \
  sci.name = *static_cast<const uint32_t*>(slot);
  DOLPHIN_SISCI_CONSTANTS(DOLPHIN_RESOLVE_CONSTANT)
#undef DOLPHIN_RESOLVE_CONSTANT
  return true;
}

const char* loadedPath(void* library) {
  link_map* map = nullptr;
  return dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name[0] != '\0' ? map->l_name
                                                                                                  : kLibraryName;
}

}  // namespace

int DolphinLibrary_Load() {
  if (gDolphin.library == nullptr) {
    std::string path;
    std::string reason;
    if (!libraryPath(&path, &reason)) {
      openFailed(reason);
      return 5;
    }
    gDolphin.library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (gDolphin.library == nullptr) {
      const char* text = dlerror();
      openFailed(text != nullptr ? text : path);
      return 5;
    }
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CommRtInitDolphin: SISCI library loaded from %s", loadedPath(gDolphin.library));
  }
  if (!resolveAll()) {
    // A library that lacks a call is no use; the next set-up loads it afresh.
    dlclose(gDolphin.library);
    gDolphin.library = nullptr;
    gDolphin.sci = {};
    return 5;
  }
  return 0;
}
