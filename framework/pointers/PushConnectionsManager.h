// PushConnectionsManager: the receiving side of push connections. A peer calls the reflected
// method "openConnection" on the object "push_connections_manager" under the root; the manager
// makes one connection object per open (a child named by the next temporary name "_<n>_") and
// answers it with its id. The values that then arrive on a push stream (PushStream.h) are handed
// to the connection named by each frame, which decodes them into its field: straight into the
// field's memory (ConnectionDirect) or through the field's setter (ConnectionSet).
//
// A connection lives on after "close" (frames for it are refused) until the next openConnection
// sweeps it away: removed from the tree, deleted and taken out of the map.
//
// "close" comes on the command connection and frames on the push stream, so the last frames of a
// connection can be read after its close, or after the sweep that follows. The manager keeps the
// value type of every closed connection (of the last SWEPT_REMEMBERED swept ones too), so that a
// reader steps over such frames and the stream goes on for the other connections; only a frame
// for an id that it cannot place ends the stream.
//
// Threads: openConnection and close run on the tree's thread (remote method calls run there);
// stream readers run on their connection threads. mLock guards the map, the sweep and the lookups
// of the readers; a reader pins the connection it pushes into for one frame (use()), and the sweep
// deletes no pinned connection. A reader does not link to the connection: a link would join the
// connection's ring of links from the stream's thread while the tree's thread changes it. Pushed
// values land in the object found at the open, without editing or locking it; deleting that
// object or the connection through the tree while a frame is pushed is not guarded.
#pragma once

#include <atomic>

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/reflection/Instance.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "platform/base/Lock.h"

class FieldInstance;
class ObjectPtr;
class Objects;
class Reader;
class Setter;

class PushConnectionsManager : public Object {
 public:
  class Connection;
  typedef ListMap<Natural, Link<Connection>, LessThan<unsigned int>> ConnectionMap;

  // What became of one pushed value.
  enum class PushOutcome {
    STORED,       // decoded and stored
    REFUSED,      // decoded, but the setter refused it: the stream goes on with the next value
    UNDECODABLE,  // could not be decoded: frames carry no lengths, so the stream cannot go on
    TARGET_GONE,  // the object that holds the field was deleted
  };

  class Connection : public Object {
   public:
    // Closed, id 0, no type: the blank instance of reflection.
    Connection();
    // Open, for values of type.
    Connection(Natural id, const Descriptor* type);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const Descriptor* getDescriptor() const override;
    ~Connection() override;

    // Decodes one value from the reader and stores it; the base accepts no data.
    virtual PushOutcome pushValue(Reader* reader);
    // pushValue as a status: 0 only for a stored value.
    Status pushData(Reader* reader) { return pushValue(reader) == PushOutcome::STORED ? STATUS_SUCCESS : STATUS_FAILURE; }
    Status push(Reader* reader) { return pushData(reader); }

    // The reflected "close": frames for it are refused from now on. Always 0.
    Status close();
    bool isOpened() const { return opened.load(std::memory_order_acquire); }
    Natural getId() const { return mId; }
    const Descriptor* getTargetDescriptor() const { return mTargetDescriptor; }

    // "PushConnectionsManager::Connection" (superclass "Object"): the method "close".
    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    std::atomic<bool> opened;
    Natural mId;
    const Descriptor* mTargetDescriptor;

   protected:
    // The object that holds the target field; null once it is deleted.
    Link<Object> mTargetObject;

   private:
    friend class PushConnectionsManager;
    std::atomic<int> mUsers;  // readers pushing a frame into it now
  };

  class ConnectionDirect : public Connection {
   public:
    ConnectionDirect() = default;
    // Into the field reached by the cursor.
    ConnectionDirect(Natural id, const FieldInstance& field);

    const Descriptor* getDescriptor() const override;
    ~ConnectionDirect() override = default;
    PushOutcome pushValue(Reader* reader) override;

    // "PushConnectionsManager::ConnectionDirect" (superclass Connection).
    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    Instance mTarget;  // the field's value: its place in the object and its type
  };

