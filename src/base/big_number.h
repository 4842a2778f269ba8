// An unsigned integer of a few thousand bits for the exact decimal and
// binary conversions of the base library (FormatInto, TextToDouble). Internal
// to base; no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nbase {
namespace internal {

// Up to 130 32-bit limbs, least significant first: room for any double
// times 10 to the 400th, and for the quotients of TextToDouble.
class BigNumber {
 public:
  explicit BigNumber(uint64_t value = 0) {
    limbs_[0] = static_cast<uint32_t>(value);
    limbs_[1] = static_cast<uint32_t>(value >> 32);
    used_ = limbs_[1] ? 2 : limbs_[0] ? 1 : 0;
  }
  bool IsZero() const { return used_ == 0; }
  int BitLength() const {
    if (used_ == 0) return 0;
    int bits = 32 * (used_ - 1);
    for (uint32_t top = limbs_[used_ - 1]; top != 0; top >>= 1) ++bits;
    return bits;
  }
  bool Bit(int index) const {
    return index >= 0 && index / 32 < used_ && ((limbs_[index / 32] >> (index % 32)) & 1);
  }
  // Whether any of the bits below `index` is set.
  bool AnyBitBelow(int index) const {
    for (int i = 0; i < used_ && 32 * i < index; ++i) {
      uint32_t mask = index - 32 * i >= 32 ? ~0u : (1u << (index - 32 * i)) - 1;
      if (limbs_[i] & mask) return true;
    }
    return false;
  }
  uint64_t Low64() const { return (static_cast<uint64_t>(limbs_[1]) << 32) | limbs_[0]; }
  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      uint64_t product = static_cast<uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry) limbs_[used_++] = static_cast<uint32_t>(carry);
  }
  void Add(uint32_t value) {
    uint64_t carry = value;
    for (int i = 0; carry != 0; ++i) {
      if (i == used_) limbs_[used_++] = 0;
      uint64_t sum = static_cast<uint64_t>(limbs_[i]) + carry;
      limbs_[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
  }
  bool LessThan(const BigNumber& other) const {
    if (used_ != other.used_) return used_ < other.used_;
    for (int i = used_ - 1; i >= 0; --i)
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i];
    return false;
  }
  // *this - other, for other <= *this.
  void Subtract(const BigNumber& other) {
    int64_t borrow = 0;
    for (int i = 0; i < used_; ++i) {
      int64_t difference = static_cast<int64_t>(limbs_[i]) - (i < other.used_ ? other.limbs_[i] : 0) - borrow;
      borrow = difference < 0;
      limbs_[i] = static_cast<uint32_t>(difference + (borrow << 32));
    }
    Trim();
  }
  void ShiftLeft(int bits) {
    int whole = bits / 32, part = bits % 32;
    for (int i = used_ - 1 + whole + 1; i >= 0; --i) {
      uint64_t high = i - whole >= 0 && i - whole < used_ ? limbs_[i - whole] : 0;
      uint64_t low = part && i - whole - 1 >= 0 && i - whole - 1 < used_ ? limbs_[i - whole - 1] : 0;
      limbs_[i] = static_cast<uint32_t>(part ? (high << part) | (low >> (32 - part)) : high);
    }
    used_ += whole + 1;
    Trim();
  }
  // Divides by 2 to the `bits`, dropping the remainder.
  void ShiftRight(int bits) {
    int whole = bits / 32, part = bits % 32;
    for (int i = 0; i < used_; ++i) {
      uint64_t low = i + whole < used_ ? limbs_[i + whole] : 0;
      uint64_t high = i + whole + 1 < used_ ? limbs_[i + whole + 1] : 0;
      limbs_[i] = static_cast<uint32_t>(part ? (low >> part) | (high << (32 - part)) : low);
    }
    used_ = used_ > whole ? used_ - whole : 0;
    Trim();
  }
  // Divides by 2 to the `bits` and rounds to the nearest, ties to even.
  void ShiftRightRounded(int bits) {
    // The remainder against one half: below, exactly, or above.
    bool halfBit = Bit(bits - 1), belowHalf = AnyBitBelow(bits - 1);
    ShiftRight(bits);
    if (halfBit && (belowHalf || Bit(0))) Add(1);
  }
  // Decimal digits, most significant first, into `digits`; returns how many
  // (none for zero).
  size_t Digits(char* digits) {
    char reversed[sizeof limbs_ * 3];
    size_t count = 0;
    while (used_ > 0) {
      uint64_t remainder = 0;
      for (int i = used_ - 1; i >= 0; --i) {
        uint64_t current = (remainder << 32) | limbs_[i];
        limbs_[i] = static_cast<uint32_t>(current / 1000000000u);
        remainder = current % 1000000000u;
      }
      Trim();
      for (int k = 0; k < 9 && (used_ > 0 || remainder != 0); ++k, remainder /= 10)
        reversed[count++] = static_cast<char>('0' + remainder % 10);
    }
    for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
  }

 private:
  void Trim() {
    while (used_ > 0 && limbs_[used_ - 1] == 0) --used_;
  }

  uint32_t limbs_[130] = {};
  int used_ = 0;
};

}  // namespace internal
}  // namespace nbase
