// The files create packs: the command line's files and directories, each
// with the name it is stored under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct Input {
  std::string path;
  std::string stored;
  uint64_t size = 0;  // when gathered, for the progress line
};

// The regular files named in args, directories opened one level deep.
// Every problem is collected in problems so that all are reported at once;
// mappings gets a line for each input stored under another name than its
// own.
std::vector<Input> gather_inputs(const std::vector<std::string>& args, std::vector<std::string>& problems,
                                 std::vector<std::string>& mappings);

}  // namespace tool
