// Modifiers: what a connection does to a value on its way from source to destination.
//   None        the source value converted to the destination type
//   Copy        the value copied unchanged between equal types
//   Scale       destination = source x factor
//   Threshold   a bit, set when the source is >= threshold (cleared otherwise, NaN included)
//   Saturation  carries a minimum and a maximum (no typed connection applies it)
// and ModifierList, several modifiers given together, which reduces to the one modifier the
// connection applies (ModifiersFactory.h).
//
// Modifiers are reflected, reference-counted values; their class and field names are those of
// the connections files and of remote calls. A modifier's key is the CRC-32 of its parameters'
// bytes, so two processes compute the same key for equal parameters; connections are merged
// only when their modifiers have the same class and key. The typed connections keep a
// modifier's parameters as its Data record (getModifierData) and rebuild an equal modifier from
// it; its Setter<T> computes the modified value in the value's own type T.
#pragma once

#include "framework/reflection/PolymorphicClass.h"
#include "framework/system/SharedPtr.h"
#include "numeric/Conversions.h"
#include "platform/base/List.h"

namespace Vorn {

// The parameter record of modifiers without parameters.
struct NoType {};

namespace Modifiers {

class Modifier : public PolymorphicClass {
 public:
  Modifier() = default;
  Modifier(const Modifier&) = default;
  Modifier& operator=(const Modifier&) = default;
  ~Modifier() override = default;

  const Descriptor* getDescriptor() const override;
  // The key of the parameters; 0 for a modifier without any.
  virtual U32 getUniqueKey() const;

  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

class None : public Modifier {
 public:
  typedef NoType Data;
  template <class T>
  struct Setter {
    static void apply(const T& from, T& to, const Data&) { to = from; }
  };

  void getModifierData(Data&) const {}
  const Descriptor* getDescriptor() const override;
  static SharedPtr<Modifier> rebuild(const NoType& data);

  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

class Copy : public Modifier {
 public:
  typedef NoType Data;
  template <class T>
  struct Setter {
    static void apply(const T& from, T& to, const Data&) { to = from; }
  };

  void getModifierData(Data&) const {}
  const Descriptor* getDescriptor() const override;
  static SharedPtr<Modifier> rebuild(const NoType& data);

  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

class ModifierList : public Modifier {
 public:
  const Descriptor* getDescriptor() const override;
  // Appends modifier (shared).
  void insert(const SharedPtr<Modifier>& modifier);
  // The one modifier equivalent to the items; empty when they cannot be combined.
  SharedPtr<Modifier> convert() const;

  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // In the order given; not reflected.
  List<SharedPtr<Modifier>> mItems;
};

class Scale : public Modifier {
 public:
  struct Data {
    F64 scale;
  };
  // The value as F64 times the factor, back in T by the conversion rules: an integer truncates
  // (and wraps) the product before any wider destination sees it.
  template <class T>
  struct Setter {
    static void apply(const T& from, T& to, const Data& data) {
      to = VornNumeric::Conversions::convert<T>(VornNumeric::Conversions::convert<F64>(from) * data.scale);
    }
  };

  void getModifierData(Data& data) const { data.scale = factor; }
  const Descriptor* getDescriptor() const override;
  U32 getUniqueKey() const override;
  static SharedPtr<Modifier> rebuild(const Data& data);

  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  F64 factor = 1.0;
};

class Threshold : public Modifier {
 public:
  struct Data {
    F64 threshold;
  };
  // 1 when the value reaches the threshold (equal included), 0 otherwise: a NaN value or a NaN
  // threshold gives 0. A bit end sets its bit for any value above 0.
  template <class T>
  struct Setter {
    static void apply(const T& from, T& to, const Data& data) { to = from >= data.threshold ? T(1) : T(0); }
  };

  void getModifierData(Data& data) const { data.threshold = threshold; }

  const Descriptor* getDescriptor() const override;
  U32 getUniqueKey() const override;
  static SharedPtr<Modifier> rebuild(const Data& data);

  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  F64 threshold = 0.0;
};

class Saturation : public Modifier {
 public:
  struct Data {
    F64 minimum;
    F64 maximum;
  };

  const Descriptor* getDescriptor() const override;
  U32 getUniqueKey() const override;

  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  F64 minimum = 0.0;
  F64 maximum = 0.0;
};

}  // namespace Modifiers
}  // namespace Vorn
