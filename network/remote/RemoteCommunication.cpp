#include "network/remote/RemoteCommunication.h"

RemoteCommunication::RemoteCommunication() : mPort(0), mHttpClient(HttpProtocol::getClientVersion()) {}

RemoteCommunication::~RemoteCommunication() {
  mPushClient.disconnect();
  mHttpClient.disconnect();
}

Status RemoteCommunication::connectPushCommunication() { return mPushClient.connect(mServer, mPort); }

Status RemoteCommunication::connect(const String& server, int port) {
  return connectWithResult(server, port) == HttpClient::ConnectionResult::CONNECTED ? STATUS_SUCCESS : STATUS_FAILURE;
}

HttpClient::ConnectionResult::Type RemoteCommunication::connectWithResult(const String& server, int port) {
  mServer = server;
  mPort = port;
  return mHttpClient.connectWithResult(server, port);
}
