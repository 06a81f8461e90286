// A file read as the stub reads it, for the commands that look into one.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tool/archive_io.h"
#include "tool/cli.h"
#include "tool/stub_walk.h"

namespace tool {

// An archive or self-extracting file, "-" for standard input (but not from
// a terminal, where no archive comes from).
Bytes read_archive_file(const std::string& path);

// Where the stub behind which the file stands starts its walk; a ToolError
// when the file holds no archive.
size_t archive_offset_in(const Bytes& file, const std::string& path);

// The file as the stub walks it.
struct Walked {
  Bytes file;
  StubWalk walk;
  CommentWalk comments;
  std::vector<DamageNote> notes;
};

// The walk from offset, or from where the stub would start.
Walked walk_file(const std::string& path, std::optional<size_t> offset = std::nullopt);

// Prints, as notes on stderr, those due once `members` rows have been printed.
void notes_up_to(const Walked& w, const std::string& path, size_t members, size_t& next_note);

// Runs each(path, several) for every FILE operand of a command that takes
// one or more, as gzip -l does: a file that fails is reported and the next
// one taken. The worst status of them all.
int for_each_file(const Invocation& inv, const std::function<int(const std::string& path, bool several)>& each);

}  // namespace tool
