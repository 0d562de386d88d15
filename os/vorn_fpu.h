// The floating-point mode of the process: subnormal results flushed to zero, subnormal inputs
// read as zero, rounding to nearest (ties to even), so that conversions and products give the
// same values in every process and every build (which also never use -ffast-math and never
// contract a product and a sum into one rounding).
//
// VornFpu_Init is the first statement of every main: a thread inherits the mode of the thread
// that creates it, so every thread of the process runs in it. It is a function of its own
// translation unit on purpose: an inline write of the control register lets the compiler move
// a conversion written before it to after it.
#pragma once

// Sets the mode on the calling thread, keeping its exception masks. It cannot fail.
void VornFpu_Init();
