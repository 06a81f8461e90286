#include "encoders/lzw_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "encoders/bit_writer.h"
#include "encoders/run_length_encoder.h"
#include "format/lzw_codes.h"

namespace {

using namespace lzw_codes;

constexpr size_t CHECK_GAP = 10000;  // input bytes between two looks at the ratio once the table is full
constexpr unsigned HASH_BITS = 16;
constexpr unsigned HASH_SIZE = 1u << HASH_BITS;

// Codes packed least significant bit first, eight to a group of `width`
// bytes; a group cut short by a width change or a clear is padded to its
// full length, since the reader skips the rest of it.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>& out) : out_(out), bits_(std::move(out)) {}

  void put(unsigned code, unsigned width) {
    bits_.put(code, width);
    if (++group_codes_ == 8) group_codes_ = 0;  // a full group ends on a byte boundary
  }

  void end_group(unsigned width) {
    while (group_codes_ != 0) put(0, width);
  }

  void finish() { out_ = bits_.finish(); }

  size_t bytes() const { return bits_.bytes(); }

 private:
  std::vector<uint8_t>& out_;
  LsbBitWriter bits_;
  unsigned group_codes_ = 0;
};

// String table of the encoder: (prefix code, byte) -> code.
class Dictionary {
 public:
  Dictionary() : keys_(HASH_SIZE, 0), codes_(HASH_SIZE, 0) {}
  void clear() { std::fill(keys_.begin(), keys_.end(), 0u); }
  // Slot of the key: holds it, or is empty.
  size_t find(uint32_t key) const {
    size_t h = ((key * 2654435761u) >> (32 - HASH_BITS)) & (HASH_SIZE - 1);
    while (keys_[h] != 0 && keys_[h] != key + 1) h = (h + 1) & (HASH_SIZE - 1);
    return h;
  }
  bool present(size_t slot) const { return keys_[slot] != 0; }
  unsigned code(size_t slot) const { return codes_[slot]; }
  void add(size_t slot, uint32_t key, unsigned code) {
    keys_[slot] = key + 1;
    codes_[slot] = static_cast<uint16_t>(code);
  }

 private:
  std::vector<uint32_t> keys_;
  std::vector<uint16_t> codes_;
};

// False when the stream passed limit bytes and was given up.
bool encode_codes(const uint8_t* data, size_t size, unsigned max_width, size_t limit, std::vector<uint8_t>& out) {
  if (size == 0) return true;
  const unsigned table_limit = 1u << max_width;
  CodeWriter writer(out);
  Dictionary dict;

  // What the reader's table does: one entry per code after the first since
  // a clear, and the width grows once its next free code passes the limit.
  unsigned width = FIRST_WIDTH, width_limit = FIRST_WIDTH_LIMIT, reader_next_free = CLEAR_CODE;
  unsigned free_code = FIRST_CODE;
  size_t checkpoint = CHECK_GAP;
  uint64_t best_ratio = 0;

  auto emit = [&](unsigned code) {
    writer.put(code, width);
    if (code == CLEAR_CODE) {
      writer.end_group(width);
      width = FIRST_WIDTH;
      width_limit = FIRST_WIDTH_LIMIT;
      reader_next_free = CLEAR_CODE;
      return;
    }
    if (reader_next_free < table_limit) {
      ++reader_next_free;
      if (reader_next_free > width_limit) {
        writer.end_group(width);
        ++width;
        width_limit = lzw_codes::width_limit(static_cast<uint16_t>(width), static_cast<uint16_t>(max_width));
      }
    }
  };

  unsigned w = data[0];
  for (size_t i = 1; i < size; ++i) {
    uint8_t c = data[i];
    uint32_t key = (static_cast<uint32_t>(w) << 8) | c;
    size_t slot = dict.find(key);
    if (dict.present(slot)) {
      w = dict.code(slot);
      continue;
    }
    emit(w);
    if (writer.bytes() > limit) return false;
    if (free_code < table_limit) {
      dict.add(slot, key, free_code++);
    } else if (i >= checkpoint) {
      // The table is full: start afresh once the ratio falls.
      checkpoint = i + CHECK_GAP;
      uint64_t ratio = (static_cast<uint64_t>(i) << 8) / (writer.bytes() + 1);
      if (ratio >= best_ratio) {
        best_ratio = ratio;
      } else {
        best_ratio = 0;
        emit(CLEAR_CODE);
        dict.clear();
        free_code = FIRST_CODE;
      }
    }
    w = c;
  }
  emit(w);
  writer.finish();
  return out.size() <= limit;
}

}  // namespace

std::vector<uint8_t> encode_lzw(const uint8_t* data, size_t size, unsigned max_width,
                                bool run_length_stage, size_t limit) {
  if (max_width < FIRST_WIDTH || max_width > LARGEST_WIDTH) throw std::invalid_argument("max_width must be 9 to 13");
  std::vector<uint8_t> out;
  // Seldom more than the data, and stopped at the limit.
  out.reserve(std::min(size, limit) + 16);
  if (run_length_stage) {
    std::vector<uint8_t> packed = encode_run_length(data, size);
    out.push_back(static_cast<uint8_t>(max_width));
    if (!encode_codes(packed.data(), packed.size(), max_width, limit, out)) return {};
  } else {
    if (!encode_codes(data, size, max_width, limit, out)) return {};
  }
  return out;
}
