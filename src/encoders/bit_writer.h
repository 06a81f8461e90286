// Bits packed least significant bit first, as every method's decoder takes
// them: a value's bit 0 goes out first, bytes fill from their bit 0 up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class LsbBitWriter {
 public:
  LsbBitWriter() = default;
  // Goes on behind the bytes already in `start`.
  explicit LsbBitWriter(std::vector<uint8_t> start) : out_(std::move(start)) {}

  // The low `width` bits of value, width at most 32.
  void put(uint32_t value, unsigned width) {
    acc_ |= static_cast<uint64_t>(value) << held_;
    held_ += width;
    while (held_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      held_ -= 8;
    }
  }

  // Room for this many bytes in all, taken at once rather than as they come.
  void reserve(size_t bytes) { out_.reserve(bytes); }

  // Whole bytes written so far.
  size_t bytes() const { return out_.size(); }
  // Bits waiting for the rest of their byte.
  unsigned pending_bits() const { return held_; }

  // The bytes so far, the last one padded with zeros; the writer goes on.
  std::vector<uint8_t> snapshot() const {
    std::vector<uint8_t> out = out_;
    if (held_) out.push_back(static_cast<uint8_t>(acc_));
    return out;
  }

  // Pads the last byte with zeros and hands the bytes over.
  std::vector<uint8_t> finish() {
    if (held_) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    held_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint64_t acc_ = 0;
  unsigned held_ = 0;
};
