// The registration of every type pair, and the first lines of its order: double to double and
// the pairs up to double into the quantized values.
#include "exchange/connections/ConnectionTypes.h"

#include "numeric/NumericTypes.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace ConnectionTypes {

template void registerLines<0, kMiddleLinesBegin>(ConnectionFactoryRegistrator&);

}  // namespace ConnectionTypes

bool ConnectionFactoryregisterAllDataTypes(ConnectionFactory& factory) {
  // Every vector, large-array and quantized type by its name, also those no key names.
  const bool types = VornNumeric::createDescriptors() == STATUS_SUCCESS;
  if (!types) Log::error("ConnectionFactory : some vector or large-array types could not be made");
  ConnectionFactoryRegistrator registrator(factory);
  ConnectionTypes::registerLines<0, ConnectionTypes::kMiddleLinesBegin>(registrator);
  ConnectionTypes::registerLines<ConnectionTypes::kMiddleLinesBegin, ConnectionTypes::kLastLinesBegin>(registrator);
  ConnectionTypes::registerLines<ConnectionTypes::kLastLinesBegin, ConnectionTypes::kLineCount>(registrator);
  return types && registrator.enteredEveryKey();
}

}  // namespace Vorn
