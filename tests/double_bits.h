// The bit pattern of a double, so that tests compare values exactly: a
// negative zero is not a zero, and a NaN equals itself.
#ifndef DOUBLE_BITS_H
#define DOUBLE_BITS_H

#include <cstdint>
#include <cstring>

inline std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

#endif
