// The files create packs: the command line's files and directories, each
// with the name it is stored under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/file_io.h"

namespace tool {

struct Input {
  std::string path;
  std::string stored;
  uint64_t size = 0;  // when gathered, for the progress line
};

// The regular files named in args ("-" standard input), directories opened
// one level deep. Every problem is collected in problems so that all are
// reported at once; notes gets a line for each input stored under another
// name than its own. The output file (output) is never packed into itself:
// named in args it is a problem, found in a directory it is passed over
// with a note.
std::vector<Input> gather_inputs(const std::vector<std::string>& args, const std::optional<FileId>& output,
                                 std::vector<std::string>& problems, std::vector<std::string>& notes);

}  // namespace tool
