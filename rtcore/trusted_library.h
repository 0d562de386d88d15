// The checks a library passes before its code may run inside the real-time process: its path
// absolute and without "..", the file and its folder owned by root or by this process's user and
// writable by nobody else.
#pragma once

#include <string>

// Whether the path steps up a folder anywhere ("..").
bool VornLibrary_HasParentStep(const std::string& path);

// Resolves `wanted` (an absolute path without "..") and checks the file and its folder; false
// with the reason.
bool VornLibrary_TrustedPath(const std::string& wanted, std::string* resolved, std::string* reason);
