// The rule for plug-in libraries that the process loads from a folder beside the program (the
// services of "Services", the exchanger drivers of "Drivers"): a folder or a library file that
// others may write is not loaded, since what lies there would run inside the model's process.
// Each refusal is one warning naming the path.
#pragma once

#include "platform/base/Path.h"

namespace PluginFiles {

// Whether users other than the owner and the group may write path; false when it cannot be
// examined (a missing path is refused later, when it is opened).
bool othersMayWrite(const Path& path);

// Whether libraries may be loaded from folder; false, with the warning "<kind> folder <folder>
// is writable by others: no plug-in is loaded from it", when others may write it.
bool isFolderTrusted(const Path& folder, const char* kind);

// Whether the library file may be loaded; false, with the warning "Library <library> is
// skipped: it is writable by others", when others may write it.
bool isLibraryTrusted(const Path& library);

}  // namespace PluginFiles
