#include "tool/walked_file.h"

#include "tool/cli.h"

namespace tool {

size_t archive_offset_in(const Bytes& file, const std::string& path) {
  std::optional<size_t> offset = locate_archive(file);
  if (!offset) throw ToolError(path + ": no archive found");
  return *offset;
}

Walked walk_file(const std::string& path, std::optional<size_t> offset) {
  Walked w;
  w.file = read_file(path);
  w.walk = walk_like_stub(w.file, offset ? *offset : archive_offset_in(w.file, path));
  w.comments = comments_shown(w.file, w.walk.records_offset, w.walk.members.size());
  w.notes = damage_notes(w.file, w.walk, w.comments);
  return w;
}

void notes_up_to(const Walked& w, const std::string& path, size_t members, size_t& next_note) {
  for (; next_note < w.notes.size() && w.notes[next_note].after_members <= members; ++next_note)
    note(path + ": " + w.notes[next_note].text);
}

}  // namespace tool
