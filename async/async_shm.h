// The model's side of the asynchronous region: creation by the controller, attachment of the
// blocks, and the exchanges of every step. All of it runs on the model's execution thread. Every
// wait on the region is bounded by ASYNC_WAIT_TIMEOUT_MS; a time-out raises error 41 with the
// caller's source name, which stops the model. Without a region (creation or opening failed, the
// controller unknown) the step functions do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "async/async_blocks.h"

// Long enough for any process that keeps up; a process that holds a lock or withholds an
// acknowledgement longer is taken as hung.
inline constexpr int ASYNC_WAIT_TIMEOUT_MS = 2000;

// "AsyncP_<model>_<pid>_<controller id>", without the leading "/".
void AsyncShm_Name(char* out, size_t size, uint8_t ctrlId);

// After-init callbacks: priority 2 (controller) and 3 (blocks). The controller first removes the
// regions of this model whose owner process is gone (a killed run leaves them behind).
void CB_AfterInit_GenAsync_Ctrl(void* controller);
void CB_AfterInit_SendAddData(void* sendBlock);
void CB_AfterInit_RecvAddData(void* recvBlock);

// A send block's step, from its triggerValue and dataBuffer; the process's value to *output.
// Only a triggered step sends (and reads dataBuffer).
inline bool AsyncShm_SendTriggered(const AsyncSendBlock* block) { return block->triggerValue > 0.5; }
void AsyncShm_SendStep(AsyncSendBlock* block, const char* source);
// A receive block's step, from its inputCopy; to its three outputs.
void AsyncShm_RecvStep(AsyncRecvBlock* block, const char* source);

// The controller's writes: step timing (under asyncMainLock), pause and resume stamps, the
// execution state; and the post of asyncMainSend that tells the process to look.
void AsyncShm_StepTiming(AsyncCtrlBlock* controller, double modelTime, const char* source);
void AsyncShm_PauseStamp(AsyncCtrlBlock* controller);
void AsyncShm_ResumeStamp(AsyncCtrlBlock* controller);
void AsyncShm_WriteState(AsyncCtrlBlock* controller);
void AsyncShm_PostMainSend(AsyncCtrlBlock* controller);
