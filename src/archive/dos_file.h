// The stub's own file as the walker reads it: a DOS handle, each with a
// position of its own, so that the header walk and the comment list never
// move each other.
#pragma once

#include <cstdint>

#include "platform/dos.h"

struct DosFile {
  uint16_t handle;
  // Where comment text goes: the input buffer, lent by the memory plan.
  uint16_t text_segment;

  dos::Result read(void* into, uint16_t count) { return dos::read_file(handle, into, count); }
  dos::Result read_text(uint16_t count) { return dos::read_file_far(handle, text_segment, count); }
  void seek(uint32_t position) {
    uint32_t ignored;
    dos::seek_file(handle, dos::SEEK_FROM_START, position, ignored);
  }
  uint32_t size() {
    uint32_t end = 0;
    dos::seek_file(handle, dos::SEEK_FROM_END, 0, end);
    return end;
  }
};
