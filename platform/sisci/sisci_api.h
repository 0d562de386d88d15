// The calls of the SCI adapters' user library as the SCI link medium makes them, and the exported
// names under which it finds them at run time (dlsym): functions behind "_SISCI_PUBLIC_FUNC_MT_"
// (SCIQuery behind "_SISCI_PUBLIC_FUNC_ST_"), constants as data words behind
// "_SISCI_PUBLIC_CONST_". Handles are opaque; every call reports its error last (0 success).
#pragma once

#include <cstdint>

using sci_error_t = uint32_t;
struct SciObject;  // whatever the library keeps behind a handle
using SciHandle = SciObject*;

// A segment callback: (argument given with the segment, segment, reason 1 connect, 2 disconnect,
// 3 not operational, 4 operational, 5 lost, node id, adapter, error) -> 1 or 2.
using SciCallback = uint32_t (*)(void* argument, SciHandle segment, uint32_t reason, uint32_t nodeId,
                                 uint32_t adapter, sci_error_t error);

inline constexpr sci_error_t SCI_ERROR_OK = 0;
inline constexpr sci_error_t SCI_ERROR_ILLEGAL_PARAMETER = 0x40000912;
inline constexpr sci_error_t SCI_ERROR_TRANSFER_FAILED = 0x40000a06;  // the copy may be tried again
inline constexpr sci_error_t SCI_ERROR_VERSION_MISMATCH = 0x4000091d;
inline constexpr sci_error_t SCI_ERROR_SEGMENT_EXISTS = 0x40000b04;  // the id is taken on that node

// Results of starting and checking a map sequence.
inline constexpr int SCI_SEQUENCE_OK = 0;
inline constexpr int SCI_SEQUENCE_NOT_FOUND = 2;
inline constexpr int SCI_SEQUENCE_RETRY = 3;

using SCIInitializeFn = void (*)(uint32_t flags, sci_error_t* error);
using SCITerminateFn = void (*)();
using SCIOpenFn = void (*)(SciHandle* descriptor, uint32_t flags, sci_error_t* error);
using SCICloseFn = void (*)(SciHandle descriptor, uint32_t flags, sci_error_t* error);
using SCIConnectSegmentFn = void (*)(SciHandle descriptor, SciHandle* segment, uint32_t nodeId, uint32_t segmentId,
                                     uint32_t adapter, SciCallback callback, void* callbackArgument, uint32_t timeout,
                                     uint32_t flags, sci_error_t* error);
using SCIDisconnectSegmentFn = void (*)(SciHandle segment, uint32_t flags, sci_error_t* error);
using SCIMapRemoteSegmentFn = volatile void* (*)(SciHandle segment, SciHandle* map, uint32_t offset, uint32_t size,
                                                 void* address, uint32_t flags, sci_error_t* error);
using SCIMapLocalSegmentFn = void* (*)(SciHandle segment, SciHandle* map, uint32_t offset, uint32_t size, void* address,
                                       uint32_t flags, sci_error_t* error);
using SCIUnmapSegmentFn = void (*)(SciHandle map, uint32_t flags, sci_error_t* error);
using SCICreateSegmentFn = void (*)(SciHandle descriptor, SciHandle* segment, uint32_t segmentId, uint32_t size,
                                    SciCallback callback, void* callbackArgument, uint32_t flags, sci_error_t* error);
using SCIPrepareSegmentFn = void (*)(SciHandle segment, uint32_t adapter, uint32_t flags, sci_error_t* error);
using SCIRemoveSegmentFn = void (*)(SciHandle segment, uint32_t flags, sci_error_t* error);
using SCISetSegmentAvailableFn = void (*)(SciHandle segment, uint32_t adapter, uint32_t flags, sci_error_t* error);
using SCISetSegmentUnavailableFn = void (*)(SciHandle segment, uint32_t adapter, uint32_t flags, sci_error_t* error);
using SCICreateMapSequenceFn = void (*)(SciHandle map, SciHandle* sequence, uint32_t flags, sci_error_t* error);
using SCIRemoveSequenceFn = void (*)(SciHandle sequence, uint32_t flags, sci_error_t* error);
using SCIStartSequenceFn = int (*)(SciHandle sequence, uint32_t flags, sci_error_t* error);
using SCICheckSequenceFn = int (*)(SciHandle sequence, uint32_t flags, sci_error_t* error);
// 1 when the node answers through the adapter.
using SCIProbeNodeFn = int (*)(SciHandle descriptor, uint32_t adapter, uint32_t nodeId, uint32_t flags,
                               sci_error_t* error);
using SCIGetLocalNodeIdFn = void (*)(uint32_t adapter, uint32_t* nodeId, uint32_t flags, sci_error_t* error);
// Copies size bytes from source to offset of a mapped remote segment; with SCI_FLAG_ERROR_CHECK
// through the map's sequence.
using SCIMemCpyFn = void (*)(SciHandle sequence, const void* source, SciHandle map, uint32_t offset, uint32_t size,
                             uint32_t flags, sci_error_t* error);
using SCIQueryFn = void (*)(uint32_t command, void* data, uint32_t flags, sci_error_t* error);
