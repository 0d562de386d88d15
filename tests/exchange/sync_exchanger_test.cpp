#include <gtest/gtest.h>

#include <memory>

#include "exchange/connections/ConnectionFactory.h"
#include "exchange/exchangers/SyncExchangerConfig.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "tests/exchange/exchange_doubles.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/test_support.h"

using namespace Vorn;
using ExchangeTest::nameOf;

namespace {

TEST(SyncExchanger, TheBaseServesNoDataPointAndStartsWithEmptyGroups) {
  ExchangerId id;
  id.pushBackItem("self");
  id.pushBackItem("x");
  SyncExchanger exchanger(id);
  EXPECT_EQ(exchanger.id.getCount(), 2);
  EXPECT_EQ(ExchangeTest::text(exchanger.id[1]), "x");
  EXPECT_TRUE(exchanger.translator.isEmpty());
  for (ConnectionGroup* group : {static_cast<ConnectionGroup*>(&exchanger.mDefaultInputGroup),
                                 static_cast<ConnectionGroup*>(&exchanger.mDefaultOutputGroup)}) {
    EXPECT_EQ(group->mSyncExchanger, &exchanger);
    EXPECT_EQ(group->mConnectionsCount, 0);
    EXPECT_EQ(group->mProcessedCount, 0);
  }
  for (InOrOut::Type direction : {InOrOut::INPUT, InOrOut::OUTPUT}) {
    const DataPoint::QueryResult found = exchanger.getDataPoint(String("any"), direction);
    EXPECT_EQ(found.instance.instance, nullptr);
    EXPECT_EQ(found.instance.descriptor, nullptr);
    EXPECT_EQ(found.group, nullptr);
    EXPECT_FALSE(found.instanceExtraData);
    EXPECT_EQ(found.numDataPoint, 1);
  }
  EXPECT_EQ(exchanger.initialize(nullptr, nullptr), STATUS_SUCCESS);
  exchanger.start();
  exchanger.start();
}

class DefaultConnection : public ::testing::Test {
 protected:
  void SetUp() override { ConnectionFactory::registerAllDataTypes(); }

