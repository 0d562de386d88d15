// The registration of the quantizing connections (their creators are instantiated in the two
// other units of the list).
#include "exchange/connections/QuantizingConnections.h"

#include "exchange/connections/QuantizedConnectionKeys.h"

namespace Vorn {

// The keys over short first (natural for the Signed policies, crossed for the Unsigned ones), then
// those over unsigned short: the natural keys of the Unsigned policies, the type of the points
// their getDataPoint makes.
void registerQuantizingConnections(ConnectionFactoryRegistrator& registrator) {
  Internal::enterQuantizedKeys<Internal::QuantizedDirection::kQuantizing, I16>(registrator);
  Internal::enterQuantizedKeys<Internal::QuantizedDirection::kQuantizing, U16>(registrator);
}

}  // namespace Vorn
