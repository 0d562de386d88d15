// The basic type names of the object framework. Reflected code uses these names; the fixed
// identities matter because descriptors, overloads and registry names are chosen by them
// (int64_t, uint64_t, size_t and int8_t are different types on this platform).
#pragma once

#include <cstddef>
#include <type_traits>

typedef char I8;
typedef unsigned char U8;
typedef short I16;
typedef unsigned short U16;
typedef int I32;
typedef unsigned int U32;
typedef long long S64;
typedef long long I64;
typedef unsigned long long U64;
typedef float F32;
typedef double F64;
typedef bool Boolean;

typedef int Integer;        // 32-bit signed
typedef unsigned int Natural;  // 32-bit unsigned
typedef std::size_t MemSize;
typedef unsigned char Byte;

static_assert(sizeof(I8) == 1 && sizeof(U8) == 1 && sizeof(I16) == 2 && sizeof(U16) == 2);
static_assert(sizeof(I32) == 4 && sizeof(U32) == 4 && sizeof(S64) == 8 && sizeof(U64) == 8);
static_assert(sizeof(F32) == 4 && sizeof(F64) == 8 && sizeof(Integer) == 4 && sizeof(Natural) == 4);
// The casts from I8 sign-extend it; with an unsigned char (another target, -funsigned-char)
// -1 would silently read as 255.
static_assert(std::is_signed_v<I8>, "I8 is char, which must be signed");
