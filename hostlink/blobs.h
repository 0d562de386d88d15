// Blobs: named blocks of bytes (at most 65536) that the host writes to or reads from the
// subsystem through callbacks registered under a blob id (a text of up to 256 bytes).
#pragma once

#include <cstdint>

inline constexpr int VORN_BLOB_ID_SIZE = 256;
inline constexpr uint32_t VORN_BLOB_MAX_SIZE = 65536;

// mode 0: the host wrote a blob (data points at it, size holds its length);
// mode 1: the host asks for a blob, returned through data and size.
using VornBlobCallback = void (*)(int mode, void** data, uint32_t* size, void* userData);

// Callback registry, in registration order.
int VornBlobs_RegisterCallback(const char* id, VornBlobCallback callback, void* userData);
int VornBlobs_GetRegisteredIdCount();
int VornBlobs_GetRegisteredIdList(void* buffer, unsigned capacity);
int VornBlobs_IdHasCallbackRegistered(const char* id);
void VornBlobs_GetCallbackFromId(const char* id, VornBlobCallback* out, void** userData);
int VornBlobs_IsCallbackRegistered(VornBlobCallback callback);
int VornBlobs_Reset();
