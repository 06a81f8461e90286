// Wraps the 16-bit load image in an MZ header: the build's last step.
//
//   mzexe PROGRAM.ELF IMAGE.BIN OUT.EXE
//
// IMAGE.BIN is the load image (code, then the data segment at a paragraph
// boundary); the link's symbols in PROGRAM.ELF give the entry, where the data
// segment begins and where its stack ends. The header needs no relocations:
// the code runs at CS:0000, the data segment is DS = ES = SS. Header and
// image are padded to whole 512-byte pages, so that an archive appended
// behind the file is never loaded into memory.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "format/stub_configuration.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t HEADER_SIZE = 32;
constexpr uint32_t PAGE = 512;

bool read_all(const char* path, Bytes& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

uint32_t u32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The global and absolute symbols of a 32-bit little-endian ELF file.
bool read_symbols(const Bytes& elf, std::map<std::string, uint32_t>& symbols) {
  if (elf.size() < 52 || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[4] != 1 || elf[5] != 1)
    return false;
  const uint32_t shoff = u32(elf, 32);
  const uint16_t shentsize = u16(elf, 46);
  const uint16_t shnum = u16(elf, 48);
  if (shoff + static_cast<uint64_t>(shentsize) * shnum > elf.size()) return false;
  for (uint16_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + static_cast<size_t>(i) * shentsize;
    if (u32(elf, sh + 4) != 2) continue;  // SHT_SYMTAB
    const uint32_t offset = u32(elf, sh + 16);
    const uint32_t size = u32(elf, sh + 20);
    const uint32_t link = u32(elf, sh + 24);
    const size_t strtab_header = shoff + static_cast<size_t>(link) * shentsize;
    const uint32_t strtab = u32(elf, strtab_header + 16);
    const uint32_t strtab_size = u32(elf, strtab_header + 20);
    if (offset + static_cast<uint64_t>(size) > elf.size() || strtab + static_cast<uint64_t>(strtab_size) > elf.size())
      return false;
    for (uint32_t at = offset; at + 16 <= offset + size; at += 16) {
      const uint32_t name = u32(elf, at);
      if (name >= strtab_size) continue;
      const char* text = reinterpret_cast<const char*>(elf.data() + strtab + name);
      symbols[std::string(text, strnlen(text, strtab_size - name))] = u32(elf, at + 4);
    }
    return true;
  }
  return false;
}

// How often the configuration block's signature appears in b.
size_t signatures_in(const Bytes& b) {
  size_t count = 0;
  for (size_t i = 0; i + CONFIGURATION_SIGNATURE_SIZE <= b.size(); ++i)
    if (std::memcmp(b.data() + i, CONFIGURATION_SIGNATURE, CONFIGURATION_SIGNATURE_SIZE) == 0) ++count;
  return count;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "mzexe: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: mzexe PROGRAM.ELF IMAGE.BIN OUT.EXE");
  Bytes elf, image;
  if (!read_all(argv[1], elf)) return fail(std::string("cannot read ") + argv[1]);
  if (!read_all(argv[2], image)) return fail(std::string("cannot read ") + argv[2]);
  std::map<std::string, uint32_t> symbols;
  if (!read_symbols(elf, symbols)) return fail(std::string(argv[1]) + " is no 32-bit ELF file with symbols");
  for (const char* name : {"_start", "__code_end", "__data_load", "__data_end", "__bss_start", "__bss_end",
                           "__stack_top", "STACK_SIZE"}) {
    if (symbols.count(name) == 0) return fail(std::string("symbol ") + name + " missing");
  }
  const uint32_t entry = symbols["_start"];
  const uint32_t data_load = symbols["__data_load"];
  const uint32_t stack_top = symbols["__stack_top"];
  if (data_load % 16 != 0 || data_load > 0xFFFF0 || stack_top >= 0x10000 || entry >= 0x10000)
    return fail("the layout does not fit real mode");
  if (image.size() != data_load + symbols["__data_end"])
    return fail("the image does not end where the data segment's initialised part does");
  if (signatures_in(image) != 1)
    return fail("the configuration signature must appear exactly once in the image");

  Bytes exe(HEADER_SIZE, 0);
  exe.insert(exe.end(), image.begin(), image.end());
  exe.resize((exe.size() + PAGE - 1) / PAGE * PAGE, 0);
  const uint32_t loaded = static_cast<uint32_t>(exe.size()) - HEADER_SIZE;
  const uint32_t needed = data_load + stack_top;  // bytes from the load segment to the top of the stack
  const uint32_t extra = needed > loaded ? (needed - loaded + 15) / 16 : 0;
  const uint32_t pages = static_cast<uint32_t>(exe.size()) / PAGE;
  if (pages > 0xFFFF || extra > 0xFFFF) return fail("image too large");

  exe[0] = 'M';
  exe[1] = 'Z';
  put16(exe, 2, 0);         // e_cblp: the last page is full
  put16(exe, 4, pages);     // e_cp
  put16(exe, 6, 0);         // e_crlc: no relocations
  put16(exe, 8, HEADER_SIZE / 16);
  put16(exe, 10, extra);    // e_minalloc: .bss and stack beyond the loaded pages
  put16(exe, 12, 0xFFFF);   // e_maxalloc: all memory, as usual; start-up gives back the rest
  put16(exe, 14, data_load / 16);  // e_ss
  put16(exe, 16, stack_top);       // e_sp
  put16(exe, 18, 0);               // e_csum
  put16(exe, 20, entry);           // e_ip
  put16(exe, 22, 0);               // e_cs
  put16(exe, 24, 0x1C);            // e_lfarlc
  put16(exe, 26, 0);               // e_ovno

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
  if (!out.flush()) return fail(std::string("cannot write ") + argv[3]);

  const uint32_t own_block = 16 + (needed + 15) / 16;
  std::printf("%s: %zu bytes; code %u, data %u, .bss %u, stack %u bytes; own block %u paragraphs (%u bytes)\n",
              argv[3], exe.size(), symbols["__code_end"], symbols["__data_end"],
              symbols["__bss_end"] - symbols["__bss_start"], symbols["STACK_SIZE"], own_block, own_block * 16);
  return 0;
}
