// Helpers for the LZW tests: the decoder behind the harness interface, a
// packer that lays out a list of codes the way the reader expects them, a
// plain reference reader for code lists; test data in lzw_test_data.h.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "decoders/block_decoder.h"
#include "decoders/lzw.h"
#include "lzw_test_data.h"

namespace lzw_test {

using harness::Bytes;

constexpr unsigned CLEAR = 256;
// The workspace's byte size, not the paragraph-rounded block: nothing may
// be written past it.
constexpr size_t BLOCK_BYTES = DECODER_WORKSPACE_BYTES;

// The LZW decoder in a shared-size workspace that starts out full of `fill`.
struct LzwUnderTest {
  std::shared_ptr<Bytes> workspace;
  std::shared_ptr<DecoderContext> context = std::make_shared<HostDecoderContext>();
  harness::Decoder decoder;
  LzwUnderTest(unsigned max_width, bool run_length, uint8_t fill = 0xA5)
      : LzwUnderTest(max_width, run_length, std::make_shared<Bytes>(BLOCK_BYTES, fill)) {}
  // Shares a workspace with other members.
  LzwUnderTest(unsigned max_width, bool run_length, std::shared_ptr<Bytes> shared) : workspace(std::move(shared)) {
    auto ws = workspace;
    auto fast = context;
    decoder.reset = [ws, fast, max_width, run_length] {
      LzwDecoder::reset(ws->data(), static_cast<uint16_t>(max_width), run_length ? 1 : 0, fast.get());
    };
    decoder.expand = [ws, fast](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room,
                                uint16_t final) {
      return LzwDecoder::expand(in, avail, out, room, ws->data(), final, fast.get());
    };
  }
};

// Packs codes as the reader takes them: least significant bit first, eight
// to a group of `width` bytes, the rest of a group skipped after a clear code
// and when the reader's table makes the width grow.
inline Bytes pack_codes(const std::vector<unsigned>& codes, unsigned max_width) {
  Bytes out;
  uint64_t acc = 0;
  unsigned bits = 0, in_group = 0;
  unsigned width = 9, width_limit = 511, next_free = 256;
  const unsigned table_limit = 1u << max_width;
  auto put = [&](unsigned code) {
    acc |= static_cast<uint64_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
    in_group = (in_group + 1) % 8;
  };
  auto skip_rest = [&] {
    while (in_group != 0) put(0);
  };
  for (unsigned code : codes) {
    put(code);
    if (code == CLEAR) {
      skip_rest();
      width = 9;
      width_limit = 511;
      next_free = 256;
    } else if (next_free < table_limit) {
      ++next_free;
      if (next_free > width_limit) {
        skip_rest();
        ++width;
        width_limit = width == max_width ? table_limit : (1u << width) - 1;
      }
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Reference reader of a code list, by the rules and nothing else.
// Returns false where the list is damaged (output up to there in `out`).
inline bool reference_decode(const std::vector<unsigned>& codes, unsigned max_width, Bytes& out) {
  std::vector<Bytes> table(8192);
  for (unsigned i = 0; i < 256; ++i) table[i] = Bytes{static_cast<uint8_t>(i)};
  const unsigned table_limit = 1u << max_width;
  unsigned next_free = 256, previous = CLEAR;
  uint8_t first = 0;
  for (unsigned code : codes) {
    if (code == CLEAR) {
      next_free = 256;
      continue;
    }
    Bytes s;
    if (code >= next_free) {
      if (previous >= next_free) return false;
      s = table[previous];
      s.push_back(first);
    } else {
      s = table[code];
    }
    if (s.empty()) return false;
    first = s[0];
    if (next_free < table_limit) {
      Bytes e;  // stays empty (undefined) when its prefix is not made yet
      if (previous < next_free && !table[previous].empty()) {
        e = table[previous];
        e.push_back(first);
      }
      table[next_free++] = e;
    }
    previous = code;
    out.insert(out.end(), s.begin(), s.end());
  }
  return true;
}

// Reference reader of a whole stream, step by step as the format reads it:
// code groups, widths, clear codes, a stack per string, the run-length rules.
// A damaged string (a code above next_free after another, a link to a code
// not made yet, a string longer than the 8,192-byte stack) ends the stream.
inline Bytes reference_expand(const Bytes& stream, unsigned max_width, bool run_length) {
  if (max_width > 13) max_width = 13;
  std::vector<unsigned> prefix(8192, 0);
  std::vector<uint8_t> suffix(8192, 0);
  for (unsigned i = 0; i < 256; ++i) suffix[i] = static_cast<uint8_t>(i);
  const unsigned table_limit = 1u << max_width;
  unsigned next_free = 256, width = 9, width_limit = 511, previous = CLEAR, code = CLEAR;
  uint8_t first = 0, last = 0;
  unsigned repeat = 0;
  bool escape = false;
  size_t group_start = 0, group_length = 0;
  int bit_offset = 0, group_end = 0;
  Bytes out;
  auto read = [&]() -> bool {
    while (bit_offset >= group_end) {
      group_start += group_length;
      size_t remaining = stream.size() - group_start;
      if (remaining < 2) return false;
      group_length = remaining >= width ? width : remaining;
      bit_offset = 0;
      group_end = static_cast<int>(group_length * 8) - static_cast<int>(width) + 1;
    }
    unsigned value = 0;
    for (unsigned k = 0; k < width; ++k) {
      size_t bit = static_cast<size_t>(bit_offset) + k;
      value |= ((stream[group_start + bit / 8] >> (bit % 8)) & 1u) << k;
    }
    code = value;
    bit_offset += static_cast<int>(width);
    return true;
  };
  for (;;) {
    if (code == CLEAR) {
      next_free = 256;
      width = 9;
      width_limit = 511;
      group_end = 0;
      if (!read()) return out;
      continue;
    }
    Bytes stack;
    unsigned c = code;
    if (c >= next_free) {
      if (previous >= next_free) return out;
      stack.push_back(first);
      c = previous;
    }
    while (c >= 256) {
      if (c >= next_free || stack.size() >= 8191) return out;
      stack.push_back(suffix[c]);
      c = prefix[c];
    }
    stack.push_back(static_cast<uint8_t>(c));
    first = static_cast<uint8_t>(c);
    if (next_free < table_limit) {
      prefix[next_free] = previous;
      suffix[next_free] = first;
      if (++next_free > width_limit) {
        group_end = 0;
        ++width;
        width_limit = width == max_width ? table_limit : (1u << width) - 1;
      }
    }
    previous = code;
    for (size_t i = stack.size(); i-- > 0;) {
      uint8_t b = stack[i];
      if (!run_length) {
        out.push_back(b);
      } else if (escape) {
        escape = false;
        if (b == 0) {
          out.push_back(0x90);
        } else {
          for (repeat = b - 1u; repeat > 0; --repeat) out.push_back(last);
        }
      } else if (b == 0x90) {
        escape = true;
      } else {
        last = b;
        out.push_back(b);
      }
    }
    if (!read()) return out;
  }
}

}  // namespace lzw_test
