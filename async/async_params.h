// What the three asynchronous S-functions share: the parameter count check, the sizes they all
// declare, and their parameter decoding, given as one table per block of (first position,
// count, conversion, place in the record).
#pragma once

#include <cstddef>

#include "platform/simulink/simstruc.h"

// True when the block has at least `expected` parameters; else sets the expected count and the
// error text and nothing else.
bool AsyncSfun_CheckParams(SimStruct* S, int_T expected, const char_T* message);
// No states, one sample time, one pointer work vector (the record), options 0x12.
void AsyncSfun_DeclareCommonSizes(SimStruct* S);

// Sample time inherited, offset fixed in minor steps: the send and receive blocks' setting.
void AsyncSfun_InheritedSampleTime(SimStruct* S);
// Installs the five methods of an asynchronous block.
void AsyncSfun_Install(SimStruct* S, void (*sizes)(SimStruct*), void (*sampleTimes)(SimStruct*),
                       void (*conditions)(SimStruct*), void (*outputs)(SimStruct*, int_T), void (*terminate)(SimStruct*));
// A block's two after-init callbacks at sample time 0.0: registration (priority 1) and
// attachment (priority 3).
void AsyncSfun_RegisterBlock(void* block, void (*registerIcon)(void*), void (*attach)(void*));

enum class AsyncParam {
  IdByte,   // the value truncated to an integer, its low 8 bits kept
  Int32,    // truncated
  UInt32,   // truncated, values up to 2^32 - 1 kept exactly
  ModeByte, // truncated, minus one, as a byte
  Real,     // the scalar value
  String,   // the character codes through rt_mxGetString, into a slot of `size` bytes
};

struct AsyncParamField {
  int first;      // position of the first parameter
  int count;      // consecutive parameters of this kind, stored `stride` bytes apart
  AsyncParam kind;
  size_t offset;  // in the record
  size_t stride;  // for String also the slot's size
};

void AsyncParams_Decode(SimStruct* S, void* record, const AsyncParamField* table, size_t fields);

// The scalar values of the parameters from position `first` on, in a new array (std::free);
// null and a count of 0 when there are none.
double* AsyncParams_Extras(SimStruct* S, int_T first, int* count);
