// What the route tests serve: a server on a free loopback port whose root container is named
// "<server name>/resources/root", with its deferred-delegates thread running and its
// push-connections manager; a small reflected class to serve; and commands that record what the
// handlers send them.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/objects/Link.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "network/http/HttpServer.h"
#include "platform/base/Command.h"

namespace VornTest {

// An I32, a list of I32, an F64, a link and a method with an output argument; a text; and an I32
// behind a setter that another thread can wait for.
class Gauge : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();

  // result = count * factor; refuses a factor of 0.
  Status scale(I32 factor, I32* result);
  // The setter of "watched".
  Status setWatched(const I32& value);
  // Whether watched was set to value within 20 s.
  bool waitWatched(I32 value);

  I32 count = 0;
  List<I32> list;
  F64 level = 0;
  Link<Gauge> other;
  String label;
  I32 watched = 0;

 private:
  std::mutex mWatchedLock;
  std::condition_variable mWatchedSet;
};

// The server and its root. make builds the root container under its name (a plain container
// when none is given); the root's own commands, if it has any, are then the table's. The root
// deletes what it holds when it goes.
class TestRoot {
 public:
  typedef std::function<Objects*(const String& name)> RootMaker;

  // The server serves the versions 1 to maximumVersion on port (0: a free one).
  explicit TestRoot(const RootMaker& make = nullptr, int maximumVersion = 2, int port = 0);
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  int port() const { return server->getPort(); }
  const String& serverName() const { return server->getName(); }
  // "<server name>/resources/<relative>".
  std::string fullName(const std::string& relative) const;
  // A gauge under the root, named root/<name>; deleted with the root.
  Gauge* addGauge(const std::string& name);
  // The object registered as root/<relative> now.
  const Object* objectAt(const std::string& relative) const;
  // A push connection to the field of an object under the root; its id, 0 when refused.
  Natural openPush(const std::string& object, const char* field, const Descriptor* type);

  Vorn::SharedPtr<HttpServer> server;
  Objects* root = nullptr;
  DeferredDelegates delegates;
  PushConnectionsManager* manager = nullptr;
};

// The commands that the handlers send, recorded with the thread that ran them, in place of every
// command of the table. Each answers its words joined by '|' with 0 unless told otherwise.
class RecordingCommands {
 public:
  struct Call {
    std::string words;  // joined by '|'
    std::thread::id thread;
  };

  RecordingCommands();
  RecordingCommands(const RecordingCommands&) = delete;
  RecordingCommands& operator=(const RecordingCommands&) = delete;

  // What the command of that name answers from now on.
  void answer(const std::string& name, Status status, const std::string& text);
  std::vector<Call> calls();
  size_t count();

 private:
  Status handle(const List<String>& words, String& answer);

  Command mCommands[9];
  std::mutex mLock;
  std::vector<Call> mCalls;
  std::map<std::string, std::pair<Status, std::string>> mAnswers;
};

// The JSON text of a list of strings, as this process's own serializer writes it.
std::string jsonList(const std::vector<std::string>& items);

// The words joined by '|'.
std::string joined(const List<String>& words);

// Holds the deferred-delegates thread of a root in one delegate until released (or 30 s).
class Park {
 public:
  explicit Park(DeferredDelegates& delegates);
  ~Park();
  // Whether the thread is held now.
  bool waitParked();
  void release();

 private:
  class Holder;
  Holder* mHolder;
};

// The answer frames of the routes.
std::string plainAnswer(bool ok, const std::string& body);
std::string noCacheAnswer(bool ok, const std::string& body);
std::string cachedAnswer(bool ok, const std::string& body);
extern const std::string kNotImplemented;
extern const std::string kFileNotFound;
extern const std::string kPushAccepted;

}  // namespace VornTest
