// Host fast path of the LZW decoder, method 9 (no run-length stage).
//
// A code's string is the previous string and the next string's first byte,
// so it has been written already: where the core walks a code's prefix chain
// byte by byte, this copies the string from where it was written. It keeps,
// outside the workspace, each code's string length and position in the
// member's output and the member's last HISTORY_BYTES of output.
//
// Entry conditions of fast_decode (anything else returns at once):
//   - the core is at DECODE_CODE with string_stack empty and no run-length
//     stage (checked by the core);
//   - this thread owns the history and the history follows this member;
//   - the current group, if codes remain in it, lies whole in this call's
//     input with 16 bytes readable from its start (codes are read 4 bytes at
//     a time).
// It runs while each string fits the room left and each new group has 16
// bytes of input from its start. A clear code, a damaged code and a string
// whose chain it has not checked and that does not fit go back to the core,
// which decodes them by the rules.
//
// Validity of the cache: an entry's length is known (non-zero) only when this
// path made or walked that entry in the current table; entries the core made
// meanwhile are forgotten on entry (they lie from known_below up to
// next_free, or a clear code came). A known length implies a sound prefix
// chain of exactly that length, so the chain may be walked without checks.
#include "decoders/lzw_fast.h"

#if SFX_FAST_PATHS

#include <cstring>

#include "decoders/host_claim.h"

