/*
 * Runs the shared archive walker over a file held in memory and records its events twice: as
 * steps, which follow the screen, and as notes, which describe damage. walk_bytes makes a first
 * pass just to learn where the extended records begin, then a second that takes the members and
 * interleaves their comments. Commands get the result through walk_file, print notes with
 * notes_up_to between their own rows, and ask refusal or outcome about single members.
 * for_each_file wraps this for commands with several operands and combines their statuses.
 */
#include "tool/walked_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "archive/walker.h"
#include "tool/bytes_source.h"
#include "extract/crc16.h"
#include "format/member_name.h"
#include "tool/comments.h"
#include "tool/methods.h"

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


Walked walk_bytes(Bytes file, size_t offset) {
  Walked w;
  w.file = std::move(file);
  // Bound after the move, since file no longer holds the bytes and the sources below read from
  // w.file.
  const Bytes& bytes = w.file;
  const uint32_t first = static_cast<uint32_t>(offset);

  // The quiet walk to the end marker, which tells where the records begin.
  BytesSource headers(bytes);
  HeaderWalk<BytesSource> prescan(headers, first);
  WalkEvent e;
  // Entries, bad headers and skips are passed over; any other event ends the pass.
  // records_position is asked for only after that.
  while ((e = prescan.next()) == WalkEvent::Entry || e == WalkEvent::BadHeader || e == WalkEvent::Skipped) {
  }

  BytesSource records(bytes);
  CommentList<BytesSource> comments;
  comments.start(records, prescan.records_position());
  size_t members_taken = 0;
  // Reads until something other than a bad record is reported, adding a warning step and a note
  // for each bad one. On the turn of member 3 members_taken is already 3, so the note gets 2 and
  // comes before that member's row.
  auto read_records = [&] {
    for (;;) {
      const RecordEvent r = comments.read_next();
      if (r != RecordEvent::BadRecord) return;
      w.steps.push_back({WalkStep::Kind::Warning, 0});
      // Met on the comment turn of the member about to be taken.
      w.notes.push_back({members_taken == 0 ? 0 : members_taken - 1,
                         "bad extended record at offset " + std::to_string(comments.bad_record) +
                             "; no comment behind it is shown"});
    }
  };
  // Must be called once for the archive and then once per member, in order, because turn() takes
  // no entry number; entry merely labels the comment that is stored.
  auto comment_turn = [&](uint16_t entry) {
    if (!comments.turn()) return;
    records.text.clear();
    // Stops when the record's length is used up or when a read yields nothing, so a comment cut
    // off by the end of the file does not loop forever.
    while (comments.data_length != 0 && comments.read_text(0xFFFF).value != 0) {
    }
    // The screen shows the text up to a NUL (a comment is one chunk unless
    // it outgrows the stub's input buffer).
    w.steps.push_back({WalkStep::Kind::Comment, w.comments.size()});
    w.comments.push_back({entry, records.text.substr(0, records.text.find('\0'))});
    // Reads ahead only after the comment is stored, so a warning about the following record comes
    // behind it in steps.
    read_records();
  };
  read_records();
  comment_turn(0);

  // The member loop: every header as the stub meets it.
  BytesSource entries(bytes);
  // Starts again from the same offset with a source of its own, as the comment turns inside this
  // loop read from records.
  HeaderWalk<BytesSource> walk(entries, first);
  size_t bad_at = 0;
  bool resynchronising = false;
  uint32_t skipped = 0;
  for (bool walking = true, first_event = true; walking; first_event = false) {
    e = walk.next();
    // Only the first event counts: a bad header there means that something else stands at the
    // walk's start, even if entries are found later.
    if (first_event) w.bare = e == WalkEvent::Entry || e == WalkEvent::End;
    if (e == WalkEvent::BadHeader) {
      bad_at = walk.header_position();
      resynchronising = true;
      skipped = 0;
      w.steps.push_back({WalkStep::Kind::Warning, 0});
      continue;
    }
    if (e == WalkEvent::Skipped) {
      skipped = walk.skipped;
      w.steps.push_back({WalkStep::Kind::Skipped, skipped});
      continue;
    }
    // The note waits for the event that ends the search, since its wording depends on whether an
    // entry, the end marker or the end of the file was reached. It is filed before the member
    // about to be taken.
    if (resynchronising) {
      std::string text;
      if (e == WalkEvent::CutShort)
        text = bad_at >= bytes.size() ? "the archive ends without an end marker"
                                      : "bad entry header at offset " + std::to_string(bad_at) +
                                            "; no further header found";
      else
        text = "bad entry header at offset " + std::to_string(bad_at) + "; skipped " + std::to_string(skipped) +
               " bytes" + (e == WalkEvent::End ? " to the end marker" : "");
      w.notes.push_back({members_taken, text});
      resynchronising = false;
    }
    if (e != WalkEvent::Entry) {
      walking = false;
      continue;
    }
    WalkedMember m;
    m.offset = walk.header_position();
    m.header = from_raw(walk.header);
    // Widened to 64 bits before the sum; the test on the next line then keeps the subtraction from
    // wrapping when the header reaches the end of the file.
    const uint64_t data = uint64_t{m.offset} + ENTRY_HEADER_SIZE;
    m.data_present = data >= bytes.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(m.header.compressed_size, bytes.size() - data));
    w.members.push_back(m);
    ++members_taken;
    // Comes before the Member step, so a member's comment precedes the member in steps. Entry
    // numbers start at 1 for the first member, hence the call after the increment.
    comment_turn(static_cast<uint16_t>(members_taken));
    w.steps.push_back({WalkStep::Kind::Member, members_taken - 1});
    if (m.data_present < m.header.compressed_size)
      w.notes.push_back({members_taken, shown_name(m.header.name) + ": cut short, " + std::to_string(m.data_present) +
                                            " of " + std::to_string(m.header.compressed_size) +
                                            " compressed bytes present"});
  }
  return w;
}

