// Method 11 in the 16-bit build: codes by a look-up (lz_huffman_lookup.h,
// one code an entry) held in the workspace's tail, a 32-bit bit buffer, and
// matches moved by string instructions.
//
// Entry conditions (Dos16FastPath::enters, the input's in run), the last
// two checked before every code:
//   - at a code's root, with at most 15 bits held (the core's budget);
//   - the context holds this workspace's code look-up;
//   - 7 input bytes left: no code of the look-up and no distance runs
//     short, so the core's byte-by-byte taking cannot differ;
//   - room for another byte.
// It stops before a code longer than the look-up, after the end code, after
// a literal that fills the room, and before a match that does not fit; the
// core takes over from there.
//
// As the host's, it takes bytes ahead while `ref_count` follows how many
// bits the core would hold, and gives the bytes taken ahead back on the way
// out. A refill leaves 24 to 31 bits held: after a code of up to 12 bits at
// least 12 remain, never 8 fewer than the core's at most 15, so the two
// counts differ by whole bytes with this path's the larger.
//
// SFX86.EXE runs the loop written for the 386 below; every other build runs
// the same steps in C++, which the host's tests hold against the core.
#include "decoders/dos16/lz_huffman_fast.h"

#include "decoders/far_bytes.h"
#include "decoders/lz_huffman_lookup.h"

