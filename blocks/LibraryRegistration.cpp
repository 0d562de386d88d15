// The block library's registration at load, in its order. An entry that joins the library is
// registered at its place below, replacing the comment that holds its place, the way
// simulink/FrameworkRegistration.cpp registers the framework's.
#include <vector>

#include "blocks/StartupRegistration.h"

// 1. The Matlab command records' classes.
// 2. The VnConnect block's record for the modelling tool.
// 3. The reflective-memory settings' and items' classes.
// 4. The registries of the output and input blocks, "VnOutputList" and "VnInputList", unbound.

namespace BlocksStartup {
namespace {

// No entry of the list is built yet: none of the library's blocks built so far registers
// anything at load.
const std::vector<Registration> gRegistered;

}  // namespace

std::span<const Registration> getLibraryRegistrations() { return gRegistered; }

}  // namespace BlocksStartup
