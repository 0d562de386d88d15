// The reflective-memory data items: one value of the board memory, at a byte offset, read into
// the model (mode "r") or written from it (any other mode). A settings file creates them by type
// name ("RFM::Data<U16>", "RFM::Data" for a double, "RFM::Functor" for an empty read item) and
// sets "offset" and "mode"; the board's driver binds each item to the start of its memory image
// with set_addr; from then on the block calls get_value or set_value once per item and step.
//
// The driver plug-ins include this header and reach the items only through the virtual
// operations of RFM::Functor, whose order is therefore fixed; the board-open record that the
// block hands to the driver is here too.
//
// Values sit in the machine's byte order at whatever alignment the offset gives: every access
// is a memcpy of the type's width through the bound address, never a typed load or store. The
// items check nothing: an unbound item must not be read or written, and the driver that owns
// the memory checks that offset plus width lies inside it.
#pragma once

#include <cstddef>
#include <cstring>

#include "framework/objects/Object.h"
#include "numeric/Conversions.h"
#include "platform/base/String.h"

namespace RFM {

// What a block hands to its driver's openBoard: three bytes.
struct __attribute__((packed)) BoardOpenRecord {
  U8 cardType;       // 0 VMIC ("Vmic"), 1 Dolphin ("Dolphin")
  U8 pciIndex;       // as in the settings
  U8 dolphinSwitch;  // 1 on, 0 off
};
static_assert(sizeof(BoardOpenRecord) == 3, "the board-open record is three bytes");
static_assert(offsetof(BoardOpenRecord, pciIndex) == 1 && offsetof(BoardOpenRecord, dolphinSwitch) == 2);

class Functor : public Object {
 public:
  Functor() = default;

  const Descriptor* getDescriptor() const override;
  ~Functor() override = default;

  // ---- virtual operations, in slot order after Object's ----

  virtual void set_offset(U32 offset);
  virtual U32 get_offset() const;  // 0
  virtual void set_value(F64 value);
  virtual F64 get_value() const;  // 0.0
  // base: the start of the board memory (the item adds its own offset).
  virtual void set_addr(void* base);
  virtual U32 get_type_size() const;  // 0 bytes
  virtual void set_mode(String mode);
  virtual bool is_read_mode() const;  // true

  // "RFM::Functor" (superclass "Object"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

namespace DataInternal {

// What a double becomes in the board (one rule per type, all from the numeric conversions) and
// what the board's value reads as.
template <class T>
struct Convert;

#define VORN_RFM_CONVERT(T, to)                                  \
  template <>                                                    \
  struct Convert<T> {                                            \
    static T store(F64 x) { return VornNumeric::Conversions::to(x); } \
    static F64 load(T v) { return VornNumeric::Conversions::toF64(v); } \
  };
VORN_RFM_CONVERT(I8, toI8)
VORN_RFM_CONVERT(U8, toU8)
VORN_RFM_CONVERT(I16, toI16)
VORN_RFM_CONVERT(U16, toU16)
VORN_RFM_CONVERT(I32, toI32)
VORN_RFM_CONVERT(U32, toU32)
VORN_RFM_CONVERT(S64, toI64)
VORN_RFM_CONVERT(U64, toU64)
VORN_RFM_CONVERT(F32, toF32)
#undef VORN_RFM_CONVERT

template <>
struct Convert<F64> {
  static F64 store(F64 x) { return x; }
  static F64 load(F64 v) { return v; }
};

// The byte holds 1 or 0 as set_value writes it, but reads back whatever it holds: it is moved as
// an unsigned byte, never as a bool (a byte 2 is no valid bool).
template <>
struct Convert<Boolean> {
  static U8 store(F64 x) { return VornNumeric::Conversions::toBool(x) ? 1 : 0; }
  static F64 load(U8 v) { return static_cast<F64>(v); }
};

template <class T>
struct StoredType {
  typedef T Type;
};
template <>
struct StoredType<Boolean> {
  typedef U8 Type;
};

// "RFM::Data<" + the native descriptor name of element + ">".
String buildName(const Descriptor* element);
// Binds "RFM::Data" to what "RFM::Data<F64>" names now.
void bindAlias();

}  // namespace DataInternal

template <class T>
class Data : public Functor {
 public:
  typedef typename DataInternal::StoredType<T>::Type Stored;
  static_assert(sizeof(Stored) == sizeof(T));

  Data() : offset(0), value(nullptr) {}

  const Descriptor* getDescriptor() const override;
  ~Data() override = default;

  void set_offset(U32 newOffset) override;
  U32 get_offset() const override;
  void set_value(F64 x) override;
  F64 get_value() const override;
  void set_addr(void* base) override;
  U32 get_type_size() const override;
  void set_mode(String newMode) override;
  bool is_read_mode() const override;

  // What set_value and get_value do, without the virtual call.
  void store(F64 x) {
    const Stored converted = DataInternal::Convert<T>::store(x);
    std::memcpy(value, &converted, sizeof converted);
  }
  F64 load() const {
    Stored stored;
    std::memcpy(&stored, value, sizeof stored);
    return DataInternal::Convert<T>::load(stored);
  }

  // Superclass "RFM::Functor": "mode" (String) and "offset" (U32).
  static const Descriptor* getClassDescriptor();

  // ---- members, in this order ----

  U32 offset;            // bytes from the start of the board memory
  unsigned char* value;  // where the T sits in the bound memory (any alignment); not owned
  String mode;           // "r": read item; anything else: write item
};

extern template class Data<I8>;
extern template class Data<U8>;
extern template class Data<I16>;
extern template class Data<U16>;
extern template class Data<I32>;
extern template class Data<U32>;
extern template class Data<S64>;
extern template class Data<U64>;
extern template class Data<F32>;
extern template class Data<F64>;
extern template class Data<Boolean>;

// Builds the descriptors of the eleven items, so that a settings file can name them.
void registerDataTypes();

}  // namespace RFM
