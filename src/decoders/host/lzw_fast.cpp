// Host fast path of the LZW decoder, method 9 (no run-length stage).
//
// A code's string is the previous string and the next string's first byte,
// so it has been written already: where the core walks a code's prefix chain
// byte by byte onto a stack and pops it, this writes the string in one go.
// It keeps, in the caller's DecoderContext, per code the string's length,
// its first 16 bytes and where in the member's output it was written last,
// and the member's last HISTORY_BYTES of output. Strings of up to 16 bytes (nearly
// all of them) are one 16-byte move from their head; longer ones are copied
// from the history. Strings are written into the history and from there
// into the room at the end of a run, so a copy has one source.
//
// Entry conditions (HostFastPath::enters): the core is at DECODE_CODE, the
// caller's context holds the history of this workspace's member (claimed by
// reset, which starts it, for method 9 only), and the current group, if
// codes remain in it, lies whole in this call's input with 16 bytes
// readable from its start (codes are read 4 bytes at a time). It runs
// while each string fits the room left and each new group has 16 bytes of
// input from its start. A clear code, a damaged code and a string whose
// chain it has not checked and that does not fit go back to the core, which
// decodes them by the rules.
//
// Validity of the cache: an entry's length is known (non-zero) only when this
// path made or walked that entry in the current table; entries the core made
// meanwhile are forgotten on entry (they lie from known_below up to
// next_free, or a clear code came). A known length implies a sound prefix
// chain of exactly that length, so the chain may be walked without checks.
#include "decoders/host/lzw_fast.h"

#include <cstring>

