#include "console/console.h"
#include "platform/dos.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"

BufferBlock allocate_buffer(uint8_t& exit_status, uint16_t divisor) {
  // A request DOS cannot meet tells the largest free block.
  uint16_t largest = 0;
  dos::allocate_memory(0xFFFF, largest);
  const uint16_t q = static_cast<uint16_t>(largest / divisor);
  if (q >= BUFFER_RESERVE) {
    uint16_t n = static_cast<uint16_t>((q - BUFFER_RESERVE) & ~0x1Fu);
    if (n >= BUFFER_MINIMUM) {
      if (n > BUFFER_MAXIMUM) n = BUFFER_MAXIMUM;
      uint16_t ignored = 0;
      // n is below the largest free block, so this request is met.
      dos::Result r = dos::allocate_memory(n, ignored);
      return {r.value, static_cast<uint16_t>(n * 16)};
    }
  }
  report_out_of_memory(exit_status);
  return {0, 0};
}

const char* locate_own_file(ExtractorState& s) {
  char* const own_path = s.own_path;
  if ((dos::get_version() & 0xFF) < 3) {
    copy_own_file_name(own_path);
    return own_path;
  }
  // The environment strings end with an empty one; behind it come a count
  // word and the program's full path.
  const uint16_t env = s.environment_segment;
  uint16_t at = 0;
  for (;;) {
    while (dos::peek_byte(env, at) != 0) ++at;
    ++at;
    if (dos::peek_byte(env, at) == 0) break;
  }
  at = static_cast<uint16_t>(at + 3);
  uint16_t n = 0;
  for (uint8_t c; (c = dos::peek_byte(env, at)) != 0; ++at) {
    if (n == OWN_PATH_SIZE - 1) {
      n = 0;  // a path that does not fit is not cut into another one
      break;
    }
    own_path[n++] = static_cast<char>(c);
  }
  own_path[n] = 0;
  return own_path;
}
