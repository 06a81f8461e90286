// Composes one file that is the DOS stub under DOS and the Windows stub
// under Windows: the build's last step.
//
//   dualexe DOS.EXE WINDOWS.EXE OUT.EXE
//
// DOS runs the MZ program and ignores everything behind the image its header
// describes; Windows reads only e_lfanew from the MZ header and runs the PE
// program it points at. So the file is:
//
//   MZ header, widened to 4 paragraphs so that e_lfanew (0x3C) lies in it
//   the DOS program's load image, padded to whole 512-byte pages
//   the PE headers and section table, padded to the file alignment
//   the PE sections, every one moved by the same multiple of the alignment
//
// An archive appended behind it all is seen by both programs, each through
// its own configuration block: the file holds two, the DOS part's first.
// Windows maps the first SizeOfHeaders bytes (the whole DOS part with them)
// below the first section, which is why the PE program is linked with its
// sections 32 KB apart.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/stub_configuration.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t PAGE = 512;
constexpr uint32_t WIDE_HEADER = 64;  // 4 paragraphs: e_lfanew at 0x3C is part of it

bool read_all(const char* path, Bytes& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

uint32_t u16(const Bytes& b, size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); }
uint32_t u32(const Bytes& b, size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// How often the configuration block's signature appears in b.
size_t signatures_in(const Bytes& b) {
  size_t count = 0;
  for (size_t i = 0; i + CONFIGURATION_SIGNATURE_SIZE <= b.size(); ++i)
    if (std::memcmp(b.data() + i, CONFIGURATION_SIGNATURE, CONFIGURATION_SIGNATURE_SIZE) == 0) ++count;
  return count;
}

struct Failure {
  std::string message;
};

// The DOS program with its header widened to 4 paragraphs and e_lfanew
// pointing behind it; its load image, entry and stack stay as they were.
Bytes widen_dos_program(const Bytes& dos) {
  if (dos.size() < 32 || dos[0] != 'M' || dos[1] != 'Z') throw Failure{"the DOS program is no MZ file"};
  const uint32_t header = u16(dos, 8) * 16;
  const uint32_t pages = u16(dos, 4);
  const uint32_t last = u16(dos, 2);
  const uint32_t size = last == 0 ? pages * PAGE : (pages - 1) * PAGE + last;
  if (u16(dos, 6) != 0) throw Failure{"the DOS program has relocations"};
  if (header < 28 || size < header || size > dos.size()) throw Failure{"the DOS program's header is not sound"};

  Bytes out(WIDE_HEADER, 0);
  std::copy(dos.begin(), dos.begin() + 28, out.begin());
  out.insert(out.end(), dos.begin() + header, dos.begin() + size);
  out.resize(align_up(static_cast<uint32_t>(out.size()), PAGE), 0);

  // Memory beyond the loaded bytes (.bss and stack) counted from the load
  // segment, as before.
  const uint32_t old_loaded = pages * PAGE - header;
  const uint32_t needed = old_loaded + u16(dos, 10) * 16;
  const uint32_t loaded = static_cast<uint32_t>(out.size()) - WIDE_HEADER;
  const uint32_t extra = needed > loaded ? (needed - loaded + 15) / 16 : 0;
  if (out.size() / PAGE > 0xFFFF || extra > 0xFFFF) throw Failure{"the DOS program is too large"};
  put16(out, 2, 0);                          // e_cblp: the last page is full
  put16(out, 4, static_cast<uint32_t>(out.size() / PAGE));
  put16(out, 8, WIDE_HEADER / 16);           // e_cparhdr
  put16(out, 10, extra);                     // e_minalloc
  put16(out, 0x18, WIDE_HEADER);             // e_lfarlc: a file with a new-format part
  put32(out, 0x3C, static_cast<uint32_t>(out.size()));  // e_lfanew: the PE headers follow
  return out;
}

// The PE program's headers and sections behind the DOS part in out, every file offset
// moved along.
Bytes append_pe_program(Bytes out, const Bytes& pe) {
  if (pe.size() < 0x40 || pe[0] != 'M' || pe[1] != 'Z') throw Failure{"the Windows program is no MZ file"};
  const uint32_t pe_at = u32(pe, 0x3C);
  if (pe_at + 24 > pe.size() || std::memcmp(&pe[pe_at], "PE\0\0", 4) != 0)
    throw Failure{"the Windows program has no PE headers"};
  const uint32_t sections = u16(pe, pe_at + 6);
  const uint32_t optional_size = u16(pe, pe_at + 20);
  const uint32_t opt = pe_at + 24;
  if (opt + optional_size + sections * 40 > pe.size() || u16(pe, opt) != 0x20B)
    throw Failure{"the Windows program is no 64-bit PE program"};
  if (u32(pe, pe_at + 12) != 0) throw Failure{"the Windows program has a symbol table: link it with -s"};
  const uint32_t section_alignment = u32(pe, opt + 32);
  const uint32_t file_alignment = u32(pe, opt + 36);
  const uint32_t old_headers = u32(pe, opt + 60);
  const uint32_t directories = u32(pe, opt + 108);
  // The certificate and debug directories hold file offsets of their own.
  for (uint32_t d : {4u, 6u}) {
    if (d < directories && u32(pe, opt + 112 + d * 8 + 4) != 0)
      throw Failure{"the Windows program has a certificate or debug directory"};
  }
  const uint32_t table = opt + optional_size;
  const uint32_t headers_end = table + sections * 40;
  if (file_alignment == 0 || old_headers < headers_end || old_headers > pe.size())
    throw Failure{"the Windows program's headers are not sound"};

  const uint32_t pe_new = static_cast<uint32_t>(out.size());  // a whole number of pages
  const uint32_t new_headers = align_up(pe_new + (headers_end - pe_at), file_alignment);
  const uint32_t shift = new_headers - old_headers;
  uint32_t first_section = 0xFFFFFFFF;
  for (uint32_t s = 0; s < sections; ++s) {
    const uint32_t va = u32(pe, table + s * 40 + 12);
    if (va < first_section) first_section = va;
  }
  if (new_headers > first_section || new_headers > section_alignment)
    throw Failure{"the DOS program does not fit below the first section: link the Windows program with "
                  "a larger --section-alignment"};

  out.insert(out.end(), pe.begin() + pe_at, pe.begin() + headers_end);
  out.resize(new_headers, 0);
  out.insert(out.end(), pe.begin() + old_headers, pe.end());

  const uint32_t opt_new = pe_new + 24;
  put32(out, opt_new + 60, new_headers);  // SizeOfHeaders
  put32(out, opt_new + 64, 0);            // CheckSum: an appended archive changes it anyway
  const uint32_t table_new = opt_new + optional_size;
  for (uint32_t s = 0; s < sections; ++s) {
    const size_t at = table_new + s * 40;
    if (u32(out, at + 24) != 0 || u32(out, at + 28) != 0)
      throw Failure{"a section has relocations or line numbers"};
    if (const uint32_t raw = u32(out, at + 20)) put32(out, at + 20, raw + shift);  // PointerToRawData
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dualexe DOS.EXE WINDOWS.EXE OUT.EXE\n");
    return 2;
  }
  Bytes dos, pe;
  if (!read_all(argv[1], dos) || !read_all(argv[2], pe)) {
    std::fprintf(stderr, "dualexe: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  try {
    const Bytes dos_part = widen_dos_program(dos);
    if (signatures_in(dos_part) != 1 || signatures_in(pe) != 1)
      throw Failure{"each program must hold exactly one configuration block"};
    const Bytes out = append_pe_program(dos_part, pe);
    std::ofstream f(argv[3], std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f.flush()) throw Failure{std::string("cannot write ") + argv[3]};
    std::printf("%s: %zu bytes; DOS part %zu bytes, PE headers at %zu\n", argv[3], out.size(), dos_part.size(),
                dos_part.size());
  } catch (const Failure& failure) {
    std::fprintf(stderr, "dualexe: %s\n", failure.message.c_str());
    return 1;
  }
  return 0;
}
