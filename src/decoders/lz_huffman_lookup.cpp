// A depth-first pass over the tree, LOOKUP_BITS deep at most: each leaf
// fills its 2^(LOOKUP_BITS - depth) entries once, so the work is bounded by
// the look-up's size even for a table with loops.
#include "decoders/lz_huffman_lookup.h"

namespace lz_huffman {

void build_lookup(const State& s, uint32_t* lookup) {
  const uint16_t* table = s.code_table;
  struct Item {
    uint16_t node, prefix;
    uint8_t depth;
  } stack[2 * LOOKUP_BITS + 2];
  unsigned top = 0;
  stack[top++] = {static_cast<uint16_t>(s.node_count - 2), 0, 0};
  while (top != 0) {
    const Item it = stack[--top];
    for (unsigned b = 0; b < 2; ++b) {
      const uint16_t x = table[it.node + b];
      const uint16_t prefix = static_cast<uint16_t>(it.prefix | (b << it.depth));
      const unsigned depth = it.depth + 1u;
      if (x & LEAF_FLAG) {
        const uint32_t e = (x & 0x1FFu) << SYMBOL_SHIFT | depth | depth << FIRST_LENGTH_SHIFT;
        for (unsigned i = prefix; i < LOOKUP_SIZE; i += 1u << depth) lookup[i] = e;
      } else if (depth == LOOKUP_BITS) {
        lookup[prefix] = LONG_CODE;
      } else {
        stack[top++] = {x, prefix, static_cast<uint8_t>(depth)};
      }
    }
  }
}

// Entry i >> n holds the next code when it is no longer than the bits left;
// pairs keep their first symbol and length, so the order does not matter.
void pair_literals(uint32_t* lookup) {
  for (unsigned i = 0; i < LOOKUP_SIZE; ++i) {
    const uint32_t e = lookup[i];
    const uint32_t n = e & DROP_MASK, sym = (e >> SYMBOL_SHIFT) & 0x1FF;
    if ((e & LONG_CODE) || sym > 255 || n >= LOOKUP_BITS) continue;
    const uint32_t next = lookup[i >> n];
    const uint32_t n2 = (next >> FIRST_LENGTH_SHIFT) & 0xF, sym2 = (next >> SYMBOL_SHIFT) & 0x1FF;
    if ((next & LONG_CODE) || sym2 > 255 || n + n2 > LOOKUP_BITS) continue;
    lookup[i] = (n + n2) | PAIR | (sym << SYMBOL_SHIFT) | (sym2 << SECOND_SHIFT) | (n << FIRST_LENGTH_SHIFT);
  }
}

}  // namespace lz_huffman
