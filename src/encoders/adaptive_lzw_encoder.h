// Method 10 encoder: run-length stage, then adaptive LZW whose dictionary,
// ages, replacements, layouts and widths track the decoder's step for step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "encoders/bit_writer.h"
#include "format/adaptive_lzw_codes.h"

struct AdaptiveLzwStats {
  uint64_t tokens = 0;          // without the end token
  uint64_t phrase_tokens = 0;
  uint64_t replacements = 0;    // entries stored in place of old ones
  uint64_t switches_to_phrase_rich = 0;
  uint64_t switches_to_literal_rich = 0;
  size_t run_length_bytes = 0;  // size after the run-length stage
};

std::vector<uint8_t> encode_adaptive_lzw(const uint8_t* data, size_t size);
// Gives up, returning nothing, once the stream is sure to be longer than
// limit bytes.
std::vector<uint8_t> encode_adaptive_lzw(const uint8_t* data, size_t size, AdaptiveLzwStats* stats,
                                         size_t limit = std::numeric_limits<size_t>::max());

// Packs tokens in the layout and width the decoder reads each one with. Both
// depend only on the kinds and number of tokens, so any token sequence can be
// written, damaged ones too. Tokens: ~b for the byte b, above 0 a phrase code.
class AdaptiveLzwTokenWriter {
 public:
  AdaptiveLzwTokenWriter();
  void put(int16_t token);
  // Ends the stream with the end token and pads the last byte with zeros.
  std::vector<uint8_t> finish();
  // The bytes so far, the last one padded with zeros, without an end token.
  std::vector<uint8_t> unterminated() const;
  // Whole bytes written so far.
  size_t bytes() const { return out_.bytes(); }
  // Room for this many bytes in all, taken at once rather than as they come.
  void reserve(size_t bytes) { out_.reserve(bytes); }

  uint16_t last_code() const { return codes_.last; }
  uint8_t code_width() const { return codes_.width; }
  bool phrase_rich() const { return codes_.mode == adaptive_lzw_codes::PhraseRich; }
  // True when the update after the token just put chose its slot by a
  // replacement search rather than a new code.
  bool replaced() const { return replaced_; }
  const AdaptiveLzwStats& stats() const { return stats_; }

 private:
  LsbBitWriter out_;
  adaptive_lzw_codes::CodeSpace codes_ = adaptive_lzw_codes::FIRST_CODE_SPACE;
  adaptive_lzw_codes::TokenHistory history_ = {0, 0};
  uint8_t kinds_[adaptive_lzw_codes::HISTORY_LENGTH] = {};
  bool started_ = false;
  bool replaced_ = false;
  AdaptiveLzwStats stats_;
};
