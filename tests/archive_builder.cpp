/*
 * Builds archives for tests as byte strings, piece by piece: entry headers, extended records,
 * compressed streams and the stub's configuration. Pieces are joined by plain concatenation, so a
 * test can leave one out, cut it or reorder it. An Entry carries optional sizes and a CRC; where
 * they are unset, header works them out from the data. The last functions go the other way and
 * read a configuration back out of a stub image.
 */
#include "archive_builder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
#include "extract/crc16.h"
#include "format/little_endian.h"

namespace arc {

namespace {
// Copies the struct's memory as it stands, so T must be laid out exactly like the file format;
// multi-byte fields are filled through put_u16 and put_u32 beforehand.
template <typename T>
std::string bytes_of(const T& block) {
  return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}
}  // namespace

uint16_t crc(const std::string& data) {
  uint16_t c = 0;
  // crc16_update takes a 16-bit count, so the data goes in pieces: 70000 bytes are fed as 32768,
  // 32768 and 4464. Empty data gives 0.
  for (size_t at = 0; at < data.size(); at += 0x8000) {
    const size_t n = std::min<size_t>(0x8000, data.size() - at);
    c = crc16_update(c, static_cast<uint16_t>(n), reinterpret_cast<const uint8_t*>(data.data() + at));
  }
  return c;
}

Entry make(const std::string& name, const std::string& data, uint8_t method) {
  Entry e;
  e.name = name;
  e.data = data;
  e.method = method;
  return e;
}

// The CRC and expanded size come from the original, while the compressed size is left to header,
// which takes it from the stream: 10 bytes packed into 6 give 10 and 6.
Entry packed(const std::string& name, const std::string& original, uint8_t method, const std::string& stream) {
  Entry e = make(name, stream, method);
  e.crc16 = crc(original);
  e.expanded_size = static_cast<uint32_t>(original.size());
  return e;
}

std::string header(const Entry& e) {
  EntryHeader h{};
  h.marker = e.marker;
  h.method = e.method;
  // A longer name is cut to the field and then has no NUL behind it; a shorter one is padded by
  // the zeroed struct.
  std::memcpy(h.name, e.name.data(), std::min(e.name.size(), sizeof h.name));
  const uint32_t size = static_cast<uint32_t>(e.data.size());
  // A value set in the Entry wins over the real one, which lets a test write a header that
  // contradicts its data.
  put_u32(h.compressed_size, e.compressed_size.value_or(size));
  put_u16(h.date, e.date);
  put_u16(h.time, e.time);
  put_u16(h.crc16, e.crc16.value_or(crc(e.data)));
  put_u32(h.expanded_size, e.expanded_size.value_or(size));
  return bytes_of(h);
}

std::string entry(const Entry& e) { return header(e) + e.data; }

std::string stored(const std::string& name, const std::string& data) { return entry(make(name, data)); }

std::string header_start(uint8_t method) {
  return {static_cast<char>(ENTRY_MARKER), static_cast<char>(method)};
}

// The length is written as given and no data is added, so a test can claim more than follows.
std::string record_header(uint8_t type, uint16_t entry_number, uint32_t length, uint8_t marker) {
  ExtendedRecord r{};
  r.marker = marker;
  r.record_type = type;
  put_u16(r.entry_number, entry_number);
  put_u32(r.data_length, length);
  return bytes_of(r);
}

std::string record(uint8_t type, uint16_t entry_number, const std::string& data) {
  return record_header(type, entry_number, static_cast<uint32_t>(data.size())) + data;
}

std::string comment(uint16_t entry_number, const std::string& text) {
  return record(RECORD_COMMENT, entry_number, text);
}

// Repeatable: the same n and seed give the same bytes.
std::string filler(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    uint8_t b = static_cast<uint8_t>(x >> 16);
    // Replaces both marker bytes, so a scan for an entry or record marker finds none inside the
    // filler.
    if (b == ENTRY_MARKER || b == RECORD_MARKER) b = 0x20;
    c = static_cast<char>(b);
  }
  return s;
}

// lzw_rle_width matters for LzwRle alone, as Lzw13 is fixed at 13. A method without a case gives
// an empty string.
std::string encode(uint8_t method, const std::string& data, unsigned lzw_rle_width) {
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<uint8_t> stream;
  switch (method) {
    case RunLength: stream = encode_run_length(d, data.size()); break;
    case LzwRle: stream = encode_lzw(d, data.size(), lzw_rle_width, true); break;
    case Lzw13: stream = encode_lzw(d, data.size(), 13, false); break;
    case AdaptiveLzw: stream = encode_adaptive_lzw(d, data.size()); break;
    case LzHuffman: stream = encode_lz_huffman(d, data.size()); break;
    default: break;
  }
  return std::string(stream.begin(), stream.end());
}

std::string configuration(uint32_t archive_offset, const std::string& own_name) {
  StubConfiguration c{};
  put_u32(c.archive_offset, archive_offset);
  std::memcpy(c.own_file_name, own_name.data(), std::min(own_name.size(), sizeof c.own_file_name));
  return bytes_of(c);
}

std::string configuration_block() {
  ConfigurationBlock b{};
  std::memcpy(b.signature, CONFIGURATION_SIGNATURE, sizeof b.signature);
  return bytes_of(b);
}

// Returns the position of the configuration inside the block, not of the signature; npos is passed
// through without the offset added.
size_t find_configuration(const std::string& image, size_t from) {
  const std::string signature(reinterpret_cast<const char*>(CONFIGURATION_SIGNATURE), CONFIGURATION_SIGNATURE_SIZE);
  const size_t at = image.find(signature, from);
  return at == std::string::npos ? at : at + offsetof(ConfigurationBlock, configuration);
}

StubConfiguration configuration_at(const std::string& image, size_t at) {
  StubConfiguration c{};
  // An image that ends early leaves the remaining fields zero, and npos from find_configuration
  // gives an all-zero result, since it is not below any size.
  if (at < image.size()) std::memcpy(&c, image.data() + at, std::min(sizeof c, image.size() - at));
  return c;
}

}  // namespace arc
