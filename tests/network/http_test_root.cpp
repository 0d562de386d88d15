/*
 * Sets up a running HTTP server over a small object tree on loopback, with the tools a test needs
 * to steer and observe it. TestRoot starts the server, the deferred thread and the push manager
 * one after another, and its destructor takes them down before it deletes the tree. Gauge is the
 * object tests put into that tree, and a write to its watched field wakes whoever waits for it.
 * RecordingCommands takes the place of the command table and logs each call, while Park keeps the
 * deferred thread busy until it is released. The helpers at the end spell out expected answers
 * byte for byte.
 */
#include "tests/network/http_test_root.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/Event.h"
#include "platform/base/NetworkInterfaceManager.h"

namespace VornTest {

// ---- Gauge ----

const Descriptor* Gauge::getClassDescriptor() {
  return ClassDescriptor<Gauge>::get("HttpTest::Gauge", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("count", VORN_FIELD_PLACE(Gauge, count));
    d.addField("list", VORN_FIELD_PLACE(Gauge, list));
    d.addField("level", VORN_FIELD_PLACE(Gauge, level));
    d.addField("other", VORN_FIELD_PLACE(Gauge, other));
    d.addField("label", VORN_FIELD_PLACE(Gauge, label));
    // addField() may return null, hence the check. With the custom setter a reflected write goes
    // through setWatched(); written straight into the field, it would take no lock and wake nobody
    // in waitWatched().
    if (Field* field = d.addField("watched", VORN_FIELD_PLACE(Gauge, watched))) {
      field->setCustomSetter<I32, Gauge>(&Gauge::setWatched);
    }
    MethodBuilder builder;
    builder.create(&Gauge::scale);
    d.addMethod("scale", builder);
  });
}

Status Gauge::scale(I32 factor, I32* result) {
  // A factor of 0 gives tests a call that fails on purpose; the result is then left untouched.
  if (factor == 0 || result == nullptr) return STATUS_FAILURE;
  *result = count * factor;
  return STATUS_SUCCESS;
}

Status Gauge::setWatched(const I32& value) {
  {
    std::lock_guard<std::mutex> hold(mWatchedLock);
    watched = value;
  }
  mWatchedSet.notify_all();
  return STATUS_SUCCESS;
}

bool Gauge::waitWatched(I32 value) {
  std::unique_lock<std::mutex> hold(mWatchedLock);
  // Waits for equality, so a value that is overwritten before this thread wakes is missed. Returns
  // false after 20 s.
  return mWatchedSet.wait_for(hold, std::chrono::seconds(20), [&] { return watched == value; });
}

// ---- TestRoot ----

namespace {

// A plain root container that deletes what it holds when it goes, as roots do.
class PlainRoot : public Objects {
 public:
  explicit PlainRoot(const String& name) : Objects(name) {}
  ~PlainRoot() override { deleteAllObjects(); }
};

}  // namespace

TestRoot::TestRoot(const RootMaker& make, int maximumVersion, int port) {
  List<String> loopback;
  loopback.pushBackItem(String("127.0.0.1"));
  NetworkInterfaceManager::edit()->setPublicIpList(loopback);
  (void)Gauge::getClassDescriptor();
  server = new HttpServer(1, maximumVersion);
  // The constructor cannot report a failure: it returns early and leaves the later parts
  // unstarted. The destructor runs in that case too.
  if (server->initialize(port) != STATUS_SUCCESS) return;
  const String name = String(server->getName()).append("/resources/root");
  root = make ? make(name) : new PlainRoot(name);
  // Started before the server accepts clients, so the first request already finds the deferred
  // thread running.
  if (delegates.startAutoProcessing() != STATUS_SUCCESS) return;
  manager = PushConnectionsManager::create(root);
  (void)server->acceptClients(root, &delegates, manager);
}

TestRoot::~TestRoot() {
  // As a root shuts down: the server (its streams, then the manager), the deferred thread, then
  // the tree with the push connections and every object made in it.
  server->shutdown();
  server = nullptr;
  delegates.stopAutoProcessing();
  // Stopping only asks the thread to end. The join has to come before the root is deleted, since
  // deferred work may still be using objects in the tree.
  delegates.joinAutoProcessing();
  delete root;
  ObjectPtrsManager::clearCallbacks();
  NetworkInterfaceManager::edit()->refresh();
}

std::string TestRoot::fullName(const std::string& relative) const {
  return std::string(serverName().get()) + "/resources/" + relative;
}

Gauge* TestRoot::addGauge(const std::string& name) {
  return root->createChildObject<Gauge>(Name(name.c_str()));
}

const Object* TestRoot::objectAt(const std::string& relative) const {
  return root->getObject(Name(fullName(relative).c_str()));
}

Natural TestRoot::openPush(const std::string& object, const char* field, const Descriptor* type) {
  // Held only within this call; the caller gets just the id. 0 stands for a failed open as well as
  // for a success without a connection.
  ObjectPtr connection;
  Natural id = 0;
  if (manager->openConnection(Name(fullName(object).c_str()), String(field), Link<Descriptor>(type), &connection, &id) !=
      STATUS_SUCCESS) {
    return 0;
  }
  return connection ? id : 0;
}