  class ConnectionSet : public Connection {
   public:
    ConnectionSet() : mSetter(nullptr), mNativeBuffer() {}
    // Through the setter of the field reached by the cursor; the scratch value comes from the
    // type, or for a native type that makes none, from the inline buffer.
    ConnectionSet(Natural id, const FieldInstance& field);

    const Descriptor* getDescriptor() const override;
    // Gives a made scratch value back to its type.
    ~ConnectionSet() override;
    PushOutcome pushValue(Reader* reader) override;
    // Whether a scratch value exists (a type that makes none and is no native of at most 8 bytes
    // gives none, and such a connection is never opened).
    bool hasScratch() const { return !mDummyInstance.isNull(); }

    // "PushConnectionsManager::ConnectionSet" (superclass Connection).
    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    Instance mTarget;  // the instance that holds the field
    Setter* mSetter;   // the field's set callback, not owned
    Instance mDummyInstance;
    alignas(8) char mNativeBuffer[8];

   private:
    bool mMadeScratch = false;
  };

  // A connection pinned for one frame; empty when the id named no open connection.
  class Use {
   public:
    Use() : mConnection(nullptr) {}
    explicit Use(Connection* connection) : mConnection(connection) {}
    Use(Use&& other) noexcept : mConnection(other.mConnection) { other.mConnection = nullptr; }
    Use& operator=(Use&& other) noexcept;
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ~Use() { release(); }

    Connection* get() const { return mConnection; }
    explicit operator bool() const { return mConnection != nullptr; }
    void release();

   private:
    Connection* mConnection;
  };

  PushConnectionsManager();
  PushConnectionsManager(const PushConnectionsManager&) = delete;
  PushConnectionsManager& operator=(const PushConnectionsManager&) = delete;

  const Descriptor* getDescriptor() const override;
  // Unthreads the links of the map; deletes no connection.
  ~PushConnectionsManager() override;

  // A new manager named "push_connections_manager" below the root of objects (a child of the
  // container's root, registered in it); null without a container.
  static PushConnectionsManager* create(Objects* objects);
  Status initialize() { return STATUS_SUCCESS; }
  void uninitialize() {}

  // The reflected "openConnection": a new connection to the field at fieldPath of the object
  // named targetName, for values of type descriptor, answered through pushConnection and pushId.
  // An unknown object or field, or a field of another type, answers 0 with an empty pointer and
  // leaves pushId as it was. Sweeps the closed connections first.
  Status openConnection(const Name& targetName, const String& fieldPath, Link<Descriptor> descriptor,
                        ObjectPtr* pushConnection, Natural* pushId);

  // The connection of that id, pinned, when it exists and is open. None otherwise; then, when the
  // id names a closed connection (there still, or among the remembered swept ones) and closedType
  // is given, *closedType is the type of its values (null for any other id).
  Use use(Natural id, const Descriptor** closedType = nullptr);
  // Reads count values of type from the reader and drops them (the frame of a closed connection).
  // False when a value cannot be read: the place in the stream is lost.
  static bool dropValues(const Descriptor* type, Reader* reader, Natural count);
  // The map; read it on the tree's thread, or under mLock.
  const ConnectionMap& getConnections() const { return mConnections; }

  // "PushConnectionsManager" (superclass "Object"): the method "openConnection".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // The frames' marker of the previous frame's connection: never given as an id.
  static constexpr Natural PREVIOUS_CONNECTION = 0xFFFFFFFFu;
  // How many swept connections keep their value type: their late frames come within moments of
  // the close, and the memory stays bounded however many connections a process opens.
  static constexpr Integer SWEPT_REMEMBERED = 1024;

  mutable Lock mLock;
  Natural mNextId;
  ConnectionMap mConnections;

 private:
  // Under mLock: the closed connections (and the entries of connections deleted through the
  // tree) removed; a pinned one waits for the next sweep.
  void sweep();
  Natural takeNextId();

  // Under mLock: the value types of recently swept connections, by id.
  ListMap<Natural, const Descriptor*, LessThan<unsigned int>> mSwept;
};