namespace lz_huffman {

static_assert(LOOKUP_BITS <= 12 && DISTANCE_PEEK_BITS + MAX_LOW_BITS <= 24, "a refill serves a code, another a distance");
static_assert(offsetof(State, window) == 0, "the window ends WINDOW_SIZE into the state");

void Dos16FastPath::prepare(uint8_t* workspace, DecoderContext* context) {
  if (context == nullptr) return;
  if (!context->fits<Lookup>()) {
    context->content = CacheContent::Nothing;
    return;
  }
  build_lookup(*reinterpret_cast<const State*>(workspace),
               reinterpret_cast<uint32_t*>(context->hold(CacheContent::LzHuffmanCodes, workspace)));
}

#if defined(SFX_DOS16)

// The loop reads the position itself and writes it back. Registers through
// it: EBX the bit buffer, DL the bits held, DH the core's count, FS:SI the
// input, GS:DI the output, SS:EBP the look-up (SS = DS); EAX and ECX for
// each step. Five words on its stack: the last input offset a step may start
// at, the room's end and the call's first output offset, the window's end
// and the state's reach at the call's start. It stops as the C++ below does.
void Dos16FastPath::run(Position& run) {
  Position* position = &run;
  asm volatile(
      ".set F_IN_LAST, 0\n\t"
      ".set F_OUT_END, 2\n\t"
      ".set M_WINDOW_END, 4 + 10\n\t"
      ".set F_REACH, 6\n\t"
      ".set F_OUT_START, 8\n\t"
      ".set M_OUT_START, 8 + 10\n\t"
      "pushl %%ebp\n\t"
      "pushl %%eax\n\t"
      "movl %c[p_workspace](%%eax), %%ecx\n\t"
      "pushw %c[p_output](%%eax)\n\t"
      "pushw %c[s_reach](%%ecx)\n\t"
      "addw %[window_end], %%cx\n\t"
      "pushw %%cx\n\t"
      "movw %c[p_output](%%eax), %%cx\n\t"
      "addw %c[p_limit](%%eax), %%cx\n\t"
      "pushw %%cx\n\t"
      "movw %c[p_in_end](%%eax), %%cx\n\t"
      "subw %[ahead], %%cx\n\t"
      "pushw %%cx\n\t"
      "movl %c[p_context](%%eax), %%ecx\n\t"
      "movzwl %c[c_cache](%%ecx), %%ebp\n\t"
      "movl %c[p_bits](%%eax), %%ebx\n\t"
      "movb %c[p_count](%%eax), %%dl\n\t"
      "movb %%dl, %%dh\n\t"
      "movw %c[p_in](%%eax), %%si\n\t"
      "movw %c[p_output](%%eax), %%di\n\t"
      "addw %c[p_pos](%%eax), %%di\n\t"
      "jmp 1f\n"
      // 24 to 31 bits held: four bytes read, the whole ones that fit kept.
      "80:\n\t"
      "movb %%dl, %%cl\n\t"
      "movl %%fs:(%%si), %%eax\n\t"
      "shll %%cl, %%eax\n\t"
      "orl %%eax, %%ebx\n\t"
      "movb %%dl, %%al\n\t"
      "notb %%al\n\t"
      "andb $31, %%al\n\t"
      "shrb $3, %%al\n\t"
      "cbw\n\t"
      "addw %%ax, %%si\n\t"
      "orb $24, %%dl\n\t"
      "ret\n"
      "1:\n\t"
      "cmpw F_IN_LAST(%%esp), %%si\n\t"
      "ja 90f\n\t"
      "call 80b\n\t"
      "movl %%ebx, %%eax\n\t"
      "andl $0xFFF, %%eax\n\t"
      "movl (%%ebp,%%eax,4), %%eax\n\t"
      "testb $0x80, %%al\n\t"  // LONG_CODE
      "jnz 90f\n\t"
      "movb %%al, %%cl\n\t"
      "andb $0x3F, %%cl\n\t"
      "shrl %%cl, %%ebx\n\t"
      "subb %%cl, %%dl\n\t"
      "subb %%cl, %%dh\n\t"
      "andb $15, %%dh\n\t"
      "shrl $8, %%eax\n\t"
      "andw $0x1FF, %%ax\n\t"
      "testb %%ah, %%ah\n\t"
      "jnz 5f\n\t"
      "movb %%al, %%gs:(%%di)\n\t"
      "incw %%di\n\t"
      "cmpw F_OUT_END(%%esp), %%di\n\t"
      "jne 1b\n\t"
      "jmp 92f\n"
      "5:\n\t"
      "testb %%al, %%al\n\t"  // 256: the end
      "jz 91f\n\t"
      "addb $2, %%al\n\t"  // the length: symbol - 254
      "movb %%al, %%ch\n\t"
      "movw F_OUT_END(%%esp), %%ax\n\t"
      "subw %%di, %%ax\n\t"
      "testb %%ah, %%ah\n\t"
      "jnz 6f\n\t"
      "cmpb %%ch, %%al\n\t"
      "jbe 93f\n"
      "6:\n\t"
      "call 80b\n\t"
      // The low bits' count for reach + pos: 7 from 4,096 on.
      "movw %%di, %%ax\n\t"
      "subw F_OUT_START(%%esp), %%ax\n\t"
      "movb $7, %%cl\n\t"
      "addw F_REACH(%%esp), %%ax\n\t"
      "jc 8f\n\t"
      "cmpw $4096, %%ax\n\t"
      "jae 8f\n\t"
      "shrw $6, %%ax\n\t"  // then the bits of reach >> 6
      "movb $0, %%cl\n\t"
      "jz 8f\n\t"
      "bsrw %%ax, %%ax\n\t"
      "incw %%ax\n\t"
      "movb %%al, %%cl\n"
      "8:\n\t"
      // AL the distance code, AH its length, CL the low bits' count.
      "pushl %%esi\n\t"
      "movzbl %%bl, %%eax\n\t"
      "movb %c[code](%%eax), %%al\n\t"
      "movb %c[code_bits](%%eax), %%ah\n\t"
      "cmpb $8, %%dh\n\t"
      "jae 9f\n\t"
      "addb $8, %%dh\n"
      "9:\n\t"
      "subb %%ah, %%dh\n\t"
      "cmpb %%cl, %%dh\n\t"
      "jae 10f\n\t"
      "addb $8, %%dh\n"
      "10:\n\t"
      "subb %%cl, %%dh\n\t"
      "xchgb %%cl, %%ah\n\t"
      "shrl %%cl, %%ebx\n\t"
      "subb %%cl, %%dl\n\t"
      "movb %%ah, %%cl\n\t"
      "movw $1, %%si\n\t"
      "shlw %%cl, %%si\n\t"
      "decw %%si\n\t"
      "andw %%bx, %%si\n\t"
      "shrl %%cl, %%ebx\n\t"
      "subb %%cl, %%dl\n\t"
      "xorb %%ah, %%ah\n\t"
      "shlw %%cl, %%ax\n\t"
      "addw %%si, %%ax\n\t"
      "incw %%ax\n\t"  // AX: the distance
      // The match, a byte a step, so that it may overlap its own output;
      // what lies before this call's output comes from the window.
      "pushl %%edx\n\t"
      "movzbw %%ch, %%dx\n\t"
      "pushw %%es\n\t"
      "pushw %%gs\n\t"
      "popw %%es\n\t"
      "movw %%di, %%cx\n\t"
      "subw M_OUT_START(%%esp), %%cx\n\t"
      "cmpw %%cx, %%ax\n\t"
      "jbe 11f\n\t"
      "movw %%ax, %%si\n\t"
      "subw %%cx, %%si\n\t"  // back
      "movw %%si, %%cx\n\t"
      "cmpw %%dx, %%cx\n\t"
      "jbe 12f\n\t"
      "movw %%dx, %%cx\n"
      "12:\n\t"
      "subw %%cx, %%dx\n\t"
      "negw %%si\n\t"
      "addw M_WINDOW_END(%%esp), %%si\n\t"
      "rep movsb (%%si), %%es:(%%di)\n\t"
      "testw %%dx, %%dx\n\t"
      "jz 13f\n"
      "11:\n\t"
      "movw %%di, %%si\n\t"
      "subw %%ax, %%si\n\t"
      "movw %%dx, %%cx\n\t"
      "rep movsb %%gs:(%%si), %%es:(%%di)\n"
      "13:\n\t"
      "popw %%es\n\t"
      "popl %%edx\n\t"
      "popl %%esi\n\t"
      "jmp 1b\n"
      "90:\n\t"
      "movb %[handback], %%al\n\t"
      "jmp 99f\n"
      "91:\n\t"
      "movb %[end], %%al\n\t"
      "jmp 99f\n"
      "92:\n\t"
      "movb %[room_full], %%al\n\t"
      "jmp 99f\n"
      "93:\n\t"
      "movb %[match_waits], %%al\n"
      "99:\n\t"
      "addl $10, %%esp\n\t"
      "popl %%ebp\n\t"  // the position
      "movb %%al, %c[p_stop](%%ebp)\n\t"
      "movzbl %%ch, %%ecx\n\t"
      "movl %%ecx, %c[p_length](%%ebp)\n\t"
      // Give back the bytes taken ahead.
      "movb %%dl, %%al\n\t"
      "subb %%dh, %%al\n\t"
      "shrb $3, %%al\n\t"
      "cbw\n\t"
      "subw %%ax, %%si\n\t"
      "movzwl %%si, %%esi\n\t"
      "movl %%esi, %c[p_in](%%ebp)\n\t"
      "subw %c[p_output](%%ebp), %%di\n\t"
      "movzwl %%di, %%edi\n\t"
      "movl %%edi, %c[p_pos](%%ebp)\n\t"
      "movzbl %%dh, %%ecx\n\t"
      "movl %%ecx, %c[p_count](%%ebp)\n\t"
      "xorl %%eax, %%eax\n\t"
      "incl %%eax\n\t"
      "shll %%cl, %%eax\n\t"
      "decl %%eax\n\t"
      "andl %%ebx, %%eax\n\t"
      "movl %%eax, %c[p_bits](%%ebp)\n\t"
      "popl %%ebp"
      : "+a"(position)
      : [code] "i"(DISTANCE_LOOKUP.code), [code_bits] "i"(DISTANCE_LOOKUP.bits),
        [handback] "i"(Position::Handback), [end] "i"(Position::End), [room_full] "i"(Position::RoomFull),
        [match_waits] "i"(Position::MatchWaits), [window_end] "i"(WINDOW_SIZE), [ahead] "i"(INPUT_AHEAD),
        [s_reach] "i"(offsetof(State, reach)), [c_cache] "i"(offsetof(DecoderContext, cache)),
        [p_workspace] "i"(offsetof(Position, workspace)), [p_context] "i"(offsetof(Position, context)),
        [p_bits] "i"(offsetof(Position, bits)), [p_count] "i"(offsetof(Position, count)),
        [p_in] "i"(offsetof(Position, in)), [p_in_end] "i"(offsetof(Position, in_end)),
        [p_output] "i"(offsetof(Position, output)), [p_pos] "i"(offsetof(Position, pos)),
        [p_limit] "i"(offsetof(Position, limit)), [p_stop] "i"(offsetof(Position, stop)),
        [p_length] "i"(offsetof(Position, length))
      : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

#else

void Dos16FastPath::run(Position& run) {
  const uint8_t* const in_end = run.in_end;
  uint8_t* const output = run.output;
  const unsigned limit = run.limit;
  const State& s = *reinterpret_cast<const State*>(run.workspace);
  const uint32_t* const lookup = reinterpret_cast<const uint32_t*>(run.context->cache);
  const unsigned reach = s.reach;
  uint32_t bits = run.bits;  // above `count`: zeros or the stream's next bits
  unsigned count = run.count;
  unsigned ref_count = count;  // what the core would hold
  const uint8_t* in = run.in;
  unsigned pos = run.pos;  // below limit throughout
  Position::Stop stop = Position::Handback;
  // 24 to 31 bits held after, reading four bytes and keeping the whole ones
  // that fit: no branch on how many.
  auto refill = [&] {
    bits |= far_bytes::input_dword(in) << count;
    in += (31 - count) >> 3;
    count |= 24;
  };
  while (static_cast<unsigned>(in_end - in) >= INPUT_AHEAD) {
    refill();
    const uint32_t e = lookup[bits & (LOOKUP_SIZE - 1)];
    if (e & LONG_CODE) break;
    const unsigned n = e & DROP_MASK, sym = (e >> SYMBOL_SHIFT) & 0x1FF;
    bits >>= n;
    count -= n;
    // The core takes two bytes whenever its walk finds the buffer empty:
    // modulo 16 that is one subtraction.
    ref_count = (ref_count - n) & 15;
    if (sym < 256) {
      output[pos++] = static_cast<uint8_t>(sym);
      if (pos == limit) {
        stop = Position::RoomFull;
        break;
      }
      continue;
    }
    if (sym == END_OF_STREAM) {
      stop = Position::End;
      break;
    }
    const unsigned length = sym - LENGTH_BIAS;
    if (limit - pos <= length) {
      run.length = length;
      stop = Position::MatchWaits;
      break;
    }
    refill();
    const unsigned nb = low_bit_count(reach + pos);  // 7 from 4,096 on: the core's cap changes nothing
    const unsigned c = DISTANCE_LOOKUP.code[bits & 0xFF];
    const unsigned cb = DISTANCE_LOOKUP.bits[c];
    // The core tops up to 8 bits for the code, then to nb bits.
    ref_count += static_cast<unsigned>(ref_count < DISTANCE_PEEK_BITS) << 3;
    ref_count -= cb;
    ref_count += static_cast<unsigned>(ref_count < nb) << 3;
    ref_count -= nb;
    const unsigned low = (bits >> cb) & ((1u << nb) - 1);
    bits >>= cb + nb;
    count -= cb + nb;
    const unsigned distance = (c << nb) + low + 1;
    // A byte a step, so that a match may overlap its own output; what lies
    // before this call's output comes from the window.
    unsigned i = 0;
    for (; i < length && distance > pos + i; ++i) output[pos + i] = s.window[WINDOW_SIZE - (distance - pos - i)];
    for (; i < length; ++i) output[pos + i] = output[pos + i - distance];
    pos += length;
  }
  // Give back the bytes taken ahead.
  in -= (count - ref_count) >> 3;
  run.bits = bits & ((1u << ref_count) - 1);
  run.count = ref_count;
  run.in = in;
  run.pos = pos;
  run.stop = stop;
}

#endif

}  // namespace lz_huffman
