// Where the tool finds the stubs it ships with.
#pragma once

#include <string>
#include <vector>

namespace tool {

// The places a stub named `file` is looked for, in order: next to the sfx86
// program itself (a build tree), then in lib/sfx86/ beside the bin/ that
// holds it (an installed tree). Both are relative to the program's own
// location, so an installed tree can be moved as a whole.
std::vector<std::string> stub_candidates(const std::string& program_path, const std::string& file);

// The first of the candidates for the running program that exists, or ""
// when there is none.
std::string find_stub(const std::string& file);

// The running program's own path, from /proc/self/exe.
std::string own_program_path();

}  // namespace tool
