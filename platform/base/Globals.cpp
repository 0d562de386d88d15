#include "platform/base/Globals.h"

#include <map>
#include <mutex>
#include <new>
#include <string>

struct Globals::Table {
  mutable std::mutex mutex;
  std::map<std::string, void*, std::less<>> objects;
};

Globals::Globals() : mTable(new Table) {}

Globals::~Globals() { delete mTable; }

Globals* Globals::getInstance() {
  // Placed in static storage and never destroyed: objects destroyed at exit may still look
  // their singletons up, and whichever unit initialises first creates it.
  alignas(Globals) static unsigned char storage[sizeof(Globals)];
  static Globals* instance = new (storage) Globals;
  return instance;
}

void* Globals::get(const char* key) const {
  if (key == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mTable->mutex);
  auto it = mTable->objects.find(std::string_view(key));
  return it == mTable->objects.end() ? nullptr : it->second;
}

void* Globals::set(const char* key, void* object) {
  if (key == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mTable->mutex);
  auto it = mTable->objects.find(std::string_view(key));
  if (it != mTable->objects.end() && it->second != nullptr) return it->second;
  if (it == mTable->objects.end()) {
    mTable->objects.emplace(std::string(key), object);
  } else {
    it->second = object;
  }
  return object;
}
