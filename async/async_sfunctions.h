// Registration functions of the asynchronous process interface's S-function blocks: each
// installs the block's five methods (sizes, sample times, initial conditions, outputs,
// terminate) in the block's record.
#pragma once

#include "platform/simulink/simstruc.h"

void sfun_send_async(SimStruct* S);
void sfun_recv_async(SimStruct* S);
void sfun_gen_async_ctrl(SimStruct* S);