Walked walk_file(const std::string& path, std::optional<size_t> offset) {
  Bytes file = read_archive_file(path);
  // A given offset skips the search, so a file without an archive raises no error here.
  const size_t at = offset ? *offset : archive_offset_in(file, path);
  return walk_bytes(std::move(file), at);
}

// The caller starts next_note at 0 and passes the same variable with rising values of members, so
// no note is printed twice. Stopping at the first note not yet due relies on notes being in order
// of after_members, as walk_bytes adds them.
void notes_up_to(const Walked& w, const std::string& path, size_t members, size_t& next_note) {
  for (; next_note < w.notes.size() && w.notes[next_note].after_members <= members; ++next_note)
    note(input_shown(path) + ": " + w.notes[next_note].text);
}

std::string refusal(const MemberHeader& header) {
  if (!method_supported(header.method))
    return "compression type " + std::to_string(header.method) + " not supported";
  char field[NAME_FIELD_SIZE] = {};
  std::memcpy(field, header.name.data(), std::min<size_t>(header.name.size(), NAME_FIELD_SIZE));
  if (!is_plain_file_name(field)) return "unsafe file name";
  return "";
}

// data_out gets chunks before the CRC is known, so a caller must not take them as good until "OK"
// comes back. For a refused member it is not called at all.
std::string outcome(const Bytes& file, const WalkedMember& m, const std::function<bool(const uint8_t*, uint16_t)>& data_out) {
  const MemberHeader& h = m.header;
  std::string why = refusal(h);
  if (!why.empty()) return why;
  const uint8_t* data = file.data() + std::min(file.size(), m.offset + ENTRY_HEADER_SIZE);
  const char* damaged = "CRC mismatch, file damaged";
  // The stub reads a method-8 stream's width before it expands anything.
  if (h.method == LzwRle && m.data_present == 0) return damaged;
  if (h.method == LzwRle && data[0] > LARGEST_METHOD8_WIDTH)
    return "packed with too many bits (" + std::to_string(data[0]) + ")";
  uint16_t crc = 0;
  bool delivered = true;
  expand_stream(h.method, data, m.data_present, [&](const uint8_t* out, uint16_t n) {
    crc = crc16_update(crc, n, out);
    // After the first refusal data_out is not called again, while the CRC still runs on; the
    // failed write is then reported ahead of any CRC mismatch.
    if (data_out && delivered) delivered = data_out(out, n);
    return true;
  });
  if (!delivered) return "could not be written";
  return crc == h.crc16 ? "OK" : damaged;
}

std::string shown_name(const std::string& name) {
  std::string shown;
  for (char c : name) {
    const uint8_t b = static_cast<uint8_t>(c);
    shown += b < 0x20 || b == 0x7F ? '?' : c;
  }
  return cp437_to_terminal(shown);
}

int for_each_file(const Invocation& inv, const std::function<int(const std::string& path, bool several)>& each) {
  if (inv.operands.empty()) throw UsageError("give at least one FILE", inv.command);
  // Checked before any file is opened: standard input can be read to its end just once, so a
  // second '-' would find nothing.
  if (std::count(inv.operands.begin(), inv.operands.end(), STANDARD_STREAM) > 1)
    throw UsageError("standard input ('-') given more than once", inv.command);
  const bool several = inv.operands.size() > 1;
  int status = 0;
  for (const std::string& path : inv.operands) {
    try {
      // max keeps the worst status so far, so a later success cannot hide an earlier failure. A
      // ToolError ends its own file only.
      status = std::max(status, each(path, several));
    } catch (const ToolError& e) {
      note(e.what());
      status = std::max(status, EXIT_FAILED);
    }
  }
  return status;
}

}  // namespace tool
