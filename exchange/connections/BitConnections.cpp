// The bit ends' position and rebuilt point, and the five single-bit creators with the
// connections they make.
#include "exchange/connections/BitConnections.h"

namespace Vorn {

namespace Internal {

I32 bitPosition(const ConnectionPoint& point) {
  const BitDescriptor* const bit = dynamic_cast<const BitDescriptor*>(point.instance.descriptor);
  return bit != nullptr ? static_cast<I32>(bit->getPosition()) : -1;
}

DataPoint::QueryResult bitDataPoint(void* address, I32 position) {
  return DataPoint::QueryResult(
      Bit::getOffsetInstance(static_cast<unsigned char*>(address), 8, static_cast<unsigned int>(position)), nullptr,
      SharedPtr<DataPoint::ExtraData>(), 1);
}

}  // namespace Internal

}  // namespace Vorn

VORN_BIT_CREATORS(template)
