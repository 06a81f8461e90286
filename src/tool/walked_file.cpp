#include "tool/walked_file.h"

#include <unistd.h>

#include <algorithm>

namespace tool {

Bytes read_archive_file(const std::string& path) {
  if (path == STANDARD_STREAM && isatty(0))
    throw ToolError("standard input is a terminal; not reading an archive from it");
  return read_input(path, READ_LIMIT, "too large for an archive");
}

size_t archive_offset_in(const Bytes& file, const std::string& path) {
  std::optional<size_t> offset = locate_archive(file);
  if (!offset) throw ToolError(input_shown(path) + ": no archive found");
  return *offset;
}

Walked walk_file(const std::string& path, std::optional<size_t> offset) {
  Walked w;
  w.file = read_archive_file(path);
  w.walk = walk_like_stub(w.file, offset ? *offset : archive_offset_in(w.file, path));
  w.comments = comments_shown(w.file, w.walk.records_offset, w.walk.members.size());
  w.notes = damage_notes(w.file, w.walk, w.comments);
  return w;
}

void notes_up_to(const Walked& w, const std::string& path, size_t members, size_t& next_note) {
  for (; next_note < w.notes.size() && w.notes[next_note].after_members <= members; ++next_note)
    note(input_shown(path) + ": " + w.notes[next_note].text);
}

int for_each_file(const Invocation& inv, const std::function<int(const std::string& path, bool several)>& each) {
  if (inv.operands.empty()) throw UsageError("give at least one FILE", inv.command);
  if (std::count(inv.operands.begin(), inv.operands.end(), STANDARD_STREAM) > 1)
    throw UsageError("standard input ('-') given more than once", inv.command);
  const bool several = inv.operands.size() > 1;
  int status = 0;
  for (const std::string& path : inv.operands) {
    try {
      status = std::max(status, each(path, several));
    } catch (const ToolError& e) {
      note(e.what());
      status = std::max(status, EXIT_FAILED);
    }
  }
  return status;
}

}  // namespace tool
