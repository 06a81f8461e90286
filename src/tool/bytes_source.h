// A file's bytes as the archive walker reads them (archive/walker.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "tool/archive_io.h"

namespace tool {

// The file's bytes as the walker reads them. Files the tool reads are below
// 4 GB, as positions are for the stub.
struct BytesSource {
  explicit BytesSource(const Bytes& bytes) : file(bytes) {}
  const Bytes& file;
  uint32_t position = 0;
  std::string text;  // comment text read so far

  uint32_t take(uint16_t count) const {
    const uint32_t size = this->size();
    return position >= size ? 0 : std::min<uint32_t>(count, size - position);
  }
  dos::Result read(void* into, uint16_t count) {
    const uint32_t n = take(count);
    std::memcpy(into, file.data() + position, n);
    position += n;
    return {true, static_cast<uint16_t>(n)};
  }
  dos::Result read_text(uint16_t count) {
    const uint32_t n = take(count);
    text.append(reinterpret_cast<const char*>(file.data()) + position, n);
    position += n;
    return {true, static_cast<uint16_t>(n)};
  }
  void seek(uint32_t to) { position = to; }
  uint32_t size() const { return static_cast<uint32_t>(std::min<size_t>(file.size(), 0xFFFFFFFFu)); }
};


}  // namespace tool
