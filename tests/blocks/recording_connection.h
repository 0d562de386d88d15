// The exchange core's own classes as the input and output blocks meet them, recording what the
// blocks make them do.
//
// RecordingExchanger notes each handshake call in a journal, with its name and the group's role:
// "x.waitUntilReceiveDone in", "x.readyToSend out". RecordingConnection is a Vorn::Connection
// whose transfer notes "transfer <label>" there and either writes a known byte pattern into the
// memory it was given (what a pull does to a VnInput's output port) or copies the bytes it was
// given to read (what a push takes from a VnOutput's input port).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "exchange/connections/Connection.h"
#include "exchange/exchangers/SyncExchanger.h"

namespace BlocksTest {

typedef std::vector<std::string> Journal;

class RecordingExchanger : public Vorn::SyncExchanger {
 public:
  RecordingExchanger(Journal& journal, const std::string& name);

  void readyToSend(Vorn::ConnectionGroup* group) override { note("readyToSend", group); }
  void waitUntilSendDone(Vorn::ConnectionGroup* group) override { note("waitUntilSendDone", group); }
  void readyToReceive(Vorn::ConnectionGroup* group) override { note("readyToReceive", group); }
  void waitUntilReceiveDone(Vorn::ConnectionGroup* group) override { note("waitUntilReceiveDone", group); }

 private:
  void note(const char* operation, Vorn::ConnectionGroup* group);
  Journal& mJournal;
  std::string mName;
};

class RecordingConnection : public Vorn::Connection {
 public:
  // Counted into group at once, as the core counts a connection it hands to a block.
  RecordingConnection(Vorn::ConnectionGroup& group, Journal& journal, const std::string& label);

  // Each transfer writes pattern at target.
  void writes(void* target, std::vector<unsigned char> pattern);
  // Each transfer copies bytes bytes from source into lastRead().
  void reads(const void* source, size_t bytes);

  int transfers() const { return mTransfers; }
  const std::vector<unsigned char>& lastRead() const { return mLastRead; }

  Vorn::ConnectionPoint rebuildDataPointFrom() const override { return Vorn::ConnectionPoint(); }
  Vorn::ConnectionPoint rebuildDataPointTo() const override { return Vorn::ConnectionPoint(); }
  Vorn::SharedPtr<Vorn::Modifiers::Modifier> rebuildModifier() const override;
  void doTransfer() override;

 private:
  Journal& mJournal;
  std::string mLabel;
  void* mTarget = nullptr;
  std::vector<unsigned char> mPattern;
  const void* mSource = nullptr;
  size_t mSourceBytes = 0;
  std::vector<unsigned char> mLastRead;
  int mTransfers = 0;
};

// The bytes of a value, for patterns.
template <class T>
std::vector<unsigned char> bytesOf(const T& value) {
  const unsigned char* first = reinterpret_cast<const unsigned char*>(&value);
  return std::vector<unsigned char>(first, first + sizeof value);
}

}  // namespace BlocksTest
