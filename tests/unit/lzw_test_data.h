// Test data for the LZW tests, apart from the decoder's name so that a test
// that builds the decoder under another name can use it too.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lzw_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Words with punctuation and line ends, like prose or source text.
inline Bytes make_text(size_t size, uint32_t seed) {
  static const char* const WORDS[] = {"the", "archive", "member", "of", "and", "expand", "code",
                                      "width", "table", "int", "return", "buffer", "(", ")",
                                      "{", "}", ";", "static", "const", "uint16_t", "group",
                                      "string", "stack", "a", "to", "is", "0x90", "for"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = WORDS[rng() % (sizeof(WORDS) / sizeof(WORDS[0]))];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    unsigned r = rng() % 16;
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
  }
  out.resize(size);
  return out;
}

inline Bytes make_random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Binary records: small integers, zero padding, repeated tags, runs of 0x90.
inline Bytes make_binary(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    unsigned kind = rng() % 6;
    if (kind == 0) {
      out.insert(out.end(), 4 + rng() % 40, 0);
    } else if (kind == 1) {
      out.insert(out.end(), 1 + rng() % 300, 0x90);
    } else if (kind == 2) {
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(rng() % 7));
    } else {
      uint32_t v = rng() % 5000;
      out.push_back(0x8B);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

// Long runs and a short repeating pattern: strings grow long.
inline Bytes make_repetitive(size_t size) {
  Bytes out;
  while (out.size() < size) {
    out.insert(out.end(), 5000, 'z');
    for (int i = 0; i < 3000; ++i) out.push_back(static_cast<uint8_t>("abcab"[i % 5]));
    out.insert(out.end(), 700, 0x90);
  }
  out.resize(size);
  return out;
}

}  // namespace lzw_test
