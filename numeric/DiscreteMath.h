// Greatest common divisor and least common multiple of unsigned 32-bit integers.
#pragma once

// gcd(a, 0) = gcd(0, a) = a; gcd(0, 0) = 0.
unsigned int gcd(unsigned int a, unsigned int b);
// 0 when a or b is 0. Computed as (a / gcd) * b: exact whenever the multiple fits 32 bits; a
// multiple beyond 32 bits wraps modulo 2^32.
unsigned int lcm(unsigned int a, unsigned int b);
// Of value[0] .. value[n - 1]; n must be at least 1 (asserted).
unsigned int lcm(unsigned int* value, unsigned int n);