// ---- RecordingCommands ----

std::string jsonList(const std::vector<std::string>& items) {
  List<String> list;
  for (const std::string& item : items) list.pushBackItem(String(item.c_str()));
  Serializer serializer;
  MemoryStream stream;
  (void)serializer.save(Instance(&list, DescriptorHelper<List<String>>::getDescriptor()), &stream, nullptr);
  return std::string(reinterpret_cast<const char*>(stream.getData()), static_cast<size_t>(stream.getSize()));
}

std::string joined(const List<String>& words) {
  std::string text;
  // Empty words keep their place: "a", "" and "b" give "a||b".
  for (Integer i = 0; i < words.getCount(); ++i) {
    if (i > 0) text += '|';
    text.append(words[i].get(), static_cast<size_t>(words[i].getCount()));
  }
  return text;
}

RecordingCommands::RecordingCommands() {
  // The table's own "type" and "type_search" give way, as they do to a root's commands.
  Commands::getCommands()->clear();
  const char* const names[] = {"root", "get", "set", "create", "delete", "search", "run", "type", "type_search"};
  // Stops the build when a name is added without a matching entry in mCommands, which the loop
  // below would overrun.
  static_assert(sizeof names / sizeof names[0] == sizeof mCommands / sizeof mCommands[0]);
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    (void)mCommands[i].set(String(names[i]), this, &RecordingCommands::handle);
  }
}

void RecordingCommands::answer(const std::string& name, Status status, const std::string& text) {
  std::lock_guard<std::mutex> hold(mLock);
  mAnswers[name] = {status, text};
}

std::vector<RecordingCommands::Call> RecordingCommands::calls() {
  std::lock_guard<std::mutex> hold(mLock);
  return mCalls;
}

size_t RecordingCommands::count() {
  std::lock_guard<std::mutex> hold(mLock);
  return mCalls.size();
}

Status RecordingCommands::handle(const List<String>& words, String& answer) {
  const std::string text = joined(words);
  std::lock_guard<std::mutex> hold(mLock);
  // Logged before the lookup, so a call with a scripted failure is recorded too. The thread id
  // lets a test tell where the command ran.
  mCalls.push_back({text, std::this_thread::get_id()});
  const auto told = mAnswers.find(std::string(words[0].get()));
  // Without a scripted answer the command succeeds and echoes its words, such as "get|x".
  if (told == mAnswers.end()) {
    answer.append(text.c_str(), static_cast<int>(text.size()));
    return STATUS_SUCCESS;
  }
  answer.append(told->second.second.c_str(), static_cast<int>(told->second.second.size()));
  return told->second.first;
}

// ---- Park ----

class Park::Holder : public DeferredDelegate {
 public:
  void exec() override {
    parked.setSignal();
    (void)released.waitForSignal(30000);
    // Comes last, because Park's destructor deletes the holder once it sees the completion.
    setCompleted();
  }
  Event parked;
  Event released;
};

Park::Park(DeferredDelegates& delegates) : mHolder(new Holder()) {
  // Has to precede addItem(), as the item may run at once. Park deletes the holder itself, after
  // waiting for it.
  mHolder->disableAutoDelete();
  if (delegates.addItem(mHolder) != STATUS_SUCCESS) {
    mHolder->abandon();
    delete mHolder;
    // Null marks a holder that was never queued; the other methods check for it.
    mHolder = nullptr;
  }
}

Park::~Park() {
  if (mHolder == nullptr) return;
  release();
  (void)mHolder->waitForComplete(30000);
  delete mHolder;
}

bool Park::waitParked() { return mHolder != nullptr && mHolder->parked.waitForSignal(20000) == STATUS_SUCCESS; }

void Park::release() {
  if (mHolder != nullptr) mHolder->released.setSignal();
}

// ---- answers ----

namespace {

// The extra text is either empty or whole header lines, each with its CRLF, because the blank line
// that ends the head follows it directly.
std::string answerOf(bool ok, const std::string& extra, const std::string& body) {
  return std::string("HTTP/1.1 ") + (ok ? "200 OK" : "404 Not Found") +
         "\r\nServer: VornHttpServer/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" +
         body;
}

}  // namespace

std::string plainAnswer(bool ok, const std::string& body) { return answerOf(ok, "", body); }
std::string noCacheAnswer(bool ok, const std::string& body) { return answerOf(ok, "Cache-Control:no-cache\r\n", body); }
std::string cachedAnswer(bool ok, const std::string& body) {
  return answerOf(ok, "Cache-Control:max-age=86400\r\n", body);
}

const std::string kNotImplemented =
    "HTTP/1.1 501 Method Not Implemented\r\nServer: VornHttpServer/1.0\r\nContent-Type: text/html\r\n"
    "Content-Length: 0\r\n\r\n";
const std::string kFileNotFound =
    "HTTP/1.1 404 Not Found\r\nServer: VornHttpServer/1.0\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n";
const std::string kPushAccepted = "HTTP/1.1 200 OK\r\nServer: VornHttpServer/1.0\r\nContent-Length: 0\r\n\r\n";

}  // namespace VornTest
