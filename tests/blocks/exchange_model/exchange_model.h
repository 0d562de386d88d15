// Generated-style code of a small model that exchanges one signal with itself through the sync
// exchange core, laid out as the example model's generated code lays out its blocks (one child
// record per S-function block, its port records bound to the model's signals before it
// registers):
//
//   In1 (root input) -> VnOutput "a"
//   ground -> VnInput "b" -> VozizAdevi -> Out1 (root output)
//
// executed in the order VnInput "b", VozizAdevi, VnOutput "a". The connections file beside it
// ("connections.vorn") joins "VnOutput:a" to "VnInput:b" through the loopback exchanger "self",
// which hands one step's value to the next: with the exchange running, Out1 at step n + 1 is
// twice In1 at step n. Without connections VnInput "b" passes its ground through and Out1 is 0.
#pragma once

#include "platform/simulink/simstruc.h"

struct ExternalInputs_exchange_model {
  real_T In1;  // what the test drives
};

struct ExternalOutputs_exchange_model {
  real_T Out1;  // what the test reads
};

struct BlockIO_exchange_model {
  real_T VnInput_b;   // VnInput "b"'s output
  real_T VozizAdevi;  // twice it
};

enum {
  EXCHANGE_SFCN_VNINPUT_B = 0,
  EXCHANGE_SFCN_VOZIZADEVI = 1,
  EXCHANGE_SFCN_VNOUTPUT_A = 2,
  EXCHANGE_NUM_SFCNS = 3
};

extern ExternalInputs_exchange_model exchange_model_U;
extern ExternalOutputs_exchange_model exchange_model_Y;
extern BlockIO_exchange_model exchange_model_B;
extern SimStruct* const exchange_model_M;

// Builds the model record afresh: every block registered, its sizes and sample times declared,
// the widths and types it left open resolved.
SimStruct* exchange_model();
// Each block's start and initial conditions, in order, until one sets the error status.
void MdlStart_exchange_model();
void MdlOutputs_exchange_model(int_T tid);
void MdlUpdate_exchange_model(int_T tid);
// Each block's terminate (which deletes it); nothing for a model never built.
void MdlTerminate_exchange_model();
