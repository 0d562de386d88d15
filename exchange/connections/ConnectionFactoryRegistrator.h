// Vorn::ConnectionFactoryRegistrator: one run of the registration over a factory it does not
// own. registerModifier enters the creator of one triple under one key; a key already present
// keeps its creator, so a run may repeat.
#pragma once

#include "exchange/connections/ConnectionCreator.h"

namespace Vorn {

class ConnectionFactoryRegistrator {
 public:
  explicit ConnectionFactoryRegistrator(ConnectionFactory& factory) : mFactory(factory) {}

  // A Creator<S, D, M> under (from, to, modifier). The descriptors only make the key: the
  // creator's connections are S-to-D connections whatever they name.
  template <class S, class D, class M>
  void registerModifier(const Descriptor* from, const Descriptor* to, const Descriptor* modifier) {
    mFactory.createCreator<S, D, M>(from, to, modifier);
  }

 private:
  ConnectionFactory& mFactory;
};

}  // namespace Vorn
