// Which stored names the stub writes. A member's name comes from the
// archive, so it may not reach outside the target directory or open a device.
#pragma once

#include <cstdint>

#include "format/archive.h"

// DOS reaches these devices under any extension.
constexpr uint16_t DEVICE_NAME_COUNT = 12;
constexpr const char* DEVICE_NAMES[DEVICE_NAME_COUNT] = {
    "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

// True when the part of name before its first dot (trailing spaces dropped,
// as DOS pads names) is a device name, in any case.
inline bool is_device_name(const char* name) {
  uint16_t base = 0;
  while (name[base] != 0 && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  for (const char* device : DEVICE_NAMES) {
    uint16_t i = 0;
    for (; i < base && device[i] != 0; ++i) {
      uint8_t c = static_cast<uint8_t>(name[i]);
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
      if (c != static_cast<uint8_t>(device[i])) break;
    }
    if (i == base && device[i] == 0) return true;
  }
  return false;
}

// A stored name is written only when it is a plain file name: NUL-terminated
// within its 13 bytes, not empty, not "." or "..", no path separator, drive
// colon, wildcard or control byte, and not the name of a DOS device.
inline bool is_plain_file_name(const char* name) {
  uint16_t length = 0;
  while (length < NAME_FIELD_SIZE && name[length] != 0) ++length;
  if (length == 0 || length == NAME_FIELD_SIZE) return false;
  if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) return false;
  for (uint16_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
  }
  return !is_device_name(name);
}
