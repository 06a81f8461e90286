// Method 10 streams: tokens, their two code layouts, and the width of every
// code. The layout and the width follow only the kinds and the number of the
// tokens before, so that both ends move them on alike, token for token.
//
// A token is a literal byte b (held as ~b, -256..-1), the end (0), or a
// phrase code (1..MAX_PHRASE_CODE). In the LiteralRich layout a flag bit
// comes first: 0 for an 8-bit literal, 1 for a phrase code of `width` bits
// (0 the end). In the PhraseRich layout every code is `width` bits, and the
// value less LITERAL_BIAS is the token. Codes are packed least significant
// bit first.
#pragma once

#include <cstdint>

namespace adaptive_lzw_codes {

constexpr uint16_t MAX_PHRASE_CODE = 7935;  // the dictionary is full once last_code reaches it
constexpr uint16_t TABLE_ENTRIES = MAX_PHRASE_CODE + 1;  // by phrase code; index 0 unused
constexpr uint16_t HISTORY_LENGTH = 500;    // tokens whose kind the layout follows
constexpr int16_t PHRASE_THRESHOLD = 375;   // phrases among them for PhraseRich
constexpr uint16_t LITERAL_BIAS = 256;      // a PhraseRich value less this is the token
constexpr uint8_t MAX_CODE_WIDTH = 13;
constexpr uint8_t AGE_NEW = 2;   // of an entry just stored
constexpr uint8_t AGE_USED = 4;  // of every entry a decoded phrase walks through

enum CodeMode : uint8_t { PhraseRich = 0, LiteralRich = 1 };

// last_code at which the code grows a bit: in PhraseRich the literals and
// the end take the first 257 values.
constexpr uint16_t width_limit(uint8_t width, uint8_t mode) {
  return static_cast<uint16_t>((1u << width) - (mode == PhraseRich ? LITERAL_BIAS : 0u));
}

// How the next code is read, and the highest phrase code assigned. The
// decoder keeps it at the start of its state, so its fields keep their
// places there.
struct CodeSpace {
  uint8_t width;                              // 1..MAX_CODE_WIDTH
  uint16_t limit __attribute__((packed));     // width_limit(width, mode)
  uint8_t mode;                               // CodeMode
  uint16_t last;                              // 0..MAX_PHRASE_CODE
};
static_assert(sizeof(CodeSpace) == 6, "four fields without gaps");

// A member starts with 1-bit phrase codes, flagged, and no phrase.
constexpr CodeSpace FIRST_CODE_SPACE = {1, width_limit(1, LiteralRich), LiteralRich, 0};

// The kinds of the last HISTORY_LENGTH tokens, as a ring: `kind` is the
// caller's array of HISTORY_LENGTH bytes, 1 for a phrase token (0 before
// any token was recorded there).
struct TokenHistory {
  int16_t phrase_count;  // ones in the ring
  uint16_t next;         // the slot the next token overwrites
};

// The operations are static, so that the 16-bit build, made for size,
// inlines each into its one caller instead of keeping a shared copy.

// The token's kind takes `oldest`, the ring slot of the token
// HISTORY_LENGTH before it; returns the layout the ring then asks for. The
// count may be wider than the state's, as a fast loop keeps it.
template <class Count>
static inline CodeMode record(Count& phrase_count, uint8_t& oldest, bool is_phrase) {
  phrase_count = static_cast<Count>(phrase_count - oldest + is_phrase);
  oldest = is_phrase;
  return phrase_count >= PHRASE_THRESHOLD ? PhraseRich : LiteralRich;
}

// The update after every token but a member's first, which teaches the
// dictionary a phrase: the history and the layout move on, and the phrase
// takes the next code while any is left, the code growing a bit when
// last_code reaches the limit. Returns false when every code was taken:
// the phrase then replaces an old one.
static inline bool advance(CodeSpace& c, TokenHistory& h, uint8_t* kind, bool is_phrase) {
  const CodeMode mode = record(h.phrase_count, kind[h.next], is_phrase);
  if (++h.next == HISTORY_LENGTH) h.next = 0;
  if (mode != c.mode) {
    c.mode = mode;
    c.limit = width_limit(c.width, mode);
  }
  if (c.last == MAX_PHRASE_CODE) return false;
  if (++c.last >= c.limit) {
    ++c.width;
    c.limit = width_limit(c.width, c.mode);
  }
  return true;
}

// Bit budgets.
static_assert(MAX_PHRASE_CODE < (1u << MAX_CODE_WIDTH), "every phrase code fits the widest code");
static_assert(MAX_PHRASE_CODE + LITERAL_BIAS < (1u << MAX_CODE_WIDTH), "and so does every PhraseRich value");
static_assert((1u << MAX_CODE_WIDTH) <= 0xFFFFu, "width_limit fits 16 bits");
static_assert(PHRASE_THRESHOLD - 1 >= LITERAL_BIAS,
              "PhraseRich comes only once codes are 9 bits wide: the limit never goes below 0");
static_assert(PHRASE_THRESHOLD <= HISTORY_LENGTH, "the history can reach the threshold");

}  // namespace adaptive_lzw_codes
