// The loaders of the exchange core over one table: per loader the type it keeps, the formats it
// reads, a fixture of that type (of a derived class where the type is a base) written by the
// project's own writers, and the loader itself, run over a file. Shared by the loader tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "exchange/adapter/SyncExchangerConnections.h"
#include "framework/reflection/Instance.h"
#include "platform/base/Path.h"
#include "platform/base/String.h"

namespace LoadersTest {

// A reflected class that is none of the kept types; counts the instances made of it, so a test
// sees that a loader refusing it never made one.
class Counted {
 public:
  Counted() { ++made; }
  Counted(const Counted& other) : value(other.value) { ++made; }
  Counted& operator=(const Counted&) = default;
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }

  F64 value = 0.0;
  static int made;
};

// An instance the test owns, released through its descriptor.
struct Owned {
  Owned() = default;
  explicit Owned(const Instance& held) : instance(held) {}
  Owned(Owned&& other) noexcept : instance(other.instance) { other.instance = Instance(); }
  Owned& operator=(Owned&&) = delete;
  Owned(const Owned&) = delete;
  ~Owned();
  bool empty() const { return instance.instance == nullptr; }

  Instance instance;
};

typedef List<SyncExchangerConnections> Records;
const Descriptor* recordsType();

struct LoaderCase {
  const char* name;
  // The type the loader keeps.
  const Descriptor* (*kept)();
  std::vector<const char*> formats;
  // A new value to load; variants differ in every field.
  Owned (*fixture)(int variant);
  // Writes the value in the format to the file, with the writer the value's senders use.
  Status (*write)(const Instance& value, const Path& path, const char* format);
  // The loader over the file: the value with its actual type, or none.
  Owned (*load)(const Path& path, const char* format);
};

const std::vector<LoaderCase>& loaderCases();

// Writes through the project's serializer in the named format (MAT through its MAT writer).
Status writeSerialized(const Instance& value, const Path& path, const char* format);
// The value's JSON text, through the descriptor of its actual type.
std::string jsonOf(const Instance& value);
// A records list: count records, each with inputs and outputs, modifiers on some definitions.
Owned makeRecords(int count, int variant);

}  // namespace LoadersTest
