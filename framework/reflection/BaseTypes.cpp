// The registration of the base types that every other type builds on.
#include <utility>

#include "framework/reflection/BitDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/ValueDescriptors.h"

namespace {

// Bitset<1> to Bitset<64> in increasing N: the sizes the code names through their accessor,
// the others through the factory (both find a descriptor made before).
template <std::size_t... K>
void registerBitsets(std::index_sequence<K...>) {
  auto one = [](auto n) {
    constexpr unsigned N = decltype(n)::value;
    if constexpr (N <= 3 || N == 8) {
      DescriptorHelper<Bitset<N>>::getDescriptor();
    } else {
      getUniqueDescriptor<BitsetDescriptor<N>>(BitsInternal::bitsetName(N));
    }
  };
  (one(std::integral_constant<unsigned, static_cast<unsigned>(K + 1)>()), ...);
}

}  // namespace

void Descriptors::registerBaseTypes() {
  descriptors()->get();
  DescriptorHelper<bool>::getDescriptor();
  DescriptorHelper<int>::getDescriptor();
  DescriptorHelper<unsigned int>::getDescriptor();
  DescriptorHelper<double>::getDescriptor();
  DescriptorHelper<String>::getDescriptor();
  DescriptorHelper<Name>::getDescriptor();
  DescriptorHelper<DateTime>::getDescriptor();
  add("Integer", get("I32"));
  registerBitsets(std::make_index_sequence<64>());
  PositionedBitDescriptor::registerAllDescriptor();
}
