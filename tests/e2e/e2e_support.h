// Building self-extracting files, and running the real binaries in temporary
// directories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace e2e {

using Bytes = std::vector<uint8_t>;

// The host stub with the archive (made by arc::) appended and its
// configuration written.
Bytes self_extracting(const std::string& archive);
// Any stub file (the DOS build, say) with the archive appended and every
// configuration block in it written; own_name is the 8.3 name the file will
// be run under.
Bytes self_extracting_with(const std::string& stub_path, const std::string& archive,
                           const std::string& own_name = "TEST.EXE");

struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
};

void write_file(const std::string& path, const Bytes& data, bool executable = false);
Bytes read_file(const std::string& path);
bool exists(const std::string& path);

struct RunResult {
  int status = -1;
  std::string out;  // everything the program wrote to standard output
  std::string err;
};

// Runs argv in dir with the given standard input (a pipe that then ends).
RunResult run(const std::vector<std::string>& argv, const std::string& dir, const std::string& input = "");

// What the host console shows for a code page 437 byte string.
std::string screen(const std::string& cp437);
// The console bytes of one member that expands without trouble.
std::string finished_line(const std::string& name, int cells = 10);

Bytes text(const std::string& s);
std::string as_string(const Bytes& b);
Bytes random_bytes(size_t n, uint32_t seed);

}  // namespace e2e
