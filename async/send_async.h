// The asynchronous send block's run-time side.
#pragma once

#include "async/async_blocks.h"

int VornInit_sendAsync(AsyncSendBlock* block);   // registers its after-init callbacks; 0
int VornClose_sendAsync(AsyncSendBlock* block);  // 0
void CB_AfterInit_SendRegisterIcon(void* block);  // priority 1: enters the block with its controller

int VornInit_recvAsync(AsyncRecvBlock* block);
int VornClose_recvAsync(AsyncRecvBlock* block);
void CB_AfterInit_RecvRegisterIcon(void* block);
