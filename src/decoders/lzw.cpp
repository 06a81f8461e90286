#include "decoders/lzw.h"

#include <cstring>

#include "decoders/host_claim.h"
#include "decoders/run_length_stage.h"

// Workspace layout, from byte 0 (16-bit fields little-endian, unaligned):
//   LzwState (37 bytes), resume_point, prefix_code[8192] (16-bit),
//   suffix_byte[8192], string_stack[8192], carry_bytes[13], carry_count,
//   max_width: 32,824 bytes in all.
// Behind the layout, in the rest of the shared block, a length cache: one
// byte per code from 256 to 7641, the length of its string when that is known
// to be 1..255 and its prefix chain sound, else 0. Every entry is written when
// its code is made, so nothing another member left there is ever read. The
// last four bytes of the block name the member for the host's history.
// The prefix_code places of the byte codes, which the table never uses, link
// each byte code to itself (set by reset). Between strings the string_stack
// is free; the host build may park a string walked ahead at its top.
namespace {

constexpr uint16_t CLEAR_CODE = 256;
constexpr uint16_t FIRST_WIDTH = 9;
constexpr uint16_t FIRST_WIDTH_LIMIT = 511;
constexpr uint16_t LARGEST_WIDTH = 13;
constexpr uint16_t TABLE_CODES = 8192;
constexpr uint16_t STACK_BYTES = 8192;
constexpr uint16_t CARRY_CAPACITY = 13;

enum : uint16_t {
  OFF_STACK_DEPTH = 0,
  OFF_FIRST_BYTE = 2,
  OFF_CODE = 4,
  OFF_PREVIOUS_CODE = 6,
  OFF_LAST_BYTE = 8,
  OFF_RUN_LENGTH_ON = 10,  // 8-bit
  OFF_REPEAT_PENDING = 11,
  OFF_ESCAPE_PENDING = 13,
  OFF_CODE_WIDTH = 15,
  OFF_WIDTH_LIMIT = 17,
  OFF_TABLE_LIMIT = 19,
  OFF_GROUP_END = 21,
  OFF_BIT_OFFSET = 23,
  OFF_NEXT_FREE = 25,
  OFF_GROUP_LENGTH = 27,
  OFF_READ_POSITION = 29,  // 32-bit: byte offset in the group; bit 16 set when in carry_bytes
  OFF_NEXT_GROUP = 33,     // 32-bit: offset of the next group from the current group's input start
  LZW_STATE_BYTES = 37,
  OFF_RESUME_POINT = LZW_STATE_BYTES,
  OFF_PREFIX_CODE = OFF_RESUME_POINT + 2,
  OFF_SUFFIX_BYTE = OFF_PREFIX_CODE + 2 * TABLE_CODES,
  OFF_STRING_STACK = OFF_SUFFIX_BYTE + TABLE_CODES,
  OFF_CARRY_BYTES = OFF_STRING_STACK + STACK_BYTES,
  OFF_CARRY_COUNT = OFF_CARRY_BYTES + CARRY_CAPACITY,
  OFF_MAX_WIDTH = OFF_CARRY_COUNT + 2,
  LAYOUT_END = OFF_MAX_WIDTH + 2,
};
static_assert(LAYOUT_END == LzwDecoder::WORKSPACE_SIZE, "the layout is 32,824 bytes");

// The cache stays within the workspace's byte size (the block itself is
// rounded up to whole paragraphs).
constexpr uint16_t OFF_LENGTH_CACHE = LAYOUT_END;
constexpr uint16_t OFF_HISTORY_OWNER = DECODER_WORKSPACE_BYTES - 4;
constexpr uint16_t LENGTH_CACHE_CODES = OFF_HISTORY_OWNER - OFF_LENGTH_CACHE;  // codes 256 .. 7641
static_assert(LENGTH_CACHE_CODES == 7386, "cache fills the rest of the workspace");

constexpr uint32_t IN_CARRY = 0x10000;

enum ResumePoint : uint8_t {
  NEW_MEMBER = 0,
  OUTPUT_STRING = 1,  // the rest of a string waits on string_stack
  OUTPUT_REPEAT = 2,  // copies of last_byte are owed, then the rest of the string
  CARRIED_GROUP = 3,  // the input ended inside a code group; its first bytes are in carry_bytes
  DECODE_CODE = 4,    // a code has been read and waits in `code`
};

inline uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void st16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t ld32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void st32(uint8_t* p, uint32_t v) {
  st16(p, static_cast<uint16_t>(v));
  st16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The code reader is inlined on the host, where speed counts; the 16-bit
// build keeps one copy of it for size.
#if defined(__GNUC__) && !defined(SFX_DOS16)
#define SFX_INLINE __attribute__((always_inline))
#else
#define SFX_INLINE
#endif

// Outcomes of reading a code.
enum ReadResult : uint8_t { READ_OK, READ_CARRIED, READ_END };

#if !defined(SFX_DOS16)
// The host keeps, outside the workspace, the last 128 KB a method-9 member
// produced and, for every code, where its string lies in that output: a
// code's string is the previous string and the next string's first byte, so
// it sits in the output already. Strings are then copied rather than walked.
// It is a cache for the member last reset (the workspace holds that member's
// number), used by one thread only: anything it cannot answer, any other
// member and any other thread take the table walk.
constexpr uint32_t HISTORY_BYTES = 1u << 17;
constexpr uint64_t HISTORY_MASK = HISTORY_BYTES - 1;
// A string's first sixteen bytes, the first lowest.
struct Head {
  uint64_t lo, hi;
};
// head with byte b put at place n (nothing past sixteen).
inline Head with_byte(Head head, uint32_t n, uint8_t b) {
  if (n < 8)
    head.lo |= uint64_t{b} << (8 * n);
  else if (n < 16)
    head.hi |= uint64_t{b} << (8 * (n - 8));
  return head;
}
// Every code below next_free was made since the last reset or clear code, and
// its entry written then, so only those are looked at. The lengths, read for
// every code, lie apart from the rest so that they stay in the nearest cache.
struct History {
  uint32_t owner;        // the member it follows; 0 for none
  uint32_t prev_length;  // the previous string: its length, 0 when unknown,
  Head prev_head;        // its first bytes,
  uint64_t prev_at;      // and where it began
  uint64_t total;        // bytes the member produced before this call
  uint16_t length[TABLE_CODES];  // of each code's string; 0 when unknown
  Head head[TABLE_CODES];
  uint64_t at[TABLE_CODES];  // position of the string in the member's output
  uint8_t bytes[HISTORY_BYTES + 16];  // 16 spare bytes for whole-block reads
};
// Zero until used: a run without a method-9 member never touches its pages.
History history;
// The thread that uses it: the first to reset an LZW member.
char* history_user;
uint32_t members_reset;

// The history when this thread may use it, claiming it if no thread has.
History* history_for_this_thread() {
  return host_claim::claim(history_user, &history, sizeof history) ? &history : nullptr;
}

// A new table: the byte codes, and no previous string.
void begin_table(History& h) {
  for (uint32_t i = 0; i < 256; ++i) {
    h.length[i] = 1;
    h.head[i] = {i, 0};
    h.at[i] = 0;
  }
  h.prev_length = 0;
}
#endif

}  // namespace

void LzwDecoder::reset(uint8_t* workspace, uint16_t max_width, uint16_t run_length_on) {
  uint8_t* ws = workspace;
  // carry_bytes holds at most 13 bytes, so a larger width is taken as 13.
  if (max_width > LARGEST_WIDTH) max_width = LARGEST_WIDTH;
  st16(ws + OFF_STACK_DEPTH, 0);
  st16(ws + OFF_FIRST_BYTE, 0);
  st16(ws + OFF_CODE, CLEAR_CODE);
  // No byte code came before the first one: a first code above 255 is damage.
  st16(ws + OFF_PREVIOUS_CODE, CLEAR_CODE);
  ws[OFF_RUN_LENGTH_ON] = run_length_on ? 1 : 0;
  st16(ws + OFF_REPEAT_PENDING, 0);
  st16(ws + OFF_ESCAPE_PENDING, 0);
  st16(ws + OFF_CODE_WIDTH, FIRST_WIDTH);
  st16(ws + OFF_WIDTH_LIMIT, FIRST_WIDTH_LIMIT);
  st16(ws + OFF_TABLE_LIMIT, static_cast<uint16_t>(1u << max_width));
  st16(ws + OFF_GROUP_END, 0);
  st16(ws + OFF_BIT_OFFSET, 0);
  st16(ws + OFF_NEXT_FREE, CLEAR_CODE);
  st16(ws + OFF_GROUP_LENGTH, 0);
  st32(ws + OFF_READ_POSITION, 0);
  st32(ws + OFF_NEXT_GROUP, 0);
  st16(ws + OFF_RESUME_POINT, NEW_MEMBER);
  for (uint16_t i = 0; i < 256; ++i) {
    ws[OFF_SUFFIX_BYTE + i] = static_cast<uint8_t>(i);
    st16(ws + OFF_PREFIX_CODE + 2 * i, i);  // unused by the table: a byte code links to itself
  }
  st16(ws + OFF_CARRY_COUNT, 0);
  st16(ws + OFF_MAX_WIDTH, max_width);
#if !defined(SFX_DOS16)
  uint32_t member = __atomic_add_fetch(&members_reset, 1, __ATOMIC_RELAXED);
  if (member == 0) member = __atomic_add_fetch(&members_reset, 1, __ATOMIC_RELAXED);
  st32(ws + OFF_HISTORY_OWNER, member);
  if (History* h = history_for_this_thread()) {
    h->owner = run_length_on ? 0 : member;
    begin_table(*h);
    h->total = 0;
  }
#else
  st32(ws + OFF_HISTORY_OWNER, 0);
#endif
  // last_byte is left as it is: a valid stream sets it before a count uses it.
}

uint8_t LzwDecoder::expand(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                           uint16_t& room, uint8_t* workspace, uint16_t final) {
  uint8_t* const ws = workspace;
  uint8_t* const prefix = ws + OFF_PREFIX_CODE;  // 16-bit entries, unaligned
  uint8_t* const suffix = ws + OFF_SUFFIX_BYTE;
  uint8_t* const stack = ws + OFF_STRING_STACK;
  uint8_t* const carry = ws + OFF_CARRY_BYTES;
  uint8_t* const lengths = ws + OFF_LENGTH_CACHE - 256;  // indexed by code, 256 .. 7645

  // Working state in locals.
  uint16_t stack_depth = ld16(ws + OFF_STACK_DEPTH);
  uint8_t first_byte = static_cast<uint8_t>(ld16(ws + OFF_FIRST_BYTE));
  uint16_t code = ld16(ws + OFF_CODE);
  uint16_t previous_code = ld16(ws + OFF_PREVIOUS_CODE);
  uint8_t last_byte = static_cast<uint8_t>(ld16(ws + OFF_LAST_BYTE));
  const bool run_length_on = ws[OFF_RUN_LENGTH_ON] != 0;
  uint16_t repeat_pending = ld16(ws + OFF_REPEAT_PENDING);
  uint16_t escape_pending = ld16(ws + OFF_ESCAPE_PENDING);
  uint16_t code_width = ld16(ws + OFF_CODE_WIDTH);
  uint16_t width_limit = ld16(ws + OFF_WIDTH_LIMIT);
  const uint16_t table_limit = ld16(ws + OFF_TABLE_LIMIT);
  int16_t group_end = static_cast<int16_t>(ld16(ws + OFF_GROUP_END));
  uint16_t bit_offset = ld16(ws + OFF_BIT_OFFSET);
  uint16_t next_free = ld16(ws + OFF_NEXT_FREE);
  uint16_t group_length = ld16(ws + OFF_GROUP_LENGTH);
  bool in_carry = (ld32(ws + OFF_READ_POSITION) & IN_CARRY) != 0;
  uint16_t carry_count = ld16(ws + OFF_CARRY_COUNT);
  const uint16_t max_width = ld16(ws + OFF_MAX_WIDTH);
  uint8_t resume = static_cast<uint8_t>(ld16(ws + OFF_RESUME_POINT));

  const uint16_t avail = available;
  const uint16_t space = room;
  uint16_t op = 0;           // bytes written
  uint16_t group_start = 0;  // input offset of the current group's first input byte
  uint8_t group[16] = {};    // a copy of the current code group (up to 13 bytes)
  const uint8_t* group_bytes = group;  // where codes are read: the copy, or the input itself

  auto load_group = [&](const uint8_t SFX_IN* src, uint16_t n) SFX_INLINE {
    for (uint16_t i = 0; i < n; ++i) group[i] = src[i];
  };

  // Reads the next code into `code`, starting a new group first when the
  // current one is used up.
  auto read_code = [&]() SFX_INLINE -> ReadResult {
    if (static_cast<int16_t>(bit_offset) >= group_end) {
      group_start = static_cast<uint16_t>(group_start + group_length);
      uint16_t remaining = static_cast<uint16_t>(avail - group_start);
      uint16_t length;
      if (remaining >= code_width) {
        length = code_width;
      } else if (final == 1) {
        if (remaining < 2) return READ_END;
        length = remaining;
      } else {
        for (uint16_t i = 0; i < remaining; ++i) carry[i] = input[group_start + i];
        carry_count = remaining;
        return READ_CARRIED;
      }
      in_carry = false;
      group_length = length;
      bit_offset = 0;
      group_end = static_cast<int16_t>(length * 8 - code_width + 1);
#if !defined(SFX_DOS16)
      if (remaining >= 16) {
        // Codes are read four bytes at a time, all within the input.
        group_bytes = input + group_start;
      } else
#endif
      {
        group_bytes = group;
        load_group(input + group_start, length);
      }
    }
    uint32_t bits = ld32(group_bytes + (bit_offset >> 3)) >> (bit_offset & 7);
    code = static_cast<uint16_t>(bits & ((1u << code_width) - 1));
    bit_offset = static_cast<uint16_t>(bit_offset + code_width);
    return READ_OK;
  };

  // Writes the string on the stack, as far as the room allows.
  auto output_stack = [&]() {
    uint16_t free_bytes = static_cast<uint16_t>(space - op);
    if (!run_length_on) {
      uint16_t n = stack_depth < free_bytes ? stack_depth : free_bytes;
      uint8_t SFX_OUT* dst = output + op;
      const uint8_t* src = stack + stack_depth;
      uint16_t i = 0;
#if defined(__GNUC__) && !defined(SFX_DOS16)
      for (; i + 8u <= n; i = static_cast<uint16_t>(i + 8)) {  // eight at a time, turned round
        uint64_t w;
        std::memcpy(&w, src - 8, 8);
        w = __builtin_bswap64(w);
        std::memcpy(dst + i, &w, 8);
        src -= 8;
      }
#endif
      for (; i < n; ++i) dst[i] = *--src;
      stack_depth = static_cast<uint16_t>(stack_depth - n);
      op = static_cast<uint16_t>(op + n);
      return;
    }
    while (stack_depth != 0 && op < space) {
      uint8_t b = stack[--stack_depth];
      op = static_cast<uint16_t>(op + run_length_stage::put(b, escape_pending, last_byte, repeat_pending,
                                                            output + op,
                                                            static_cast<uint16_t>(space - op)));
    }
  };

  ReadResult r;

#if !defined(SFX_DOS16)
  History* h = run_length_on ? nullptr : history_for_this_thread();
  if (h != nullptr && (h->owner == 0 || h->owner != ld32(ws + OFF_HISTORY_OWNER))) h = nullptr;
  const uint64_t call_base = h != nullptr ? h->total : 0;
  // This call's output joins the history as far as it is written; `kept`
  // bytes of it are there already.
  uint32_t kept = 0;
  auto keep_written = [&] {
    while (kept < op) {
      uint32_t at = static_cast<uint32_t>((call_base + kept) & HISTORY_MASK);
      uint32_t n = op - kept;
      if (n > HISTORY_BYTES - at) n = HISTORY_BYTES - at;
      std::memcpy(h->bytes + at, output + kept, n);
      kept += n;
    }
  };
  // Where the n bytes at `from` in the member's output are still at hand:
  // in this call's output, or in the history (a string that runs from there
  // into this call's output first brings the history up to date); else
  // nullptr.
  auto source = [&](uint64_t from, uint32_t n) SFX_INLINE -> const uint8_t* {
    if (from >= call_base) return from + n <= call_base + op ? output + (from - call_base) : nullptr;
    if (from + n > call_base + kept) {
      if (from + n > call_base + op) return nullptr;
      keep_written();
    }
    if (call_base + kept - from > HISTORY_BYTES || (from & HISTORY_MASK) + n > HISTORY_BYTES) return nullptr;
    return h->bytes + (from & HISTORY_MASK);
  };
  // Writes a string of n bytes (n + 1 with tail: the string and its own
  // first byte) whose first bytes are head and which lies at `from` in the
  // member's output, at op, when it fits and its bytes are still at hand;
  // returns the bytes written, 0 when it takes the walk instead. Strings of
  // up to sixteen bytes come from head alone.
  auto emit = [&](Head head, uint64_t from, uint32_t n, uint32_t tail, uint32_t free_bytes)
      SFX_INLINE -> uint32_t {
    uint8_t SFX_OUT* dst = output + op;
    const uint32_t total = n + tail;
    if (total > free_bytes || n == 0) return 0;
    if (total <= 16) {
      if (tail != 0) head = with_byte(head, n, static_cast<uint8_t>(head.lo));
      if (free_bytes >= 16) {
        // The bytes past the string are rewritten later or not reported.
        std::memcpy(dst, &head.lo, 8);
        std::memcpy(dst + 8, &head.hi, 8);
      } else {
        for (uint32_t i = 0; i < total; ++i)
          dst[i] = static_cast<uint8_t>((i < 8 ? head.lo : head.hi) >> (8 * (i & 7)));
      }
      return total;
    }
    const uint8_t* src = source(from, n);
    if (src == nullptr) return 0;
    if (free_bytes >= 16 && n <= 16) {
      // One block; the source ends at or before the room's end (or in the
      // spare bytes behind the history).
      typedef uint8_t Block __attribute__((vector_size(16)));
      Block v;
      std::memcpy(&v, src, 16);
      std::memcpy(dst, &v, 16);
    } else {
      std::memcpy(dst, src, n);
    }
    if (tail != 0) dst[n] = static_cast<uint8_t>(head.lo);
    return total;
  };
  // Code c's string, or for c == next_free the previous string and its
  // first byte, by emit.
  auto copy_from_history = [&](size_t c, uint32_t free_bytes) SFX_INLINE -> uint32_t {
    if (c < next_free) {
      if (h->length[c] == 0) return 0;
      return emit(h->head[c], h->at[c], h->length[c], 0, free_bytes);
    }
    if (c == next_free && previous_code < next_free && h->prev_length != 0)
      return emit(h->prev_head, h->prev_at, h->prev_length, 1, free_bytes);
    return 0;
  };
  // The code just made is the previous string and the current string's
  // first byte; known only when the previous string is a sound table string.
  auto record_entry = [&](uint16_t made, uint8_t first) SFX_INLINE {
    const uint32_t n = h->prev_length;
    h->length[made] = static_cast<uint16_t>(n != 0 && n < 0xFFFF ? n + 1 : 0);
    h->head[made] = with_byte(h->prev_head, n, first);
    h->at[made] = h->prev_at;
  };
  // The string just made, at string_at in the room or on the stack, is the
  // previous string from now on.
  auto note_string = [&](uint16_t string_at, uint32_t length, bool in_room, bool table_string) {
    h->prev_at = call_base + string_at;
    h->prev_length = table_string ? length : 0;
    Head head = {0, 0};
    const uint32_t n = length < 16 ? length : 16;
    for (uint32_t i = 0; i < n; ++i)
      head = with_byte(head, i, in_room ? output[string_at + i] : stack[stack_depth - 1 - i]);
    h->prev_head = head;
  };
  // Before returning: this call's output joins the history.
  auto keep_output = [&] {
    if (h == nullptr) return;
    keep_written();
    h->total += op;
  };

  // Where this call wrote strings that are worth copying rather than
  // walking: the previous string (a code equal to next_free is it and its
  // first byte), entries made in this call (the previous string and the next
  // first byte), and long strings written in this call. Only positions in
  // this call's room are kept: earlier output may be gone.
  constexpr size_t NO_PLACE = 0xFFFFFFFF;
  constexpr uint32_t WORTH_COPYING = 9;
  size_t prev_place = NO_PLACE;  // where this call wrote the whole previous string
  uint32_t prev_bytes = 0;       // and its length
  struct Place {
    uint16_t code, at, length;
  };
  Place recent[64];
  auto forget_places = [&] {
    for (Place& p : recent) p.code = 0xFFFF;
  };
  forget_places();
  // A long string walked together with the one before it (two chains walk
  // twice as fast as one): the next code and where its bytes wait, in order,
  // at the top of string_stack.
  uint32_t ahead_code = 0xFFFFFFFF;
  uint16_t ahead_at = 0;
#endif

  // The current group's bytes: at the start of this call's input, or in
  // carry_bytes for a group completed from there.
  if (resume == OUTPUT_STRING || resume == OUTPUT_REPEAT || resume == DECODE_CODE) {
    if (in_carry) {
      for (uint16_t i = 0; i < carry_count; ++i) group[i] = carry[i];
    } else {
      load_group(input, group_length < avail ? group_length : avail);
    }
  }

  switch (resume) {
    case OUTPUT_REPEAT:
      goto output_repeat;
    case OUTPUT_STRING:
      goto output_string;
    case CARRIED_GROUP:
      goto carried_group;
    default:
      goto decode;
  }

carried_group: {
  uint16_t missing = static_cast<uint16_t>(code_width - carry_count);
  if (avail >= missing) {
    for (uint16_t i = 0; i < missing; ++i) carry[carry_count + i] = input[i];
    carry_count = code_width;
    group_length = missing;
    group_end = static_cast<int16_t>(code_width * 8 - code_width + 1);
  } else {
    for (uint16_t i = 0; i < avail; ++i) carry[carry_count + i] = input[i];
    carry_count = static_cast<uint16_t>(carry_count + avail);
    group_length = avail;
    if (final != 1) goto carried;
    group_end = static_cast<int16_t>(carry_count * 8 - code_width + 1);
  }
  in_carry = true;
  group_start = 0;
  bit_offset = 0;
  for (uint16_t i = 0; i < carry_count; ++i) group[i] = carry[i];
  r = read_code();
  if (r == READ_END) goto complete;
  if (r == READ_CARRIED) goto carried;
  goto decode;
}

output_repeat:
  op = static_cast<uint16_t>(op + run_length_stage::deliver_repeat(last_byte, repeat_pending, output, space));
  if (repeat_pending != 0) {
    resume = OUTPUT_REPEAT;
    goto suspend;
  }
output_string:
  output_stack();
  if (repeat_pending != 0) {
    resume = OUTPUT_REPEAT;
    goto suspend;
  }
  if (stack_depth != 0) {
    resume = OUTPUT_STRING;
    goto suspend;
  }
  // The string is out: the next code is read, and decoded only while room
  // remains.
  r = read_code();
  if (r == READ_END) goto complete;
  if (r == READ_CARRIED) goto carried;
  if (op == space) {
    // No input came with this call and the group came from carry_bytes: the
    // stream ends here.
    if (avail == 0 && final == 1) goto complete;
    resume = DECODE_CODE;
    goto suspend;
  }

decode:
  for (;;) {
#if !defined(SFX_DOS16)
    if (h != nullptr && stack_depth == 0) {
      // Method 9 with the history: every string is one entry read and one
      // copy; the walks below take what this cannot.
      uint16_t* const lengths_known = h->length;
      Head prev_head = h->prev_head;
      uint64_t prev_at = h->prev_at;
      uint32_t prev_length = h->prev_length;
      auto save = [&] {
        ahead_code = 0xFFFFFFFF;
        h->prev_head = prev_head;
        h->prev_at = prev_at;
        h->prev_length = prev_length;
      };
      // Set when the next code could not be read or the room is used up.
      bool stopped = false;
      // With the table full, codes make no entries until a clear code: short
      // strings go out from their first bytes alone, with little else to
      // keep track of. Anything else is left to the loop below.
      if (next_free >= table_limit) {
        for (;;) {
          if (code >= next_free || code == CLEAR_CODE) break;
          const uint32_t n = lengths_known[code];
          if (n - 1u >= 16u || space - op < 16) break;
          const Head head = h->head[code];
          uint8_t SFX_OUT* const dst = output + op;
          // The bytes past the string are rewritten later or not reported.
          std::memcpy(dst, &head.lo, 8);
          std::memcpy(dst + 8, &head.hi, 8);
          first_byte = static_cast<uint8_t>(head.lo);
          previous_code = code;
          prev_head = head;
          prev_at = call_base + op;
          prev_length = n;
          op = static_cast<uint16_t>(op + n);
          r = read_code();
          if (r != READ_OK || op == space) {
            stopped = true;
            break;
          }
        }
      }
      while (!stopped) {
        const uint32_t free_bytes = static_cast<uint32_t>(space - op);
        Head head;
        uint32_t len;
        if (code < next_free && lengths_known[code] != 0) {
          head = h->head[code];
          len = emit(head, h->at[code], lengths_known[code], 0, free_bytes);
          // Its latest place stays within the history longest.
          if (len > 16) h->at[code] = call_base + op;
        } else if (code == next_free && previous_code < next_free && prev_length != 0) {
          head = with_byte(prev_head, prev_length, static_cast<uint8_t>(prev_head.lo));
          len = emit(prev_head, prev_at, prev_length, 1, free_bytes);
        } else {
          break;
        }
        if (len == 0) break;
        first_byte = static_cast<uint8_t>(head.lo);
        if (next_free < table_limit) {
          st16(prefix + 2 * next_free, previous_code);
          suffix[next_free] = first_byte;
          if (next_free - 256u < LENGTH_CACHE_CODES)
            lengths[next_free] = static_cast<uint8_t>(prev_length != 0 && prev_length < 254 ? prev_length + 1 : 0);
          lengths_known[next_free] = static_cast<uint16_t>(prev_length != 0 ? prev_length + 1 : 0);
          if (prev_length != 0) {
            h->head[next_free] = with_byte(prev_head, prev_length, first_byte);
            h->at[next_free] = prev_at;
          }
          ++next_free;
          if (next_free > width_limit) {
            group_end = 0;
            ++code_width;
            width_limit = code_width == max_width ? table_limit
                                                  : static_cast<uint16_t>((1u << code_width) - 1);
          }
        }
        previous_code = code;
        prev_head = head;
        prev_at = call_base + op;
        prev_length = code < next_free ? len : 0;
        op = static_cast<uint16_t>(op + len);
        r = read_code();
        if (r != READ_OK || op == space) stopped = true;
      }
      save();
      prev_place = NO_PLACE;
      if (stopped) {
        if (r == READ_END) goto complete;
        if (r == READ_CARRIED) goto carried;
        if (avail == 0 && final == 1) goto complete;
        resume = DECODE_CODE;
        goto suspend;
      }
    }
#endif
    if (stack_depth == 0 && escape_pending == 0) {
      // The common case: a code below next_free whose string has a cached
      // length and fits the room goes straight into the room. A byte code
      // links to itself, so walking past a string's first byte stays on it:
      // the walks take a fixed number of links and have few branches to
      // mispredict.
      uint16_t prev_len = 0;  // length of the previous string for the cache, 0 if not cacheable
      if (previous_code < next_free) {
        prev_len = previous_code < 256 ? 1
                   : (previous_code - 256u < LENGTH_CACHE_CODES ? lengths[previous_code] : 0);
      }
      for (;;) {
        size_t c = code;
        if (c == CLEAR_CODE) break;
        const uint32_t free_bytes = static_cast<uint32_t>(space - op);
        uint8_t SFX_OUT* base = output + op;
        uint32_t len;
#if !defined(SFX_DOS16)
        bool sound = true;  // a table string whose chain is known sound
        uint32_t copied;
#endif
        if (c < next_free) {
          if (c < 256u + LENGTH_CACHE_CODES) {
            // Byte codes have length 1 (their cache place lies in the layout).
            uint32_t byte_code = c < 256 ? 1u : 0u;
            len = (lengths[c] & (byte_code - 1u)) | byte_code;
          } else {
            // Past the cache: one more than its prefix, an older code, when
            // that one's length is known (and so its chain sound).
            size_t p = ld16(prefix + 2 * c);
            uint32_t plen = p < 256 ? 1u : (p < 256u + LENGTH_CACHE_CODES ? lengths[p] : 0u);
            len = plen != 0 ? plen + 1 : 0;
          }
#if !defined(SFX_DOS16)
          if (len - 1u < 8u && free_bytes >= 8) {
            // Eight links gathered in a register, the first byte lowest once
            // shifted down, and stored at once; the bytes past the string are
            // overwritten by the strings that follow or lie past what is
            // reported written.
            uint64_t acc = 0;
#define SFX_LZW_GATHER          \
  acc = (acc << 8) | suffix[c]; \
  c = ld16(prefix + 2 * c);
            SFX_LZW_GATHER SFX_LZW_GATHER SFX_LZW_GATHER SFX_LZW_GATHER
            SFX_LZW_GATHER SFX_LZW_GATHER SFX_LZW_GATHER SFX_LZW_GATHER
#undef SFX_LZW_GATHER
            uint64_t bytes = acc >> (8 * (8 - len));
            if (run_length_on) {
              // Without an escape byte the run-length stage passes the string
              // as it is; with one the string takes the general way.
              if (run_length_stage::has_escape(bytes)) break;
              last_byte = static_cast<uint8_t>(bytes >> (8 * (len - 1)));
            }
            std::memcpy(base, &bytes, 8);
          } else if (run_length_on) {
            break;
          } else if (h != nullptr && (copied = copy_from_history(c, free_bytes)) != 0) {
            len = copied;
            c = base[0];
          } else if (recent[c & 63].code == c && recent[c & 63].length <= free_bytes) {
            const Place& from = recent[c & 63];
            sound = false;
            len = from.length;
            std::memcpy(base, output + from.at, len);  // wholly in front of base
            c = output[from.at];
          } else
#endif
          if (len != 0 && len <= free_bytes && !run_length_on) {
            // Four links a round, from the last byte back; the rounds past the
            // first byte rewrite base[0], the place clamped without a branch.
            int32_t at = static_cast<int32_t>(len) - 1;
#define SFX_LZW_STEP(k)               \
  {                                   \
    int32_t d = at - (k);             \
    base[d & ~(d >> 31)] = suffix[c]; \
    c = ld16(prefix + 2 * c);         \
  }
            do {
              SFX_LZW_STEP(0) SFX_LZW_STEP(1) SFX_LZW_STEP(2) SFX_LZW_STEP(3)
              at -= 4;
            } while (at >= 0);
#undef SFX_LZW_STEP
          } else {
            break;
          }
#if !defined(SFX_DOS16)
          if (len >= WORTH_COPYING) recent[code & 63] = {code, op, static_cast<uint16_t>(len)};
        } else if (h != nullptr && (copied = copy_from_history(c, free_bytes)) != 0) {
          len = copied;
          c = base[0];
        } else if (c == next_free && previous_code < next_free && prev_place != NO_PLACE &&
                   prev_bytes < free_bytes && !run_length_on) {
          // The previous string, just in front, and its own first byte.
          sound = false;
          len = prev_bytes + 1;
          std::memcpy(base, output + prev_place, prev_bytes);
          c = output[prev_place];
          base[prev_bytes] = static_cast<uint8_t>(c);
#endif
        } else {
          break;
        }
        first_byte = static_cast<uint8_t>(c);
        if (next_free < table_limit) {
          st16(prefix + 2 * next_free, previous_code);
          suffix[next_free] = first_byte;
          if (next_free - 256u < LENGTH_CACHE_CODES)
            lengths[next_free] = static_cast<uint8_t>(prev_len != 0 ? prev_len + 1 : 0);
#if !defined(SFX_DOS16)
          if (h != nullptr) record_entry(next_free, first_byte);
          if (prev_place != NO_PLACE && prev_bytes + 1 >= WORTH_COPYING)
            recent[next_free & 63] = {next_free, static_cast<uint16_t>(prev_place),
                                      static_cast<uint16_t>(prev_bytes + 1)};
#endif
          ++next_free;
          if (next_free > width_limit) {
            group_end = 0;
            ++code_width;
            width_limit = code_width == max_width ? table_limit
                                                  : static_cast<uint16_t>((1u << code_width) - 1);
          }
        }
        previous_code = code;
        prev_len = static_cast<uint16_t>(len < 255 ? len : 0);
#if !defined(SFX_DOS16)
        prev_place = op;
        prev_bytes = len;
        if (h != nullptr) note_string(op, len, true, sound && code < next_free);
#endif
        op = static_cast<uint16_t>(op + len);
        r = read_code();
        if (r == READ_END) goto complete;
        if (r == READ_CARRIED) goto carried;
        if (op == space) {
          if (avail == 0 && final == 1) goto complete;
          resume = DECODE_CODE;
          goto suspend;
        }
      }
    }

    if (code == CLEAR_CODE) {
      next_free = CLEAR_CODE;
      code_width = FIRST_WIDTH;
      width_limit = FIRST_WIDTH_LIMIT;
      group_end = 0;
#if !defined(SFX_DOS16)
      forget_places();  // the codes are made anew
      ahead_code = 0xFFFFFFFF;
      if (h != nullptr) begin_table(*h);
#endif
      r = read_code();
      if (r == READ_END) goto complete;
      if (r == READ_CARRIED) goto carried;
      continue;
    }

    const uint16_t read = code;
    uint16_t c = code;
    bool tail = false;  // the string is the previous one followed by its own first byte
    if (c >= next_free) {
      if (previous_code >= next_free) goto complete;  // damaged
      c = previous_code;
      tail = true;
    }
    uint16_t length = c < 256 ? 1 : (c - 256u < LENGTH_CACHE_CODES ? lengths[c] : 0);
    uint16_t total = static_cast<uint16_t>(length + (tail ? 1 : 0));
    bool direct = length != 0 && !run_length_on && total <= space - op;
#if !defined(SFX_DOS16)
    const uint16_t string_at = op;
    if (ahead_code == read) {
      // Walked with the string before it: copied if it fits, else turned
      // round onto the bottom of the stack as a walk would leave it.
      ahead_code = 0xFFFFFFFF;
      const uint16_t n = static_cast<uint16_t>(STACK_BYTES - ahead_at);
      c = stack[ahead_at];
      if (n <= space - op) {
        std::memcpy(output + op, stack + ahead_at, n);
        op = static_cast<uint16_t>(op + n);
        total = n;
        direct = true;
        goto string_made;
      }
      if (n <= ahead_at) {
        for (uint16_t i = 0; i < n; ++i) stack[i] = stack[STACK_BYTES - 1 - i];
        stack_depth = n;
        total = n;
        direct = false;
        goto string_made;
      }
    }
    ahead_code = 0xFFFFFFFF;
    if (h != nullptr && !direct) {
      // Longer than the room left: copied from the history onto the stack,
      // last byte at the bottom, as a walk would leave it.
      const uint32_t n = tail ? h->prev_length : h->length[c];  // c is below next_free
      const uint8_t* src = n > 16 && n + 1u < STACK_BYTES ? source(tail ? h->prev_at : h->at[c], n) : nullptr;
      if (src != nullptr) {
        uint8_t* dst = stack;
        if (tail) *dst++ = first_byte;
        uint32_t i = 0;
        for (; i + 8 <= n; i += 8) {  // eight at a time, turned round
          uint64_t w;
          std::memcpy(&w, src + n - 8 - i, 8);
          w = __builtin_bswap64(w);
          std::memcpy(dst + i, &w, 8);
        }
        for (; i < n; ++i) dst[i] = src[n - 1 - i];
        c = src[0];
        stack_depth = static_cast<uint16_t>(n + (tail ? 1 : 0));
        total = stack_depth;
        goto string_made;
      }
    }
#endif

    if (direct) {
      // The chain is known sound: write the string backwards into the room.
      uint8_t SFX_OUT* p = output + op + total;
      if (tail) *--p = first_byte;
      while (c >= 256) {
        *--p = suffix[c];
        c = ld16(prefix + 2 * c);
      }
      *--p = static_cast<uint8_t>(c);
      op = static_cast<uint16_t>(op + total);
    } else {
      // Onto the stack, last byte at the bottom, with the walk bounded: a
      // link to a code not yet made, a loop or a string longer than the
      // stack ends the stream as damaged.
      uint16_t depth = 0;
      if (tail) stack[depth++] = first_byte;
#if !defined(SFX_DOS16)
      // The next code, when it lies in this group (no width change comes
      // first) and names a string of unknown length, is walked alongside,
      // its bytes going down from the top of the stack. A fault on its
      // chain only drops it: it is met again when that code is decoded.
      if (!run_length_on && c >= 256 && bit_offset < group_end &&
          !(next_free < table_limit && next_free + 1u > width_limit)) {
        size_t b = (ld32(group_bytes + (bit_offset >> 3)) >> (bit_offset & 7)) & ((1u << code_width) - 1);
        if (b != CLEAR_CODE && b < next_free && b >= 256 &&
            (b - 256u >= LENGTH_CACHE_CODES || lengths[b] == 0)) {
          const uint16_t next = static_cast<uint16_t>(b);
          uint16_t top = STACK_BYTES;
          bool sound = true;
          while (c >= 256 && b >= 256) {
            if (c >= next_free || depth >= STACK_BYTES - 1) goto complete;
            if (b >= next_free || top <= depth + 2u) {
              sound = false;
              break;
            }
            stack[depth++] = suffix[c];
            c = ld16(prefix + 2 * c);
            stack[--top] = suffix[b];
            b = ld16(prefix + 2 * b);
          }
          while (sound && b >= 256) {
            if (b >= next_free || top <= depth + 2u) {
              sound = false;
              break;
            }
            stack[--top] = suffix[b];
            b = ld16(prefix + 2 * b);
          }
          if (sound && top > depth + 1u) {
            stack[--top] = static_cast<uint8_t>(b);
            ahead_code = next;
            ahead_at = top;
          }
        }
      }
#endif
      while (c >= 256) {
        if (c >= next_free || depth >= STACK_BYTES - 1) goto complete;
        stack[depth++] = suffix[c];
        c = ld16(prefix + 2 * c);
      }
#if !defined(SFX_DOS16)
      if (ahead_code != 0xFFFFFFFF && depth >= ahead_at) ahead_code = 0xFFFFFFFF;  // ran into it
#endif
      stack[depth++] = static_cast<uint8_t>(c);
      stack_depth = depth;
      total = depth;
    }
#if !defined(SFX_DOS16)
  string_made:
#endif
    first_byte = static_cast<uint8_t>(c);

    if (next_free < table_limit) {
#if !defined(SFX_DOS16)
      // The new entry is the previous string and this string's first byte,
      // which lands right behind it if any room is left.
      if (prev_place != NO_PLACE && prev_bytes + 1 >= WORTH_COPYING && string_at < space &&
          previous_code < next_free)
        recent[next_free & 63] = {next_free, static_cast<uint16_t>(prev_place),
                                  static_cast<uint16_t>(prev_bytes + 1)};
#endif
#if !defined(SFX_DOS16)
      if (h != nullptr) record_entry(next_free, first_byte);
#endif
      st16(prefix + 2 * next_free, previous_code);
      suffix[next_free] = first_byte;
      if (next_free - 256u < LENGTH_CACHE_CODES) {
        uint16_t known = 0;
        if (previous_code < next_free) {
          uint16_t p = previous_code;
          uint16_t plen = p < 256 ? 1 : (p - 256u < LENGTH_CACHE_CODES ? lengths[p] : 0);
          if (plen != 0 && plen < 255) known = static_cast<uint16_t>(plen + 1);
        }
        lengths[next_free] = static_cast<uint8_t>(known);
      }
      ++next_free;
      if (next_free > width_limit) {
        group_end = 0;
        ++code_width;
        width_limit = code_width == max_width ? table_limit
                                              : static_cast<uint16_t>((1u << code_width) - 1);
      }
    }
    previous_code = read;
#if !defined(SFX_DOS16)
    // Whole strings written in this call can be copied later in it (not a
    // string read as a code above next_free: it is no table string).
    // Walked or of known length, so sound, unless it was read as a code that
    // names no entry.
    if (h != nullptr) {
      note_string(string_at, total, direct, read < next_free);
      if (read < next_free && h->length[read] == total) h->at[read] = h->prev_at;
    }
    prev_place = NO_PLACE;
    if (!run_length_on && read < next_free && (direct || total <= space - string_at)) {
      prev_place = string_at;
      prev_bytes = total;
      if (!tail && total >= WORTH_COPYING) recent[read & 63] = {read, string_at, total};
    }
#endif

    if (!direct) goto output_string;

    r = read_code();
    if (r == READ_END) goto complete;
    if (r == READ_CARRIED) goto carried;
    if (op == space) {
      if (avail == 0 && final == 1) goto complete;
      resume = DECODE_CODE;
      goto suspend;
    }
  }

carried:
  // All input is consumed; the group's first bytes wait in carry_bytes.
  resume = CARRIED_GROUP;
  group_start = avail;
  group_length = 0;
  in_carry = false;

suspend:
  st16(ws + OFF_STACK_DEPTH, stack_depth);
  st16(ws + OFF_FIRST_BYTE, first_byte);
  st16(ws + OFF_CODE, code);
  st16(ws + OFF_PREVIOUS_CODE, previous_code);
  st16(ws + OFF_LAST_BYTE, last_byte);
  st16(ws + OFF_REPEAT_PENDING, repeat_pending);
  st16(ws + OFF_ESCAPE_PENDING, escape_pending);
  st16(ws + OFF_CODE_WIDTH, code_width);
  st16(ws + OFF_WIDTH_LIMIT, width_limit);
  st16(ws + OFF_GROUP_END, static_cast<uint16_t>(group_end));
  st16(ws + OFF_BIT_OFFSET, bit_offset);
  st16(ws + OFF_NEXT_FREE, next_free);
  st16(ws + OFF_GROUP_LENGTH, group_length);
  st32(ws + OFF_READ_POSITION, (in_carry ? IN_CARRY : 0) | static_cast<uint32_t>(bit_offset >> 3));
  st32(ws + OFF_NEXT_GROUP, group_length);
  st16(ws + OFF_CARRY_COUNT, carry_count);
  st16(ws + OFF_RESUME_POINT, resume);
  available = group_start;
  room = op;
#if !defined(SFX_DOS16)
  keep_output();
#endif
  return 0;

complete:
#if !defined(SFX_DOS16)
  keep_output();
#endif
  // The run-length stage's last byte carries over to the next member.
  st16(ws + OFF_LAST_BYTE, last_byte);
  available = avail;
  room = op;
  return 1;
}
