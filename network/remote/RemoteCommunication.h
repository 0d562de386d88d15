// RemoteCommunication: the connection of this process to one server of the HTTP API, shared by
// every remote pointer to that server and alive while one of them holds it. It owns the command
// client, built at the process's client version (HttpProtocol::getClientVersion()).
#pragma once

#include "framework/system/SharedPtr.h"
#include "network/http/HttpClient.h"

class RemoteCommunication : public Vorn::RefCounted {
 public:
  RemoteCommunication();
  // Stops the command client's thread and closes its connection.
  ~RemoteCommunication() override;
  RemoteCommunication(const RemoteCommunication&) = delete;
  RemoteCommunication& operator=(const RemoteCommunication&) = delete;

  // Stores the address, then connects and settles the version.
  Status connect(const String& server, int port);
  HttpClient::ConnectionResult::Type connectWithResult(const String& server, int port);

  // The version the command connection speaks (V1 after a fallback).
  HttpProtocol::Version getProtocolVersion() const { return mHttpClient.getProtocolVersion(); }
  HttpClient& getHttpClient() { return mHttpClient; }
  const String& getServer() const { return mServer; }
  int getPort() const { return mPort; }

 private:
  String mServer;
  Integer mPort;
  HttpClient mHttpClient;
};
