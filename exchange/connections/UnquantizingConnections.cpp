// The refusal of a quantized end (the creators are instantiated in the two other units of the
// list).
#include "exchange/connections/UnquantizingConnections.h"

#include "framework/reflection/Descriptor.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace Internal {

// Turns the fault found by the caller into one logged error. It returns normally and changes
// nothing, so the caller must itself give up the connection.
void refuseQuantizedEnd(const ConnectionPoint& point, const Descriptor* extraDataClass, QuantizedEndFault fault,
                        const QuantizedParameters& parameters) {
  // A regrouped type that is not registered leaves the point's descriptor null, so the name falls
  // back to "(none)" instead of being read through a null pointer.
  const Descriptor* const type = point.instance.descriptor;
  const String typeName = type != nullptr ? type->getClassName() : String("(none)");
  const String expected = extraDataClass != nullptr ? extraDataClass->getClassName() : String("(none)");
  switch (fault) {
    case QuantizedEndFault::kNoExtraData:
      Log::error("Cannot create connection for %0: the point carries no quantizer data (%1)", typeName, expected);
      break;
    case QuantizedEndFault::kOtherExtraData: {
      // This fault requires a point that has extra data: the pointer is used here without a test,
      // unlike the descriptor it returns.
      const Descriptor* const other = point.instanceExtraData->getDescriptor();
      Log::error("Cannot create connection for %0: the point carries %1 where %2 is needed", typeName,
                 other != nullptr ? other->getClassName() : String("(none)"), expected);
      break;
    }
    case QuantizedEndFault::kOutsideLimits: {
      Log::error(String::format("Cannot create connection for %0: nbBits %1, maximum %2, minimum %3, bitsOffset %4 are "
                                "outside the quantizer's limits",
                                typeName, parameters.nbBits, parameters.maximum, parameters.minimum,
                                parameters.bitsOffset)
                     .get());
      break;
    }
    // No fault logs nothing.
    case QuantizedEndFault::kNone:
      break;
  }
}

}  // namespace Internal

}  // namespace Vorn
