// The fixture base of the tests that make typed connections through the factory: two counting
// exchangers with a group each, and single and consolidated connections made in the first one.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "exchange/connections/ConnectionFactory.h"
#include "tests/exchange/exchange_doubles.h"

namespace ExchangeTest {

class FactoryConnections : public ::testing::Test {
 protected:
  Vorn::Connection* single(const Vorn::ConnectionPoint& from, const Vorn::ConnectionPoint& to,
                           const Vorn::Modifiers::Modifier& modifier) {
    return Vorn::ConnectionFactory::createConnection(from, to, modifier, group);
  }
  // One connection over the pairs of the two lists.
  Vorn::Connection* consolidated(const std::vector<Vorn::ConnectionPoint>& from,
                                 const std::vector<Vorn::ConnectionPoint>& to, const Vorn::Modifiers::Modifier& modifier) {
    List<Vorn::ConnectionPoint> froms;
    List<Vorn::ConnectionPoint> tos;
    for (const Vorn::ConnectionPoint& point : from) froms.pushBackItem(point);
    for (const Vorn::ConnectionPoint& point : to) tos.pushBackItem(point);
    return Vorn::ConnectionFactory::createConsolidatedConnections(froms, tos, modifier, group);
  }

  CountingExchanger exchanger;
  CountingExchanger otherExchanger;
  Vorn::ConnectionGroup& group = exchanger.mDefaultOutputGroup;
  Vorn::ConnectionGroup& otherGroup = otherExchanger.mDefaultInputGroup;
};

}  // namespace ExchangeTest
