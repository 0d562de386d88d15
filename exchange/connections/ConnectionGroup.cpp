/*
 * Turns a pair of points into a source and a destination and asks the connection factory for the
 * connection, with both entry points sharing one set of checks.
 */
#include "exchange/connections/ConnectionGroup.h"

#include "exchange/connections/ConnectionFactory.h"
#include "platform/base/Check.h"

namespace Vorn {

Connection* ConnectionGroup::addConnection(const ConnectionPoint& dataPointInProcess,
                                           const ConnectionPoint& dataPointInExchanger,
                                           const Modifiers::Modifier& modifier, InOrOut::Type io) {
  if (io == InOrOut::INPUT) return addConnectionFromTo(dataPointInExchanger, dataPointInProcess, modifier);
  // Any io value other than INPUT lands here and is treated as output.
  return addConnectionFromTo(dataPointInProcess, dataPointInExchanger, modifier);
}

Connection* ConnectionGroup::addConnectionFromTo(const ConnectionPoint& dataPointFrom, const ConnectionPoint& dataPointTo,
                                                 const Modifiers::Modifier& modifier) {
  VORN_ASSERT(mSyncExchanger, "Common/SimCoreLib/ConnectionGroup");
  // Tested before the factory is asked, so a point without data gives a silent null, while a
  // missing creator gives a logged one.
  if (!dataPointFrom.hasData() || !dataPointTo.hasData()) return nullptr;
  return ConnectionFactory::createConnection(dataPointFrom, dataPointTo, modifier, *this);
}

}  // namespace Vorn
