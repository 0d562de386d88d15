// Sockets of the run time: a socket is a plain descriptor and 0 stands for no socket; every
// TCP socket made here has TCP_NODELAY and close-on-exec; a failed connection is closed by
// draining the peer before the close. Time-outs: readiness waits in milliseconds, accept and
// connect in seconds, -1 waits for ever.
#pragma once

#include <cstdint>

#include "platform/base/PeerRule.h"  // the rule of VornAcceptAllowed

extern int InitSendDebug;
extern int InitReceiveDebug;
extern int receiveAvailRetryOnInfinite;

int VornStartup();
void VornCleanup();

int VornListen(const char* address, char* portOut);
int VornListenNB(const char* address, char* portOut);
int VornListenEx(const char* address, char* portOut, int backlog, int blocking);
int VornAcceptNC(int listener, int timeoutS);
int VornAccept(int listener, int timeoutS);
int VornInitializeReceive(const char* address, int timeoutS);
int VornInitializeSend(const char* address, int budgetS);

int VornSend(int socket, int length, const void* data);
int VornReceive(int socket, int size, void* buffer);
int VornReceiveND(int socket, int size, void* buffer);
int ReceiveAvail(int socket, int timeoutMs);
int VornRecvAvailLen(int socket);
int VornRecvAvailLenWait(int socket, int timeoutMs);

int VornTerminateReceive(int socket);
void VornTerminateSend(int socket);

int VornOpenUdpSock(const char* address, uint16_t* portOut);
void VornCloseUdpSock(int socket);

int toggleInitSendDebug();
int toggleInitReceiveDebug();

// Accepts on a listener and refuses (closes at once, logs) peers that are not allowed:
// the new socket, -2 time-out or wait error, -1 accept failure or refused peer.
int VornAcceptAllowed(int listener, int timeoutS);
