// Stand-in for the node's target daemon: creates, lists and removes the node-wide registry of
// loaded subsystems ("CORVANE"), with the same code and lock as the subsystems.
//
//   vorn_noded create [--layout-version V]   create the registry unless it exists
//   vorn_noded list                          print the header and every entry in use
//   vorn_noded remove                        remove the registry's name
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/node_registry.h"
#include "os/vorn_fpu.h"

namespace {

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s create [--layout-version V] | list | remove\n", program);
  return 2;
}

int create(int argc, char** argv) {
  int version = -1;
  if (argc == 4 && std::strcmp(argv[2], "--layout-version") == 0) {
    char* end = nullptr;
    long value = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || value < 1 || value > 1000) return usage(argv[0]);
    version = static_cast<int>(value);
  } else if (argc != 2) {
    return usage(argv[0]);
  }
  NodeShMem* memory = nullptr;
  int handle = -1;
  if (CreateVornSharedMem(&memory, &handle, nullptr, version) != 0) {
    std::fprintf(stderr, "vorn_noded: cannot create the registry %s: %s\n", VORN_NODE_SHMEM_NAME, std::strerror(errno));
    return 1;
  }
  int entries = VornSharedMem_EntryCount(handle);
  std::printf("registry %s: layout version %d, %d entries, %d registered\n", VORN_NODE_SHMEM_NAME,
              static_cast<int>(memory->version), entries, static_cast<int>(memory->count));
  VornSharedMem_Unmap(memory, handle);
  return 0;
}

// Texts of an entry are zero-terminated by the writer; print at most the field either way.
constexpr int kText = static_cast<int>(VORN_NODE_TEXT_SIZE);

int list() {
  NodeShMem* memory = nullptr;
  int handle = -1;
  int opened = VornSharedMem_Open(&memory, &handle, nullptr);
  if (opened != 0) {
    std::fprintf(stderr, "vorn_noded: no registry %s of layout version %d (error %d)\n", VORN_NODE_SHMEM_NAME,
                 static_cast<int>(VORN_NODE_SHMEM_VERSION), opened);
    return 1;
  }
  int entries = VornSharedMem_EntryCount(handle);
  std::printf("registry %s: layout version %d, %d entries, %d registered, lock %s\n", VORN_NODE_SHMEM_NAME,
              static_cast<int>(memory->version), entries, static_cast<int>(memory->count),
              VornSemGetValue(&memory->semaphore) > 0 ? "free" : "taken");
  for (int index = 0; index < entries; ++index) {
    const NodeShMemEntry* entry = NodeShMem_Entry(memory, index);
    if (entry->inUse != 1) continue;
    std::printf("%d: pid %d node %d instance %d mode %d state %d ports %u/%u udp %u model '%.*s' subsystem '%.*s' "
                "path '%.*s' project '%.*s' loaded by '%.*s' on '%.*s'\n",
                index, static_cast<int>(entry->pid), static_cast<int>(entry->logicalNode),
                static_cast<int>(entry->instanceId), static_cast<int>(entry->simulationMode),
                static_cast<int>(entry->modelState), entry->hostRequestPort, entry->targetRequestPort,
                entry->udpRecvPort, kText, entry->originalModelName, kText, entry->subsystemName, kText,
                entry->originalModelPath, kText, entry->originalProjectPath, kText, entry->lastLoaderUserName, kText,
                entry->lastLoaderMachineName);
  }
  VornSharedMem_Unmap(memory, handle);
  return 0;
}

int remove() {
  if (VornSharedMem_Remove() != 0) {
    std::fprintf(stderr, "vorn_noded: cannot remove the registry %s: %s\n", VORN_NODE_SHMEM_NAME, std::strerror(errno));
    return 1;
  }
  std::printf("registry %s removed\n", VORN_NODE_SHMEM_NAME);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc < 2) return usage(argv[0]);
  if (std::strcmp(argv[1], "create") == 0) return create(argc, argv);
  if (argc != 2) return usage(argv[0]);
  if (std::strcmp(argv[1], "list") == 0) return list();
  if (std::strcmp(argv[1], "remove") == 0) return remove();
  return usage(argv[0]);
}
