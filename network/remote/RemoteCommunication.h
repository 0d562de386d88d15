// RemoteCommunication: the connection of this process to one server of the HTTP API, shared by
// every remote pointer to that server and alive while one of them holds it. It owns the command
// client, built at the process's client version (HttpProtocol::getClientVersion()), and the push
// stream of every push connection to that server, opened at version 2 when first needed.
#pragma once

#include "framework/system/SharedPtr.h"
#include "network/http/HttpClient.h"
#include "network/remote/RemotePushCommunication.h"

class RemoteCommunication : public Vorn::RefCounted {
 public:
  RemoteCommunication();
  // Closes the push stream, then stops the command client's thread and closes its connection.
  ~RemoteCommunication() override;
  RemoteCommunication(const RemoteCommunication&) = delete;
  RemoteCommunication& operator=(const RemoteCommunication&) = delete;

  // Stores the address, then connects and settles the version.
  Status connect(const String& server, int port);
  HttpClient::ConnectionResult::Type connectWithResult(const String& server, int port);
  // 0 when the push stream is open, else the result of opening it to the stored address.
  Status connectPushCommunication();

  // The version the command connection speaks (V1 after a fallback).
  HttpProtocol::Version getProtocolVersion() const { return mHttpClient.getProtocolVersion(); }
  HttpClient& getHttpClient() { return mHttpClient; }
  RemotePushCommunication& getPushClient() { return mPushClient; }
  const String& getServer() const { return mServer; }
  int getPort() const { return mPort; }

 private:
  String mServer;
  Integer mPort;
  HttpClient mHttpClient;
  RemotePushCommunication mPushClient;
};
