/*
 * Plays DOS memory management over one static array, with a sorted table of the blocks taken.
 * build_process must run first: it fills the environment and the program segment prefix and enters
 * the program's own block. That block reaches to END, so allocate finds no room until resize has
 * shrunk it.
 */
#include "platform/arena.h"

#include <cstring>

namespace arena {

alignas(16) uint8_t memory[PARAGRAPHS * 16];

namespace {

// Allocated blocks, sorted by segment; the program's own block first. The
// stub asks for three blocks and resizes one.
struct Block {
  uint16_t segment;
  uint16_t paragraphs;
};
constexpr int MAX_BLOCKS = 16;
Block blocks[MAX_BLOCKS];
int block_count = 0;

uint32_t largest_free_block() {
  uint32_t best = 0;
  // Kept in 32 bits, as a segment plus a length can pass 0xFFFF: 0xF000 + 0x1000 would wrap to 0.
  uint32_t from = PSP_SEGMENT;
  for (int i = 0; i < block_count; ++i) {
    if (blocks[i].segment > from && blocks[i].segment - from > best) best = blocks[i].segment - from;
    from = static_cast<uint32_t>(blocks[i].segment) + blocks[i].paragraphs;
  }
  if (END > from && END - from > best) best = END - from;
  return best;
}

}  // namespace

bool build_process(const char* strings, size_t strings_size, const char* own_path, const char* tail,
                   size_t tail_length) {
  uint8_t* env = at(ENVIRONMENT_SEGMENT);
  const size_t env_room = (PSP_SEGMENT - ENVIRONMENT_SEGMENT) * 16u;
  const size_t own_length = std::strlen(own_path);
  // Room for the count word, the path and its NUL behind the strings, which must bring their own
  // closing empty string.
  if (strings_size + 2 + own_length + 1 > env_room) return false;
  std::memcpy(env, strings, strings_size);
  size_t n = strings_size;
  env[n++] = 1;
  env[n++] = 0;
  std::memcpy(env + n, own_path, own_length + 1);

  uint8_t* psp = at(PSP_SEGMENT);
  psp[0] = 0xCD;  // INT 20h, as every program segment prefix begins
  psp[1] = 0x20;
  psp[0x2C] = static_cast<uint8_t>(ENVIRONMENT_SEGMENT);
  psp[0x2D] = static_cast<uint8_t>(ENVIRONMENT_SEGMENT >> 8);
  // The length byte leaves out the closing carriage return.
  psp[0x80] = static_cast<uint8_t>(tail_length);
  std::memcpy(psp + 0x81, tail, tail_length);
  psp[0x81 + tail_length] = 0x0D;

  blocks[0] = {PSP_SEGMENT, static_cast<uint16_t>(END - PSP_SEGMENT)};
  block_count = 1;
  return true;
}

bool allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest_free) {
  uint32_t cursor = PSP_SEGMENT;
  // First fit: each round tests the gap from cursor to the next block, or to END after the last.
  // Between a block at 0x200 of 0x50 paragraphs and one at 0x300, up to 0xB0 fit, starting at
  // 0x250. A full table fails like a lack of room.
  for (int index = 0; index <= block_count && block_count < MAX_BLOCKS; ++index) {
    const uint32_t end = index < block_count ? blocks[index].segment : END;
    if (end >= cursor && end - cursor >= paragraphs && paragraphs != 0) {
      for (int i = block_count; i > index; --i) blocks[i] = blocks[i - 1];
      blocks[index] = {static_cast<uint16_t>(cursor), paragraphs};
      ++block_count;
      segment = static_cast<uint16_t>(cursor);
      return true;
    }
    if (index < block_count) cursor = static_cast<uint32_t>(blocks[index].segment) + blocks[index].paragraphs;
  }
  largest_free = static_cast<uint16_t>(largest_free_block());
  return false;
}

bool resize(uint16_t segment, uint16_t paragraphs, bool& invalid_block) {
  invalid_block = false;
  for (int i = 0; i < block_count; ++i) {
    if (blocks[i].segment != segment) continue;
    // A block grows only in place; on failure it keeps its old size.
    const uint32_t limit = i + 1 < block_count ? blocks[i + 1].segment : END;
    if (static_cast<uint32_t>(segment) + paragraphs > limit) return false;
    blocks[i].paragraphs = paragraphs;
    return true;
  }
  invalid_block = true;
  return false;
}

}  // namespace arena
