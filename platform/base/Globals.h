// Globals: the process-wide table of named objects behind Global<T>. There is one table per
// process: it exists from the first static initialiser that asks for it, is never destroyed,
// and plug-ins loaded with dlopen reach the same table because the executable exports this
// library's symbols. Thread-safe; the first object stored under a key stays.
#pragma once

class Globals {
 public:
  static Globals* getInstance();

  // The object kept under key, or null.
  void* get(const char* key) const;

  // Stores object under key unless the key already holds one; returns the object the table
  // keeps under the key (the one stored before, when there was one), which callers cache.
  void* set(const char* key, void* object);

  Globals(const Globals&) = delete;
  Globals& operator=(const Globals&) = delete;

 private:
  Globals();
  ~Globals();
  struct Table;
  Table* mTable;
};
