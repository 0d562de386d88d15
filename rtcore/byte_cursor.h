// Bytes of host messages, snapshot images and shared records, read and written at their wire
// positions. The fields of these layouts are unaligned, so every access is a memcpy of a
// fixed-width type; the compiler makes each one a plain load or store.
//
// VornBytes_Load/Store serve positions the caller has already checked against the bytes it
// holds. VornByteReader/VornByteWriter are the bounded cursor for everything else: each access
// checks the room left, and the first that does not fit clears the sticky `ok`, after which the
// cursor stays put, reads give zeros and writes write nothing. A parser reads every field, then
// looks at `ok` once, so the error path is one test instead of one per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
inline T VornBytes_Load(const uint8_t* bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
inline void VornBytes_Store(uint8_t* bytes, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(bytes, &value, sizeof value);
}

struct VornByteWriter {
  uint8_t* at;
  uint8_t* end;
  bool ok = true;

  bool fits(size_t size) {
    if (ok && static_cast<size_t>(end - at) >= size) return true;
    ok = false;
    return false;
  }
  // Null data writes zeros: a section the source does not have keeps its room.
  void put(const void* data, size_t size) {
    if (!fits(size)) return;
    if (size > 0 && data != nullptr) std::memcpy(at, data, size);
    if (size > 0 && data == nullptr) std::memset(at, 0, size);
    at += size;
  }
  void zeros(size_t size) { put(nullptr, size); }
  // At most room - 1 characters and the terminating zero.
  void text(const char* value, size_t room) {
    put(value, strnlen(value, room - 1));
    zeros(1);
  }
  template <typename T>
  void value(T v) {
    put(&v, sizeof v);
  }
};

struct VornByteReader {
  const uint8_t* at;
  const uint8_t* end;
  bool ok = true;

  size_t left() const { return static_cast<size_t>(end - at); }
  // The next size bytes, or null when fewer are left.
  const uint8_t* take(size_t size) {
    if (!ok || left() < size) {
      ok = false;
      return nullptr;
    }
    const uint8_t* here = at;
    at += size;
    return here;
  }
  void skip(size_t size) { (void)take(size); }
  // A text terminated inside what is left.
  const char* text() {
    if (!ok) return nullptr;
    const void* zero = std::memchr(at, 0, left());
    if (zero == nullptr) {
      ok = false;
      return nullptr;
    }
    const char* here = reinterpret_cast<const char*>(at);
    at = static_cast<const uint8_t*>(zero) + 1;
    return here;
  }
  template <typename T>
  T value() {
    const uint8_t* bytes = take(sizeof(T));
    return bytes != nullptr ? VornBytes_Load<T>(bytes) : T{};
  }
};