namespace lzw {
namespace {

constexpr uint32_t HISTORY_BYTES = 1u << 17;  // strings are at most 8 KB; 128 KB keeps most repeats
constexpr uint32_t HISTORY_MASK = HISTORY_BYTES - 1;
constexpr uint32_t SPARE = 32;  // behind the history: 16-byte moves may run past a string's end
// A source this far back is still there after a string and a 16-byte
// overrun have been written at the current position.
constexpr uint64_t WINDOW = HISTORY_BYTES - STACK_BYTES - SPARE;
static_assert(LARGEST_GROUP_BYTES + 3 <= HostFastPath::READ_AHEAD, "a 4-byte read at a group's last code stays inside");
static_assert(STACK_BYTES + SPARE < HISTORY_BYTES, "a string fits the history");

struct History {
  uint32_t table_restarts;  // the table its lengths belong to
  uint16_t known_below;     // entries from here up to next_free were made by the core
  uint64_t total;           // bytes the member wrote before this call
  uint64_t filled;          // bytes of the member in `bytes`: all before this position
  uint16_t length[TABLE_CODES];  // of each code's string, at most STACK_BYTES; 0 when not known
  uint64_t at[TABLE_CODES];      // where in the member's output it was written last (above 16 bytes)
  uint8_t head[TABLE_CODES][16]; // its first 16 bytes (up to 16 bytes)
  uint8_t bytes[HISTORY_BYTES + SPARE];  // the output at position p is at p & HISTORY_MASK
};

void forget_entries(History& h, uint16_t from, uint16_t to) {
  if (from < to) std::memset(h.length + from, 0, (to - from) * sizeof h.length[0]);
}

// Output bytes the core wrote, from member position `from` on, join the history.
void keep(History& h, const uint8_t* out, uint64_t from, uint32_t n) {
  for (uint32_t kept = 0; kept < n;) {
    const uint32_t at = static_cast<uint32_t>((from + kept) & HISTORY_MASK);
    uint32_t k = n - kept;
    if (k > HISTORY_BYTES - at) k = HISTORY_BYTES - at;
    std::memcpy(h.bytes + at, out + kept, k);
    kept += k;
  }
}

// Sixteen bytes in a vector register (GCC's generic vectors: any target).
typedef uint8_t Head __attribute__((vector_size(16)));
constexpr Head LANE = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline Head load_head(const uint8_t* p) {
  Head v;
  std::memcpy(&v, p, 16);
  return v;
}
inline void store_head(uint8_t* p, Head v) { std::memcpy(p, &v, 16); }
// `v` with byte `at` (16 or more: none) set to `b`, without going through
// memory: a head stored whole is read back whole without waiting on a
// separate byte store.
inline Head with_byte(Head v, uint32_t at, uint8_t b) {
  const Head mask = LANE == static_cast<uint8_t>(at < 16 ? at : 16);
  return (v & ~mask) | (b & mask);
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// n bytes from src to dst in 16-byte moves, front first: right for src
// before dst whenever they are 16 bytes apart or more, or the string fits
// one move. Up to 15 bytes past dst + n are overwritten.
inline void move16(uint8_t* dst, const uint8_t* src, uint32_t n) {
  uint32_t i = 0;
  do {
    uint8_t block[16];
    std::memcpy(block, src + i, 16);
    std::memcpy(dst + i, block, 16);
    i += 16;
  } while (i < n);
}

}  // namespace

void HostFastPath::prepare(uint8_t* workspace, DecoderContext* context) {
  if (context == nullptr) return;
  Workspace& w = workspace_of(workspace);
  if (w.run_length_on) {  // no fast path for method 8: whatever the cache holds is not this member's
    context->content = CacheContent::Nothing;
    return;
  }
  History* history = context->claim_fitting<History>(CacheContent::LzwHistory, workspace);
  if (history == nullptr) return;  // a cache too small: the core alone, as enters sees
  History& h = *history;
  h.table_restarts = w.table_restarts;
  h.known_below = CLEAR_CODE;
  h.total = 0;
  h.filled = 0;
  for (uint16_t i = 0; i < 256; ++i) {
    h.length[i] = 1;
    h.head[i][0] = static_cast<uint8_t>(i);
  }
  forget_entries(h, CLEAR_CODE, TABLE_CODES);
}

void HostFastPath::end_call(const Position& call) {
  if (call.context == nullptr || !call.context->holds(CacheContent::LzwHistory, reinterpret_cast<uint8_t*>(&call.w)))
    return;
  History& h = call.context->as<History>();
  const uint64_t end = h.total + call.written;
  keep(h, call.output + (h.filled - h.total), h.filled, static_cast<uint32_t>(end - h.filled));
  h.total = h.filled = end;
}

void HostFastPath::run(Position& call) {
  Workspace& w = call.w;
  History& h = call.context->as<History>();
  const uint8_t* const in = call.input;
  const uint16_t available = call.available;
  uint16_t group_start = call.group_start;
  uint16_t group_length = call.group_length;
  uint16_t bit_offset = call.bit_offset;
  int16_t group_end = call.group_end;
  // The entry condition once more: what it tells the compiler of the group
  // takes a few instructions off every code.
  call.point = DECODE_CODE;
  if (static_cast<int16_t>(bit_offset) < group_end &&
      (w.group_count != group_length || available - group_start < READ_AHEAD))
    return;

  uint16_t next_free = w.next_free;
  if (h.table_restarts != w.table_restarts) {
    h.table_restarts = w.table_restarts;
    forget_entries(h, CLEAR_CODE, TABLE_CODES);
  } else {
    forget_entries(h, h.known_below, next_free);
  }

  uint8_t* const out = call.output;
  const uint64_t base = h.total;  // the member position of out[0]
  // What the core wrote in this call so far joins the history.
  keep(h, out + (h.filled - base), h.filled, static_cast<uint32_t>(base + call.written - h.filled));
  const uint64_t start = base + call.written;
  const uint64_t limit = base + call.room;
  uint64_t pos = start;  // member position of the next byte
  uint8_t* const ring = h.bytes;
  uint16_t code = w.code;
  uint16_t previous_code = w.previous_code;
  uint16_t code_width = w.code_width;
  uint16_t width_limit = w.width_limit;
  uint8_t first_byte = w.first_byte;
  const uint16_t table_limit = w.table_limit;
  const uint16_t max_width = w.max_width;
  uint16_t* const prefix = w.prefix_code;
  uint8_t* const suffix = w.suffix_byte;
  // The previous string ends at pos; its length when its chain is known.
  uint32_t prev_length = previous_code < next_free ? h.length[previous_code] : 0;
  uint64_t prev_at = pos - prev_length;
  // The first 16 bytes of the previous string and of the current one, kept
  // in registers: reading them back from the history just after writing it
  // would stall on the writes.
  if (static_cast<uint32_t>(prev_at & HISTORY_MASK) + prev_length > HISTORY_BYTES) prev_length = 0;
  Head prev_head = load_head(ring + (prev_at & HISTORY_MASK)), head;

  ResumePoint resume = DECODE_CODE;
  for (;;) {
    if (code == CLEAR_CODE) break;
    const uint64_t left = limit - pos;
    const uint32_t p = static_cast<uint32_t>(pos & HISTORY_MASK);
    uint8_t* const dst = ring + p;
    uint32_t length;
    if (code < next_free) {
      length = h.length[code];
      if ((length - 1u < 16u) & (p + length <= HISTORY_BYTES) & (length <= left)) {
        // Known and at most 16 bytes (nearly every string): its first 16
        // bytes are kept with it, so one move writes it.
        head = load_head(h.head[code]);
        store_head(dst, head);
        first_byte = head[0];
      } else if (length == 0) {
        // Not known: walked once, bounded, then it is.
        uint8_t* const stack = w.string_stack;
        uint16_t c = code;
        uint16_t depth = 0;
        while (c >= 256) {
          if (c >= next_free || depth >= STACK_BYTES - 1) break;
          stack[depth++] = suffix[c];
          c = prefix[c];
        }
        if (c >= 256 || depth + 1u > left || p + depth + 1u > HISTORY_BYTES) break;  // damage, or the core's
        stack[depth++] = static_cast<uint8_t>(c);
        for (uint16_t i = 0; i < depth; ++i) dst[i] = stack[depth - 1 - i];
        length = depth;
        h.length[code] = depth;
        head = load_head(dst);
        store_head(h.head[code], head);
        h.at[code] = pos;
        first_byte = static_cast<uint8_t>(c);
      } else {
        if (length > left || p + length > HISTORY_BYTES) break;
        // Above 16 bytes: copied from where it was written last, or walked
        // when that is gone.
        const uint64_t from = h.at[code];
        const uint32_t s = static_cast<uint32_t>(from & HISTORY_MASK);
        if (pos - from - length <= WINDOW - length && s + length <= HISTORY_BYTES) {
          move16(dst, ring + s, length);  // 16 bytes apart or more
        } else {
          uint8_t* q = dst + length;  // the chain is sound and `length` long
          uint16_t c = code;
          for (; c >= 256; c = prefix[c]) *--q = suffix[c];
          *--q = static_cast<uint8_t>(c);
        }
        head = load_head(h.head[code]);
        first_byte = head[0];
        h.at[code] = pos;  // the latest place stays in the history longest
      }
    } else {
      // The previous string, right in front, and its own first byte.
      if (previous_code >= next_free || prev_length == 0) break;
      length = prev_length + 1;
      const uint32_t s = static_cast<uint32_t>(prev_at & HISTORY_MASK);
      if (length > left || s + prev_length > HISTORY_BYTES || p + length > HISTORY_BYTES) break;
      move16(dst, ring + s, prev_length);  // one move, or 16 bytes apart or more
      dst[prev_length] = first_byte;
      head = with_byte(prev_head, prev_length, first_byte);
    }

    if (next_free < table_limit) {
      prefix[next_free] = previous_code;
      suffix[next_free] = first_byte;
      // The previous string and this string's first byte.
      const uint32_t n = prev_length != 0 ? prev_length + 1 : 0;
      store_head(h.head[next_free], with_byte(prev_head, prev_length, first_byte));
      h.length[next_free] = static_cast<uint16_t>(n);
      h.at[next_free] = prev_at;
      ++next_free;
      grow_width(next_free, code_width, width_limit, group_end, max_width);
    }
    previous_code = code;
    prev_length = code < next_free ? length : 0;
    prev_head = head;
    prev_at = pos;
    pos += length;

    // The next code.
    if (static_cast<int16_t>(bit_offset) >= group_end) {
      const uint16_t next = static_cast<uint16_t>(group_start + group_length);
      if (available - next < READ_AHEAD) {
        resume = READ_CODE;
        break;
      }
      group_start = next;
      group_length = code_width;
      bit_offset = 0;
      group_end = static_cast<int16_t>(code_width * 8 - code_width + 1);
    }
    code = static_cast<uint16_t>((load32(in + group_start + (bit_offset >> 3)) >> (bit_offset & 7)) &
                                 ((1u << code_width) - 1));
    bit_offset = static_cast<uint16_t>(bit_offset + code_width);
    if (pos == limit) break;
  }

  // This run's strings, from the history into the room.
  const uint32_t written = static_cast<uint32_t>(pos - start);
  const uint32_t from = static_cast<uint32_t>(start & HISTORY_MASK);
  const uint32_t first_part = written < HISTORY_BYTES - from ? written : HISTORY_BYTES - from;
  std::memcpy(out + call.written, ring + from, first_part);
  std::memcpy(out + call.written + first_part, ring, written - first_part);
  h.filled = pos;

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
  w.first_byte = first_byte;
  call.group_start = group_start;
  call.group_length = group_length;
  call.bit_offset = bit_offset;
  call.group_end = group_end;
  call.written = static_cast<uint16_t>(pos - base);
  call.point = resume;
}

}  // namespace lzw
