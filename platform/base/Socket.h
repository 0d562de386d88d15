// TCP sockets of the base library. Server accepts only peers that the process allows (loopback,
// the launcher's host, VORN_ALLOWED_PEERS: the one policy of every listening socket); a refused
// peer is closed at once and logged with its address.
#pragma once

#include "platform/base/Atomic.h"
#include "platform/base/Stream.h"

class Socket : public StreamProvider {
 public:
  static constexpr int CONNECT_TIMEOUT_MS = 5000;  // a connection that is not made by then fails

  Socket() : mFd(-1) {}
  ~Socket() override { close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Connects to host (an IPv4 address or a name) and port within timeoutMs.
  Status open(const String& host, int port, int timeoutMs = CONNECT_TIMEOUT_MS);
  bool isOpen() const { return mFd >= 0; }
  // Writes all size bytes (or fails: -1); never raises SIGPIPE.
  int write(const void* data, int size) override;
  // What is there, at most size bytes: 0 when the peer closed, -1 on error.
  int read(void* buffer, int size) override;
  // Waits until data can be read or the peer closed (ready true) or the time is over (ready
  // false, still STATUS_SUCCESS); STATUS_FAILURE for a socket that is not open.
  Status waitForData(bool& ready, long long milliseconds);
  void close();

  int getHandle() const { return mFd; }
  void adopt(int fd);  // takes ownership of a connected descriptor

 private:
  int mFd;
};

class Server {
 public:
  Server() : mFd(-1), mPort(0), mClosing(0), mServing(0) {}
  ~Server() { close(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds every local address on port; 0 lets the system choose, getPort() reads it back.
  Status initialize(int port);
  // The same on 127.0.0.1 only: for listeners that only processes of this machine may reach.
  Status initializeLoopback(int port);
  Status start(int backlog);
  // Accepts one allowed connection into socket; waits at most milliseconds (-1 without limit).
  // STATUS_FAILURE on time-out, after close(), or when not listening.
  Status serve(Socket& socket, long long milliseconds = -1);
  // Ends the server; a serve() waiting in another thread returns STATUS_FAILURE first.
  void close();

  bool isInitialized() const { return mFd >= 0; }
  int getPort() const { return mPort; }

 private:
  int mFd;
  int mPort;
  int mWake[2] = {-1, -1};
  Atomic mClosing;
  Atomic mServing;  // serve() calls in progress: close() waits for them before freeing the sockets
  Status bindTo(int port, unsigned address);  // address in network order
  Status serveOnce(Socket& socket, long long milliseconds);
};
