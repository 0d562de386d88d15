/*
 * The exchanger and the connections append to a Journal they hold by reference, so handshakes and
 * transfers stand in one sequence and the journal must outlive them. A transfer moves bytes only
 * after writes or reads has supplied an address; otherwise it is just counted and noted.
 */
#include "tests/blocks/recording_connection.h"

#include <cstring>
#include <utility>

namespace BlocksTest {

RecordingExchanger::RecordingExchanger(Journal& journal, const std::string& name)
    : Vorn::SyncExchanger(Vorn::ExchangerId()), mJournal(journal), mName(name) {}

void RecordingExchanger::note(const char* operation, Vorn::ConnectionGroup* group) {
  // The role comes from the group's address; a pointer to neither default group, null included,
  // gives "other".
  const char* role = group == &mDefaultInputGroup ? "in" : group == &mDefaultOutputGroup ? "out" : "other";
  mJournal.push_back(mName + "." + operation + " " + role);
}

RecordingConnection::RecordingConnection(Vorn::ConnectionGroup& group, Journal& journal, const std::string& label)
    : Vorn::Connection(group), mJournal(journal), mLabel(label) {
  increment();
}

void RecordingConnection::writes(void* target, std::vector<unsigned char> pattern) {
  mTarget = target;
  mPattern = std::move(pattern);
}

void RecordingConnection::reads(const void* source, size_t bytes) {
  // Only the address is kept, so the memory must stay valid until the last transfer.
  mSource = source;
  mSourceBytes = bytes;
}

Vorn::SharedPtr<Vorn::Modifiers::Modifier> RecordingConnection::rebuildModifier() const {
  return Vorn::Modifiers::None::rebuild(Vorn::NoType());
}

void RecordingConnection::doTransfer() {
  ++mTransfers;
  mJournal.push_back("transfer " + mLabel);
  // Writing comes before reading, so a connection given one buffer for both reads back its own
  // pattern.
  if (mTarget != nullptr) std::memcpy(mTarget, mPattern.data(), mPattern.size());
  if (mSource != nullptr) {
    const unsigned char* first = static_cast<const unsigned char*>(mSource);
    mLastRead.assign(first, first + mSourceBytes);
  }
}

}  // namespace BlocksTest
