#include "tests/exchange/exchange_doubles.h"

#include "framework/reflection/DescriptorHelper.h"

namespace ExchangeTest {

RecordingExchanger::RecordingExchanger(CallLog& log, const std::string& name)
    : Vorn::SyncExchanger(Vorn::ExchangerId()), mOtherGroup(this), mLog(log), mName(name) {}

void RecordingExchanger::note(const char* operation, Vorn::ConnectionGroup* group) {
  const char* role = group == &mDefaultInputGroup ? "in" : group == &mDefaultOutputGroup ? "out" : "other";
  mLog.push_back(mName + "." + operation + " " + role);
}

Vorn::SharedPtr<Vorn::Modifiers::Modifier> LoggingConnection::rebuildModifier() const {
  return Vorn::Modifiers::None::rebuild(Vorn::NoType());
}

const Descriptor* LoggingExchangerConnection::getDataType() const { return DescriptorHelper<F64>::getDescriptor(); }

}  // namespace ExchangeTest
