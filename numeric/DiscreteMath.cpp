#include "numeric/DiscreteMath.h"

#include "platform/base/Check.h"

unsigned int gcd(unsigned int a, unsigned int b) {
  unsigned int r = a > b ? a : b;
  unsigned int c = a > b ? b : a;
  while (c != 0) {
    const unsigned int next = r % c;
    r = c;
    c = next;
  }
  return r;
}

// Dividing first keeps every multiple that fits 32 bits exact (the product first would wrap).
unsigned int lcm(unsigned int a, unsigned int b) {
  if (a == 0 || b == 0) return 0;
  return (a / gcd(a, b)) * b;
}

unsigned int lcm(unsigned int* value, unsigned int n) {
  VORN_ASSERT(n > 0, "Common/Numeric/DiscreteMath");
  unsigned int result = value[0];
  for (unsigned int k = 1; k < n; ++k) result = lcm(result, value[k]);
  return result;
}
