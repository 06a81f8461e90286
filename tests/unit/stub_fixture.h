// The fixture for tests of the stub on the simulated DOS, and the screen
// lines they expect.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "archive_builder.h"
#include "console/console.h"
#include "extract/extractor_state.h"
#include "platform/sim/sim.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"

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
  std::unique_ptr<HostDecoderContext> decoder_context = std::make_unique<HostDecoderContext>();
  static inline const std::string SFX = "C:\\SFX.EXE";

  // The run record of the last run; a fresh one for every run.
  static inline ExtractorState state = {};
  static inline uint32_t archive_at = STUB_SIZE;

  void SetUp() override {
    sim::reset();
    state = ExtractorState{};
    set_archive_offset(STUB_SIZE);
    set_own_file_name("SFX.EXE");
  }

  static void set_archive_offset(uint32_t offset) { archive_at = offset; }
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
  uint8_t run(const std::string& tail = "") {
    sim::set_command_tail(tail);
    state = ExtractorState{};
    state.archive_offset = archive_at;
    state.decoder_context = decoder_context.get();  // as the host entry sets it
    return run_stub(state);
  }

  static std::string contents(const std::string& path) { return sim::file(path).bytes; }
};
