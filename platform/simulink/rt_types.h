// Scalar types of the generated model code and of the S-function interface. The widths are
// fixed so that records whose bytes are saved or shared keep one layout.
#pragma once

typedef double real_T;
typedef float real32_T;
typedef double real64_T;
typedef signed char int8_T;
typedef unsigned char uint8_T;
typedef short int16_T;
typedef unsigned short uint16_T;
typedef int int32_T;
typedef unsigned int uint32_T;
typedef int int_T;
typedef unsigned int uint_T;
typedef char char_T;
typedef unsigned char boolean_T;  // 8-bit flag, as the record's flag bytes are
typedef real_T time_T;
typedef uint8_T ZCSigState;

static_assert(sizeof(real_T) == 8 && sizeof(real32_T) == 4);
static_assert(sizeof(int32_T) == 4 && sizeof(uint32_T) == 4 && sizeof(int_T) == 4);
static_assert(sizeof(boolean_T) == 1);

// Whether the solver is in a major or a minor time step.
enum : int32_T {
  MINOR_TIME_STEP = 0,
  MAJOR_TIME_STEP = 1,
};
typedef int32_T SimTimeStep;
