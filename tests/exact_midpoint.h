// The exact decimal text of the point halfway between a double and the next
// one up, every digit of it, computed with a little exact arithmetic.
#ifndef EXACT_MIDPOINT_H
#define EXACT_MIDPOINT_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace exact {

// A natural number in base 10^9, lowest limb first.
class natural {
 public:
  explicit natural(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % base));
      value /= base;
    } while (value != 0);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  [[nodiscard]] std::string decimal() const {
    std::string text = std::to_string(limbs_.back());
    for (auto limb = limbs_.rbegin() + 1; limb != limbs_.rend(); ++limb) {
      const std::string digits = std::to_string(*limb);
      text += std::string(9 - digits.size(), '0') + digits;
    }
    return text;
  }

 private:
  static constexpr std::uint64_t base = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

// For a positive finite double below 2^52, whose midpoints have fractional
// binary digits: "0.<digits>" or "<digits>.<digits>", exact.
inline std::string midpoint_above(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased_exponent = static_cast<int>(bits >> 52);
  const std::uint64_t mantissa =
      biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int exponent = (biased_exponent == 0 ? 1 : biased_exponent) - 1075;
  // value = mantissa * 2^exponent, so the midpoint is
  // (2 * mantissa + 1) * 2^(exponent - 1) = (2 * mantissa + 1) * 5^k / 10^k.
  const int k = 1 - exponent;
  if (k <= 0 || bits >> 63 != 0)
    throw std::invalid_argument("midpoint_above: out of its range");
  natural scaled(2 * mantissa + 1);
  for (int i = 0; i < k; ++i) scaled.multiply(5);
  std::string digits = scaled.decimal();
  const auto point = static_cast<std::size_t>(k);
  if (digits.size() <= point)
    return "0." + std::string(point - digits.size(), '0') + digits;
  digits.insert(digits.size() - point, ".");
  return digits;
}

}  // namespace exact

#endif