  ExchangeTest::CallLog log;
  ExchangeTest::RecordingExchanger exchanger{log, "a"};
  double process = 4.0;
  double slot = 0.0;
  const ConnectionPoint processEnd{ExchangeTest::pointOver(&process, 1), false, 0, 0};
  const Modifiers::None none;
};

// Without a group of its own, the exchanger's point joins the default group of the direction;
// a group the point names is kept. The connection goes the direction's way.
TEST_F(DefaultConnection, ThePointsGroupOrTheDefaultGroupOfTheDirection) {
  const DataPointInfo info(String("slot"));
  std::unique_ptr<Connection> output(
      exchanger.executeCreateConnection(processEnd, info, ExchangeTest::pointOver(&slot, 1), InOrOut::OUTPUT, none));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(&output->mGroup, &exchanger.mDefaultOutputGroup);
  output->doPush();
  EXPECT_EQ(slot, 4.0);

  slot = 8.0;
  std::unique_ptr<Connection> input(
      exchanger.executeCreateConnection(processEnd, info, ExchangeTest::pointOver(&slot, 1), InOrOut::INPUT, none));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(&input->mGroup, &exchanger.mDefaultInputGroup);
  input->doPush();
  EXPECT_EQ(process, 8.0);

  DataPoint::QueryResult named = ExchangeTest::pointOver(&slot, 1);
  named.group = &exchanger.mOtherGroup;
  std::unique_ptr<Connection> grouped(exchanger.executeCreateConnection(processEnd, info, named, InOrOut::OUTPUT, none));
  ASSERT_NE(grouped, nullptr);
  EXPECT_EQ(&grouped->mGroup, &exchanger.mOtherGroup);
  EXPECT_EQ(exchanger.mDefaultInputGroup.mConnectionsCount + exchanger.mDefaultOutputGroup.mConnectionsCount, 0);
}

// The exchanger's id selects elements of its point: [1] of three doubles connects the second.
TEST_F(DefaultConnection, TheExchangersIdSelectsElements) {
  double slots[3] = {0.0, 0.0, 0.0};
  const DataPointInfo info(String("slots[1]"));
  std::unique_ptr<Connection> output(
      exchanger.executeCreateConnection(processEnd, info, ExchangeTest::pointOver(slots, 3), InOrOut::OUTPUT, none));
  ASSERT_NE(output, nullptr);
  output->doPush();
  EXPECT_EQ(slots[0], 0.0);
  EXPECT_EQ(slots[1], 4.0);
  EXPECT_EQ(slots[2], 0.0);
}

TEST_F(DefaultConnection, NoCreatorMakesNoConnection) {
  // A type that no connection joins.
  short word = 0;
  const DataPoint::QueryResult wordPoint(Instance(&word, ExchangeTest::unregroupedType()), nullptr,
                                         SharedPtr<DataPoint::ExtraData>(), 1);
  const VornTest::LogCapture capture;
  EXPECT_EQ(exchanger.executeCreateConnection(processEnd, DataPointInfo(String("w")), wordPoint, InOrOut::OUTPUT, none),
            nullptr);
  EXPECT_TRUE(capture.contains("Cannot create connection for F64 to ExchangeTest::Word using Vorn::Modifiers::None"));
}

TEST(SyncExchangerConfig, TheBaseConfigurationAndItsReflectedClasses) {
  SyncExchangerConfig config;
  EXPECT_FALSE(config.isValid);
  EXPECT_FALSE(config.mPropertyModifierFieldChanged);
  EXPECT_TRUE(config.configFile.isEmpty());
  EXPECT_EQ(config.initialize(), STATUS_SUCCESS);
  EXPECT_FALSE(config.needToBeConnectedForPropertyTree());
  EXPECT_FALSE(config.isDynamicPropertyTreeChanger());
  const ExecutionMode mode = config.getDesiredExecutionMode();
  EXPECT_EQ(mode.host, ExecutionMode::RUN_IN_PROCESS_THREAD);
  EXPECT_EQ(mode.timing, ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS);
  EXPECT_EQ(mode.threadMode.get().data, ThreadModes::UNKNOWN);
  EXPECT_EQ(mode.threadMode.getSelectedCpu(), 0u);

  const Descriptor* const configClass = Descriptors::get(String("Vorn::SyncExchangerConfig"));
  ASSERT_NE(configClass, nullptr);
  EXPECT_EQ(config.getDescriptor(), configClass);
  EXPECT_EQ(nameOf(configClass->getSuperclass()), "Object");
  ASSERT_EQ(configClass->getFields().getCount(), 1);
  const Field* const isValid = configClass->getField(String("isValid"));
  ASSERT_NE(isValid, nullptr);
  EXPECT_EQ(nameOf(isValid->getType()), "Boolean");
  ASSERT_EQ(isValid->set(Instance(&config), true), STATUS_SUCCESS);
  EXPECT_TRUE(config.isValid);

  const Descriptor* const modeClass = Descriptors::get(String("Vorn::ExecutionMode"));
  ASSERT_NE(modeClass, nullptr);
  EXPECT_EQ(mode.getDescriptor(), modeClass);
  EXPECT_EQ(modeClass->getSuperclass(), nullptr);
  EXPECT_EQ(modeClass->getFields().getCount(), 0);
}

// A configuration class of an exchanger kind whose field calls back when it changes.
class ClockConfig : public SyncExchangerConfig {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<ClockConfig>::get("ExchangeTest::ClockConfig", &SyncExchangerConfig::getClassDescriptor,
                                             [](Descriptor& d) {
                                               Field* const field = d.addField("period", VORN_FIELD_PLACE(ClockConfig, period));
                                               field->changedCallback = &SyncExchangerConfig::propertyModifierChanged;
                                             });
  }
  I32 period = 0;
};

struct ChangeCounter {
  Status changed() {
    ++calls;
    return answer;
  }
  int calls = 0;
  Status answer = STATUS_SUCCESS;
};

// A field change of a configuration calls the configuration's callback, whatever it answers;
// an instance that is not a configuration, or has no data, calls nothing.
TEST(SyncExchangerConfig, AFieldChangeReachesTheCallbackOfConfigurationsOnly) {
  ClockConfig config;
  EXPECT_TRUE(config.isDynamicPropertyTreeChanger());
  const Field* const period = config.getDescriptor()->getField(String("period"));
  ASSERT_NE(period, nullptr);
  ASSERT_EQ(period->set(Instance(&config), 5), STATUS_SUCCESS);  // no callback bound: nothing happens

  ChangeCounter counter;
  config.setPropertyTreeFieldChangedCallback(Delegate<Status()>(&counter, &ChangeCounter::changed));
  ASSERT_EQ(period->set(Instance(&config), 6), STATUS_SUCCESS);
  EXPECT_EQ(config.period, 6);
  EXPECT_EQ(counter.calls, 1);
  counter.answer = STATUS_FAILURE;
  SyncExchangerConfig::propertyModifierChanged(Instance(&config), *period);
  EXPECT_EQ(counter.calls, 2);

  Object notAConfig;
  SyncExchangerConfig::propertyModifierChanged(Instance(&notAConfig), *period);
  SyncExchangerConfig::propertyModifierChanged(Instance(static_cast<void*>(nullptr), ClockConfig::getClassDescriptor()),
                                               *period);
  SyncExchangerConfig::propertyModifierChanged(Instance(), *period);
  EXPECT_EQ(counter.calls, 2);

  ChangeCounter other;
  config.setPropertyTreeFieldChangedCallback(Delegate<Status()>(&other, &ChangeCounter::changed));
  SyncExchangerConfig::propertyModifierChanged(Instance(&config), *period);
  EXPECT_EQ(counter.calls, 2);
  EXPECT_EQ(other.calls, 1);
}

}  // namespace
