#include "platform/dos.h"
#include "startup/startup.h"

namespace {
constexpr uint16_t TAIL_START = 0x81;
constexpr uint16_t TAIL_END = 0x100;  // the tail never reaches past the prefix
constexpr uint8_t CR = 0x0D;
}  // namespace

void parse_command_tail(ExtractorState& s) {
  char* const target_prefix = s.target_prefix;
  const uint16_t psp = dos::psp_segment();
  uint16_t at = TAIL_START;
  uint16_t length = 0;
  auto byte = [&]() -> uint8_t { return at < TAIL_END ? dos::peek_byte(psp, at) : CR; };

  for (;;) {
    uint8_t c = byte();
    if (c == CR) break;
    if (c <= 0x20) {
      ++at;
      continue;
    }
    if (c == '/') {
      ++at;
      c = byte();
      if (c == 'W' || c == 'w') s.overwrite_all = 1;
      // The letter's own place ends the token on a space or CR; after it only
      // those two do, so a tab or another letter is part of the switch.
      while (c != ' ' && c != CR) {
        ++at;
        c = byte();
      }
      continue;
    }
    length = 0;
    while (c > 0x20) {
      target_prefix[length++] = static_cast<char>(c);
      ++at;
      c = byte();
    }
    if (target_prefix[length - 1] != '\\' && target_prefix[length - 1] != ':')
      target_prefix[length++] = '\\';
  }
  target_prefix[length] = 0;
}
