// File and processor-speed utilities of the operating-system layer.
#pragma once

#include <cstdint>

// Free megabytes available to ordinary users on the file system holding path; -22 for a null
// path, the negated error number when the file system cannot be queried.
int VornUtils_Int_GetCurrentFreeDiskSpace(const char* path);

// Splits a path into folder (with a trailing '/'), name and extension (from the first dot of
// the last component, leading dots skipped). Not reentrant; null outputs are not written.
void vn_splitpath(const char* path, char* folder, char* name, char* extension);

// Drops every carriage return and Ctrl-Z of a text file, keeping its time stamps. 0 or 1.
int VornDos2Unix(const char* path);

// Processor frequency from /proc/cpuinfo in Hz, 0 when it cannot be read.
void GetCpuSpeedHz(uint32_t* out);
// The same with the file to read given (tests).
void GetCpuSpeedHzFrom(const char* cpuinfoPath, uint32_t* out);
