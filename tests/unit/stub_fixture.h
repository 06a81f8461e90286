// Archive builders and the fixture for tests of the stub on the simulated DOS.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "archive/archive_state.h"
#include "console/console.h"
#include "extract/crc16.h"
#include "extract/extraction_state.h"
#include "extract/output_file.h"
#include "platform/sim/sim.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"

namespace arc {

inline std::string u16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16)); }

inline uint16_t crc(const std::string& data) {
  uint16_t c = 0;
  for (size_t at = 0; at < data.size(); at += 0x8000) {
    const size_t n = std::min<size_t>(0x8000, data.size() - at);
    c = crc16_update(c, static_cast<uint16_t>(n), reinterpret_cast<const uint8_t*>(data.data() + at));
  }
  return c;
}

constexpr uint16_t DATE = (14 << 9) | (7 << 5) | 4;  // 4 July 1994
constexpr uint16_t TIME = (13 << 11) | (37 << 5) | 21;

struct Entry {
  std::string name;
  std::string data;
  uint8_t method = 2;
  std::optional<uint16_t> crc16;               // the data's CRC unless given
  std::optional<uint32_t> compressed_size;     // the data's length unless given
  std::optional<uint32_t> expanded_size;       // the data's length unless given
  uint16_t date = DATE;
  uint16_t time = TIME;
};

inline std::string header(const Entry& e) {
  std::string name = e.name.substr(0, 13);
  name.resize(13, '\0');
  return std::string("\x1A", 1) + static_cast<char>(e.method) + name +
         u32(e.compressed_size.value_or(static_cast<uint32_t>(e.data.size()))) + u16(e.date) + u16(e.time) +
         u16(e.crc16.value_or(crc(e.data))) + u32(e.expanded_size.value_or(static_cast<uint32_t>(e.data.size())));
}

inline Entry make(const std::string& name, const std::string& data, uint8_t method = 2) {
  Entry e;
  e.name = name;
  e.data = data;
  e.method = method;
  return e;
}
inline std::string entry(const Entry& e) { return header(e) + e.data; }
inline std::string stored(const std::string& name, const std::string& data) { return entry(make(name, data)); }

const std::string END("\x1A\x00", 2);
const std::string LIST_END("\xFE\x00", 2);

inline std::string record(uint8_t type, uint16_t entry_number, const std::string& data) {
  return std::string("\xFE", 1) + static_cast<char>(type) + u16(entry_number) +
         u32(static_cast<uint32_t>(data.size())) + data;
}
inline std::string comment(uint16_t entry_number, const std::string& text) { return record(1, entry_number, text); }

// Bytes with no 0x1A and no 0xFE in them, so no scan stops inside.
inline std::string filler(size_t n, uint8_t seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    uint8_t b = static_cast<uint8_t>(x >> 16);
    if (b == 0x1A || b == 0xFE) b = 0x20;
    c = static_cast<char>(b);
  }
  return s;
}

}  // namespace arc

namespace screen {

const std::string EMPTY_BAR = std::string(10, '\xB0') + std::string(10, '\x08');

inline std::string expanding(const std::string& name) { return "Expanding " + name + " " + EMPTY_BAR; }
inline std::string cells(int n) { return std::string(n, '\xDB'); }
inline std::string back(int n) { return std::string(n, '\x08'); }
// The whole line of a member that expanded with all ten cells drawn.
inline std::string finished(const std::string& name, int drawn = 10) {
  return expanding(name) + cells(drawn) + back(drawn) + "Finished. \r\n";
}
inline std::string damaged(const std::string& name, int drawn = 10) {
  return expanding(name) + cells(drawn) + back(drawn) + "CRC mismatch, file damaged.\r\n";
}
const std::string BAD_HEADER = "Warning!  Encountered bad archive header!\r\n";
inline std::string skipped(uint32_t n) { return "Skipped " + std::to_string(n) + " bytes.\r\n"; }

}  // namespace screen

// A fresh machine and a fresh stub for every test. The self-extracting file
// is C:\SFX.EXE: STUB_SIZE bytes of program, then the archive.
class StubTest : public ::testing::Test {
 protected:
  static constexpr uint32_t STUB_SIZE = 64;
  static inline const std::string SFX = "C:\\SFX.EXE";

  void SetUp() override {
    sim::reset();
    archive_reader = ArchiveReaderState{};
    extraction = ExtractionState{};
    exit_status = 0;
    std::memset(target_prefix, 0, sizeof target_prefix);
    overwrite_all = 0;
    set_archive_offset(STUB_SIZE);
    set_own_file_name("SFX.EXE");
  }

  static void set_archive_offset(uint32_t offset) {
    for (int i = 0; i < 4; ++i)
      sfx86_configuration.configuration.archive_offset[i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  static void set_own_file_name(const std::string& name) {
    for (int i = 0; i < 13; ++i)
      sfx86_configuration.configuration.own_file_name[i] = i < static_cast<int>(name.size()) ? name[i] : '\0';
  }

  static std::string stub_bytes() { return "MZ" + std::string(STUB_SIZE - 2, 'x'); }
  // Puts the self-extracting file on the disk.
  static void install(const std::string& archive, const std::string& path = SFX) {
    sim::put_file(path, stub_bytes() + archive);
  }

  // Runs the stub with the tail; the exit status.
  static uint8_t run(const std::string& tail = "") {
    sim::set_command_tail(tail);
    return run_stub();
  }

  static std::string contents(const std::string& path) { return sim::file(path).bytes; }
};
