// Vorn::ConnectionFactoryRegistrator: one run of the registration over a factory it does not
// own, and the compile-time vocabulary that turns one registration line per type pair into one
// creator per shape and modifier:
//
//   add<S, D, ArrayKind, Extra>()          the line S -> D: in the five shapes (CanBeArray:
//                                          scalar, Vector of 2, 3 and 4, LargeArray) or the scalar
//                                          only (NoArray), each shape with the modifiers None,
//                                          then Copy when S and D are one type, then those of
//                                          the list Extra
//   ModifierList<M, Tail>, EmptyModifierList   the compile-time lists of modifiers
//   Internal::TypedModifierRegistrator<S, D, M>  the keys of one shape and modifier: one key in
//                                          its general form; eight, one per position, with a Bit
//                                          end (BitConnections.h); six, one per quantizer, over a
//                                          word-type tag (QuantizedConnectionKeys.h)
//   registerModifier<S, D, M>(from, to, modifier)   a Creator<S, D, M> under (from, to, modifier)
//
// A key already present keeps its creator, so a run may repeat.
#pragma once

#include "exchange/connections/ConnectionCreator.h"
#include "platform/base/TypeTraits.h"

namespace Vorn {

struct EmptyModifierList {};
template <class M, class Tail>
struct ModifierList {};

// A pair in the five shapes, or in the scalar shape only.
typedef Meta::ID<0> CanBeArray;
typedef Meta::ID<1> NoArray;

class ConnectionFactoryRegistrator;

namespace Internal {

template <class S, class D, class M>
void executeModifierRegistrator(ConnectionFactoryRegistrator& registrator, const Descriptor* from, const Descriptor* to,
                                const Descriptor* modifier);

// The keys of S -> D with M; its general form enters one, keyed by the descriptors of S, D and M.
template <class S, class D, class M>
struct TypedModifierRegistrator {
  static void execute(ConnectionFactoryRegistrator& registrator) {
    const Descriptor* const from = DescriptorHelper<S>::getDescriptor();
    const Descriptor* const to = DescriptorHelper<D>::getDescriptor();
    const Descriptor* const modifier = M::getClassDescriptor();
    executeModifierRegistrator<S, D, M>(registrator, from, to, modifier);
  }
};

// The modifiers of a list, in order.
template <class List>
struct ModifierRegistrator;
template <>
struct ModifierRegistrator<EmptyModifierList> {
  template <class S, class D>
  static void execute(ConnectionFactoryRegistrator&) {}
};
template <class M, class Tail>
struct ModifierRegistrator<ModifierList<M, Tail>> {
  template <class S, class D>
  static void execute(ConnectionFactoryRegistrator& registrator) {
    TypedModifierRegistrator<S, D, M>::execute(registrator);
    ModifierRegistrator<Tail>::template execute<S, D>(registrator);
  }
};

}  // namespace Internal

class ConnectionFactoryRegistrator {
 public:
  explicit ConnectionFactoryRegistrator(ConnectionFactory& factory) : mFactory(factory) {}

  template <class S, class D, class ArrayKind, class Extra>
  void add() {
    Registrator<S, D, ArrayKind, typename ModifiersSelection<S, D, Extra>::Result>::execute(*this);
  }

  // A Creator<S, D, M> under (from, to, modifier). The descriptors only make the key: the
  // creator's connections are S-to-D connections whatever they name.
  template <class S, class D, class M>
  void registerModifier(const Descriptor* from, const Descriptor* to, const Descriptor* modifier) {
    mFactory.createCreator<S, D, M>(from, to, modifier);
    mEveryKey = mEveryKey && mFactory.hasKey(from, to, modifier);
  }

  // Whether every key registered so far is in the factory (entered now or before).
  bool enteredEveryKey() const { return mEveryKey; }

 private:
  // None; Copy between one type; then Extra.
  template <class S, class D, class Extra>
  struct ModifiersSelection {
    typedef ModifierList<Modifiers::None,
                         std::conditional_t<std::is_same_v<S, D>, ModifierList<Modifiers::Copy, Extra>, Extra>>
        Result;
  };

  template <class S, class D, class ArrayKind, class List>
  struct Registrator;
  template <class S, class D, class List>
  struct Registrator<S, D, CanBeArray, List> {
    static void execute(ConnectionFactoryRegistrator& registrator) {
      registrator.registerWithAllModifiers<S, D, List>();
      registrator.registerWithAllModifiers<Vector<S, 2>, Vector<D, 2>, List>();
      registrator.registerWithAllModifiers<Vector<S, 3>, Vector<D, 3>, List>();
      registrator.registerWithAllModifiers<Vector<S, 4>, Vector<D, 4>, List>();
      registrator.registerWithAllModifiers<LargeArray<S>, LargeArray<D>, List>();
    }
  };
  template <class S, class D, class List>
  struct Registrator<S, D, NoArray, List> {
    static void execute(ConnectionFactoryRegistrator& registrator) { registrator.registerWithAllModifiers<S, D, List>(); }
  };

  template <class S, class D, class List>
  void registerWithAllModifiers() {
    Internal::ModifierRegistrator<List>::template execute<S, D>(*this);
  }

  ConnectionFactory& mFactory;
  bool mEveryKey = true;
};

namespace Internal {

template <class S, class D, class M>
void executeModifierRegistrator(ConnectionFactoryRegistrator& registrator, const Descriptor* from, const Descriptor* to,
                                const Descriptor* modifier) {
  registrator.registerModifier<S, D, M>(from, to, modifier);
}

}  // namespace Internal

}  // namespace Vorn
