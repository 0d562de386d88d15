// Child applications. An owner process starts another executable as its child and reaches the
// ChildApplication::Server the child publishes; the child runs until its owner ends or until
// the owner calls "stop" on that server.
//
// Owner::start(program, arguments, ownerId) launches the child itself: the program gets the
// words of "<arguments> <owner id> <Guid>" (no shell reads them), and answers through a
// 1024-byte shared memory named from the Guid (a 32-bit length at 0, the text from 4) and the
// named event "<Guid>-event". Owner::start() is for a child someone else starts: the owner's id
// and the child's answer travel through the shared debugger ("ChildApplication::Client",
// "ChildApplication::Server").
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/objects/Object.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/Event.h"
#include "platform/base/Guid.h"
#include "platform/base/Path.h"
#include "platform/base/Posix.h"
#include "platform/base/SharedMemoryPosix.h"
#include "platform/base/Thread.h"

class ChildApplication {
 public:
  class Server;

  static constexpr int kHandOverSize = 1024;
  static constexpr int kHandOverTextMax = kHandOverSize - 4;

  // "<Guid text>-event".
  static String getNamedEventName(const Guid& id);
  // The child's main loop: checks once a second whether the server still runs, then deletes
  // it. Always 0.
  static int runMain(Server* server);

  class Server : public Object {
   public:
    // Clears the server's running flag on a thread of its own, so that "stop" answers first.
    class Stopper : public Thread {
     public:
      explicit Stopper(std::atomic<bool>& running) : mRunning(running) {}
      ~Stopper() override;
      int body() override;

      std::atomic<bool>& mRunning;
    };

    Server();
    // Server(), then the owner process opened by its id (a failed opening leaves the server
    // never running).
    explicit Server(int ownerProcessId);
    // The Object part, the running flag's value, the owner's id and process handle. The stopper
    // stays this server's own: a stop of the source never ends the copy, nor the reverse.
    Server& operator=(const Server& other);
    ~Server() override;
    const Descriptor* getDescriptor() const override { return getClassDescriptor(); }

    // The owner process runs and stop has not taken effect.
    bool getIsRunning() const;
    // Starts a stopper and returns 0 before it ran; a stopper of an earlier stop is joined
    // first. -1 when no thread can be started.
    Status stop();

    // "ChildApplication::Server": fields mRunning (Boolean), mOwnerProcessId (I32); method "stop".
    static const Descriptor* getClassDescriptor();

    // ---- members, in this order ----
    std::atomic<bool> mRunning{true};
    int mOwnerProcessId = 0;
    Process mOwnerProcess;
    Stopper* mStopper = nullptr;

   private:
    std::mutex mStopLock;  // stop (remote calls' thread) against the destructor (runMain's)
  };

  class Client : public Object {
   public:
    const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
    virtual Status run() { return STATUS_SUCCESS; }
    // "ChildApplication::Client": no fields.
    static const Descriptor* getClassDescriptor();
  };

  class Owner {
   public:
    class Remote : public Vorn::RefCounted {
     public:
      ~Remote() override = default;
      // The text by which the child's server is reached: 0, or -1 when none came.
      virtual Status waitRemoteServer(String& address) = 0;
    };

    class AlreadyStarted : public Remote {
     public:
      static constexpr Integer kWaitMs = 15000;
      Status waitRemoteServer(String& address) override;
    };

    class NeedToStart : public Remote {
     public:
      // How long the owner waits for its own process to be seen and for the child's answer.
      static constexpr long long kOwnerSeenMs = 10000;
      static constexpr long long kAnswerMs = 60000;
      static constexpr int kPollMs = 100;

      explicit NeedToStart(const Guid& id);
      ~NeedToStart() override = default;  // the event goes, then the memory
      // Waits for the child's signal, at most kAnswerMs and only while the child runs; reads
      // the text it wrote and closes the memory. -1 when the child ended without signalling,
      // on time-out, on a length outside 0..kHandOverTextMax, or on a second call.
      Status waitRemoteServer(String& address) override;
      int getChildProcessId() const { return mChild.getProcessId(); }

      SharedMemoryPosix mMemory;
      std::unique_ptr<NamedEventPosix> mNamedEvent;
      Process mChild;
    };

    // Launches program with "<arguments> <owner id> <Guid>"; an owner id of 0 is this process.
    // Null when the memory or event cannot be made, the owner is not seen running within
    // kOwnerSeenMs, or the program cannot be started.
    static Vorn::SharedPtr<Remote> start(const Path& program, const String& arguments, int ownerProcessId);
    // Publishes this process's id for a child someone else starts.
    static Vorn::SharedPtr<Remote> start();
  };
};
