// Putting a stub in front of an archive: the stub chosen by --stub, read and
// checked, and written with its configuration pointing behind itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tool/archive_io.h"

namespace tool {

// The choices of --stub, for the help of create and wrap.
extern const char STUB_CHOICES[];

struct Stub {
  Bytes bytes;
  std::vector<size_t> config_positions;  // two in the dual stub: its DOS program's first
};

// The file of a --stub choice: one of ours where it was found ("" when it
// is missing), or the path given.
std::string stub_path(const std::string& choice);

// One of our stubs by its --stub name, or any stub file by its path.
Stub load_stub(const std::string& choice);

// The mode of a file made with the stub of that --stub choice.
unsigned output_mode(const std::string& stub_choice);

// The stub with its configuration pointing at the archive right behind it,
// as the first bytes of out.
void write_stub(AtomicFile& out, Stub& stub, const std::string& out_path);

}  // namespace tool