namespace lzw {
namespace {

constexpr uint32_t HISTORY_BYTES = 1u << 17;  // strings are at most 8 KB; 128 KB keeps most repeats
constexpr uint64_t HISTORY_MASK = HISTORY_BYTES - 1;
constexpr uint16_t READ_AHEAD = 16;  // input bytes from a group's start that code reads may touch
static_assert(LARGEST_GROUP_BYTES + 3 <= READ_AHEAD, "a 4-byte read at a group's last code stays inside");
static_assert(STACK_BYTES < HISTORY_BYTES, "a string fits the history");

struct History {
  const Workspace* member;  // the workspace of the member it follows; null for none
  uint32_t table_restarts;  // the table its lengths belong to
  uint16_t known_below;     // entries from here up to next_free were made by the core
  uint64_t total;           // bytes the member wrote before this call
  uint16_t length[TABLE_CODES];  // of each code's string; 0 when not known
  uint64_t at[TABLE_CODES];      // where in the member's output it was written
  uint8_t bytes[HISTORY_BYTES + 16];  // the output at position p is at p & HISTORY_MASK; 16 spare for block reads
};

// Plain static storage, untouched until a method-9 member is reset.
History history;
char* history_user;  // the thread that owns it (host_claim)

History* mine() { return host_claim::claim(history_user, &history, sizeof history) ? &history : nullptr; }

void forget_entries(History& h, uint16_t from, uint16_t to) {
  if (from < to) std::memset(h.length + from, 0, (to - from) * sizeof h.length[0]);
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

bool fast_path_owned() { return mine() != nullptr; }

void fast_begin_member(Workspace& w) {
  History* h = mine();
  if (h == nullptr) return;
  h->member = w.run_length_on ? nullptr : &w;
  h->table_restarts = w.table_restarts;
  h->known_below = CLEAR_CODE;
  h->total = 0;
  for (uint16_t i = 0; i < 256; ++i) h->length[i] = 1;
  forget_entries(*h, CLEAR_CODE, TABLE_CODES);
}

void fast_end_call(const Workspace& w, const Call& call) {
  History* h = mine();
  if (h == nullptr || h->member != &w) return;
  for (uint32_t kept = 0; kept < call.written;) {
    const uint32_t at = static_cast<uint32_t>((h->total + kept) & HISTORY_MASK);
    uint32_t n = call.written - kept;
    if (n > HISTORY_BYTES - at) n = HISTORY_BYTES - at;
    std::memcpy(h->bytes + at, call.output + kept, n);
    kept += n;
  }
  h->total += call.written;
}

ResumePoint fast_decode(Workspace& w, Call& call) {
  History* const hp = mine();
  if (hp == nullptr || hp->member != &w) return DECODE_CODE;
  History& h = *hp;
  const uint8_t* const in = call.input;
  const uint16_t available = call.available;
  uint16_t group_start = call.group_start;
  uint16_t group_length = w.group_length;
  uint16_t bit_offset = w.bit_offset;
  int16_t group_end = w.group_end;
  if (static_cast<int16_t>(bit_offset) < group_end &&
      (w.group_count != group_length || available - group_start < READ_AHEAD))
    return DECODE_CODE;

  uint16_t next_free = w.next_free;
  if (h.table_restarts != w.table_restarts) {
    h.table_restarts = w.table_restarts;
    forget_entries(h, CLEAR_CODE, TABLE_CODES);
  } else {
    forget_entries(h, h.known_below, next_free);
  }

  uint8_t* const out = call.output;
  const uint16_t room = call.room;
  const uint64_t base = h.total;  // the member position of out[0]
  uint16_t op = call.written;
  uint16_t code = w.code;
  uint16_t previous_code = w.previous_code;
  uint16_t code_width = w.code_width;
  uint16_t width_limit = w.width_limit;
  uint8_t first_byte = w.first_byte;
  const uint16_t table_limit = w.table_limit;
  const uint16_t max_width = w.max_width;
  uint16_t* const prefix = w.prefix_code;
  uint8_t* const suffix = w.suffix_byte;
  // The previous string ends at op; its length when its chain is known.
  uint32_t prev_length = previous_code < next_free ? h.length[previous_code] : 0;
  uint64_t prev_at = base + op - prev_length;

  // Where the n bytes at member position `from` are readable, or null: in
  // this call's output, or whole and unwrapped in the history.
  auto source = [&](uint64_t from, uint32_t n) -> const uint8_t* {
    if (from >= base) return out + (from - base);
    if (from + n > base || base - from > HISTORY_BYTES || (from & HISTORY_MASK) + n > HISTORY_BYTES) return nullptr;
    return h.bytes + (from & HISTORY_MASK);
  };

  ResumePoint resume = DECODE_CODE;
  for (;;) {
    if (code == CLEAR_CODE) break;
    const uint32_t left = static_cast<uint32_t>(room - op);
    uint8_t* const dst = out + op;
    uint32_t length;
    if (code < next_free) {
      length = h.length[code];
      if (length == 1) {
        dst[0] = static_cast<uint8_t>(code);
      } else if (length != 0) {
        if (length > left) break;
        const uint64_t from = h.at[code];
        const uint8_t* src = source(from, length);
        // Sixteen bytes are readable in the history (its spare bytes) and
        // in the room up to its end.
        if (src != nullptr && length <= 16 && left >= 16 && (from < base || from - base + 16 <= room)) {
          // One block; the bytes past the string are rewritten later or not reported.
          uint8_t block[16];
          std::memcpy(block, src, 16);
          std::memcpy(dst, block, 16);
        } else if (src != nullptr) {
          std::memcpy(dst, src, length);
        } else {
          uint8_t* p = dst + length;  // the chain is sound and `length` long
          uint16_t c = code;
          for (; c >= 256; c = prefix[c]) *--p = suffix[c];
          *--p = static_cast<uint8_t>(c);
        }
        h.at[code] = base + op;  // the latest place stays in the history longest
      } else {
        // Not known: walk it once, bounded, then it is.
        uint8_t* const stack = w.string_stack;
        uint16_t c = code;
        uint16_t depth = 0;
        while (c >= 256) {
          if (c >= next_free || depth >= STACK_BYTES - 1) break;
          stack[depth++] = suffix[c];
          c = prefix[c];
        }
        if (c >= 256 || depth + 1u > left) break;  // damaged, or the core's to split
        stack[depth++] = static_cast<uint8_t>(c);
        for (uint16_t i = 0; i < depth; ++i) dst[i] = stack[depth - 1 - i];
        length = depth;
        h.length[code] = depth;
        h.at[code] = base + op;
      }
      first_byte = dst[0];
    } else {
      // The previous string and its own first byte.
      if (previous_code >= next_free || prev_length == 0) break;
      length = prev_length + 1;
      if (length > left) break;
      const uint8_t* src = source(prev_at, prev_length);
      if (src == nullptr) break;
      std::memcpy(dst, src, prev_length);
      dst[prev_length] = first_byte;
    }

    if (next_free < table_limit) {
      prefix[next_free] = previous_code;
      suffix[next_free] = first_byte;
      h.length[next_free] = static_cast<uint16_t>(prev_length != 0 ? prev_length + 1 : 0);
      h.at[next_free] = prev_at;
      ++next_free;
      grow_width(next_free, code_width, width_limit, group_end, max_width, table_limit);
    }
    previous_code = code;
    prev_length = code < next_free ? length : 0;
    prev_at = base + op;
    op = static_cast<uint16_t>(op + length);

    // The next code.
    if (static_cast<int16_t>(bit_offset) >= group_end) {
      const uint16_t start = static_cast<uint16_t>(group_start + group_length);
      if (available - start < READ_AHEAD) {
        resume = READ_CODE;
        break;
      }
      group_start = start;
      group_length = code_width;
      bit_offset = 0;
      group_end = static_cast<int16_t>(code_width * 8 - code_width + 1);
    }
    code = static_cast<uint16_t>((load32(in + group_start + (bit_offset >> 3)) >> (bit_offset & 7)) &
                                 ((1u << code_width) - 1));
    bit_offset = static_cast<uint16_t>(bit_offset + code_width);
    if (op == room) break;
  }

  if (static_cast<int16_t>(bit_offset) < group_end) {
    std::memcpy(w.group_bytes, in + group_start, group_length);
    w.group_count = group_length;
  }
  h.known_below = next_free;
  w.code = code;
  w.previous_code = previous_code;
  w.next_free = next_free;
  w.code_width = code_width;
  w.width_limit = width_limit;
  w.bit_offset = bit_offset;
  w.group_length = group_length;
  w.group_end = group_end;
  w.first_byte = first_byte;
  call.group_start = group_start;
  call.written = op;
  return resume;
}

}  // namespace lzw

#endif
