// How fast SFX86.EXE expands a demo-sized archive under DOSBox.
//
//   dos_bench [CYCLES]      CYCLES as in dosbox.conf: "max" (default) or
//                           "fixed 26800" (about a 486DX2-66), ...
//
// For each method with an encoder, one self-extracting file holds the sample
// files (about 400 KB) packed with that method. One DOSBox start runs it
// RUNS times; a start that runs the stub on an empty archive as often is the
// baseline, and the difference divided by RUNS is the time of one run.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "stub_cases.h"

using namespace e2e;

namespace {

constexpr int RUNS = 5;
constexpr int STARTS = 3;  // the best of these DOSBox starts counts

using stub_cases::sample_text;

double dosbox_seconds(const std::string& drive, const std::string& cycles) {
  write_file(drive + "/DOSBOX.CNF", text("[sdl]\noutput=surface\n[cpu]\ncycles=" + cycles +
                                         "\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"));
  const std::string command = "cd '" + drive + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox "
                              "-conf DOSBOX.CNF -c 'mount c \"" + drive + "\"' -c 'c:' -c 'CALL RUN.BAT' -c 'exit' "
                              ">/dev/null 2>&1";
  double best = 1e9;
  for (int i = 0; i < STARTS; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "DOSBox failed: %s\n", command.c_str());
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Seconds for one DOSBox start that runs the self-extracting file RUNS times.
double time_runs(const Bytes& sfx, const std::string& cycles) {
  TempDir drive;
  write_file(drive.path + "/SETUP.EXE", sfx);
  std::string batch = "@ECHO OFF\r\n";
  for (int i = 0; i < RUNS; ++i) batch += "SETUP.EXE /W >NUL\r\n";
  write_file(drive.path + "/RUN.BAT", text(batch));
  return dosbox_seconds(drive.path, cycles);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "dosbox is not installed\n");
    return 1;
  }
  const std::string cycles = argc > 1 ? argv[1] : "max";
  std::vector<std::pair<std::string, Bytes>> files;
  for (const char* name : {"CRC16.CPP", "README.TXT", "STORY.TXT", "TABLE.DAT"}) {
    Bytes b = read_file(std::string(SFX86_SOURCE_DIR) + "/examples/files/" + name);
    if (!b.empty()) files.emplace_back(name, b);
  }
  files.emplace_back("MANUAL.TXT", sample_text(150000));
  files.emplace_back("NOISE.BIN", random_bytes(100000, 5));
  size_t expanded = 0;
  for (const auto& f : files) expanded += f.second.size();

  const uint8_t methods[] = {Stored, RunLength, LzwRle, Lzw13, AdaptiveLzw, LzHuffman};

  const double baseline = time_runs(self_extracting_with(SFX86_DOS_EXE, arc::END, "SETUP.EXE"), cycles);
  std::printf("DOSBox cycles=%s, %zu files, %zu bytes expanded; %d runs per start, baseline %.2f s\n",
              cycles.c_str(), files.size(), expanded, RUNS, baseline);
  std::printf("method  archive bytes  s per run  KB/s expanded\n");
  for (uint8_t method : methods) {
    std::string archive;
    size_t members = 0;
    for (const auto& [name, bytes] : files) {
      const std::string data = as_string(bytes);
      // Method 8 with codes of up to 12 bits.
      const std::string stream = method == Stored ? data : arc::encode(method, data, 12);
      if (stream.empty() && !data.empty()) break;
      archive += arc::entry(arc::packed(name, data, method, stream));
      ++members;
    }
    if (members != files.size()) {
      std::printf("%6u  (no encoder)\n", method);
      continue;
    }
    archive += arc::END;
    const double seconds =
        (time_runs(self_extracting_with(SFX86_DOS_EXE, archive, "SETUP.EXE"), cycles) - baseline) / RUNS;
    std::printf("%6u  %13zu  %9.3f  %13.0f\n", method, archive.size(), seconds,
                seconds > 0 ? static_cast<double>(expanded) / 1024.0 / seconds : 0.0);
  }
  return 0;
}
