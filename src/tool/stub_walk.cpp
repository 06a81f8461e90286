/*
 * Replays the stub's reading of an archive in memory and puts what it meets into words.
 * walk_like_stub goes from header to header and yields the members, the resynchronisations and the
 * position of the extended records. comments_shown needs that position and the member count, so
 * the walk comes first; damage_notes then merges both results into one ordered list. refusal and
 * outcome judge a single member from the walk. Offsets in the results index the file bytes, so
 * later steps must get the same bytes as the walk.
 */
#include "tool/stub_walk.h"

#include <algorithm>
#include <cstring>

#include "extract/crc16.h"
#include "format/member_name.h"
#include "tool/comments.h"
#include "tool/methods.h"

namespace tool {
namespace {

// File positions are 32-bit for the stub; a walk that would pass 4 GB stops.
constexpr uint64_t POSITION_LIMIT = 0xFFFFFFFFu;

}  // namespace

StubWalk walk_like_stub(const Bytes& file, size_t archive_offset) {
  StubWalk walk;
  uint64_t pos = archive_offset;
  for (;;) {
    uint64_t header_start = pos;
    // Stays one byte behind the marker last tried, so that adding 1 gives the byte behind a
    // two-byte end marker: a marker at 100 leaves 101 here and makes records_offset 102.
    uint64_t resync_position = pos + 1;  // one byte behind the header being read
    ::EntryHeader raw = header_at(file, static_cast<size_t>(pos));
    std::optional<Resync> resync;
    if (!entry_header_passes(raw)) {
      // Every 0x1A is tried, also one inside a rejected candidate's 28 bytes;
      // bytes past the end of the file count as cleared, as after a short read.
      Resync r;
      r.bad_header = static_cast<size_t>(pos);
      const uint64_t skip_start = resync_position;
      bool found = false;
      for (uint64_t q = skip_start; q < file.size() && !found; ++q) {
        if (file[q] != ENTRY_MARKER) continue;
        resync_position = q + 1;
        raw = header_at(file, static_cast<size_t>(q));
        found = entry_header_passes(raw);
        header_start = q;
      }
      // skipped stays empty here, and the records position follows from the last 0x1A tried, or
      // from the bad header itself if the scan met none.
      if (!found) {
        walk.last_resync = r;
        walk.records_offset = static_cast<size_t>(resync_position + 1);
        return walk;
      }
      // Equals the distance from the bad header to the marker found: for a bad header at 100
      // skip_start is 101, a hit at 105 sets resync_position to 106, and 106 - 101 gives 5.
      r.skipped = static_cast<uint32_t>(resync_position - skip_start);
      resync = r;
    }
    if (raw.method == END_OF_ARCHIVE_METHOD) {
      walk.last_resync = resync;
      walk.end_marker = static_cast<size_t>(header_start);
      walk.records_offset = static_cast<size_t>(resync_position + 1);
      return walk;
    }
    WalkedMember m;
    m.offset = static_cast<size_t>(header_start);
    m.header = from_raw(raw);
    m.resync = resync;
    const uint64_t data = header_start + ENTRY_HEADER_SIZE;
    // Testing data against the size first keeps the unsigned subtraction from wrapping. With data
    // at 900, 300 bytes claimed and a file of 1000, 100 are present.
    m.data_present = data >= file.size()
                         ? 0
                         : static_cast<size_t>(std::min<uint64_t>(m.header.compressed_size, file.size() - data));
    walk.members.push_back(m);
    // Steps by the size the header claims, not by data_present, so a member cut short puts the
    // next header read past the end of the file.
    pos = data + m.header.compressed_size;
    if (pos > POSITION_LIMIT) {
      walk.records_offset = static_cast<size_t>(resync_position + 1);
      return walk;
    }
  }
}

std::string refusal(const MemberHeader& header) {
  if (!method_supported(header.method))
    return "compression type " + std::to_string(header.method) + " not supported";
  // Zeroed first, so a shorter name is followed by NULs when the field is tested.
  char field[NAME_FIELD_SIZE] = {};
  std::memcpy(field, header.name.data(), std::min<size_t>(header.name.size(), NAME_FIELD_SIZE));
  if (!is_plain_file_name(field)) return "unsafe file name";
  return "";
}

std::string outcome(const Bytes& file, const WalkedMember& m) {
  const MemberHeader& h = m.header;
  std::string why = refusal(h);
  if (!why.empty()) return why;
  const uint8_t* data = file.data() + std::min(file.size(), m.offset + ENTRY_HEADER_SIZE);
  const char* damaged = "CRC mismatch, file damaged";
  // The stub reads a method-8 stream's width before it expands anything.
  if (h.method == LzwRle && m.data_present == 0) return damaged;
  // data[0] may be read because the line above has already returned for an empty stream.
  if (h.method == LzwRle && data[0] > LARGEST_METHOD8_WIDTH)
    return "packed with too many bits (" + std::to_string(data[0]) + ")";
  uint16_t crc = 0;
  // The CRC runs on from chunk to chunk, so chunk borders do not matter. If no chunk arrives it
  // stays 0, and only a header CRC of 0 gives OK.
  expand_stream(h.method, data, m.data_present, [&](const uint8_t* out, uint16_t n) {
    crc = crc16_update(crc, n, out);
    return true;
  });
  return crc == h.crc16 ? "OK" : damaged;
}

std::string shown_name(const std::string& name) {
  std::string shown;
  for (char c : name) {
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative and pass the
    // test for control bytes.
    const uint8_t b = static_cast<uint8_t>(c);
    shown += b < 0x20 || b == 0x7F ? '?' : c;
  }
  return cp437_to_terminal(shown);
}

CommentWalk comments_shown(const Bytes& file, size_t records_offset, size_t member_count) {
  CommentWalk walk;
  uint64_t pos = records_offset;
  bool pending = false;
  uint16_t pending_entry = 0;
  uint32_t pending_length = 0;
  size_t turn = 0;
  // Moves pos to the next comment record and leaves it on the first byte of that comment's text.
  // Every other way out leaves pending false, which ends the list.
  auto read_next = [&] {
    pending = false;
    for (;;) {
      if (pos >= file.size() || file.size() - pos < EXTENDED_RECORD_SIZE) return;
      ExtendedRecord record;
      std::memcpy(&record, &file[pos], sizeof record);
      if (record.marker != RECORD_MARKER) {
        // The stub searches on to the end of the file but takes no record.
        walk.bad_record = static_cast<size_t>(pos);
        walk.bad_record_before = turn;
        return;
      }
      if (record.record_type == RECORD_END) return;
      const uint32_t length = get_u32(record.data_length);
      pos += sizeof record;
      if (record.record_type == RECORD_COMMENT) {
        pending = true;
        pending_entry = get_u16(record.entry_number);
        pending_length = length;
        return;
      }
      // A record of another type is passed over only if its data lies wholly within the file; a
      // comment's text is cut at the end of the file instead.
      if (pos + length > std::min<uint64_t>(file.size(), POSITION_LIMIT)) return;
      pos += length;
    }
  };
  read_next();
  for (size_t counter = 0; counter <= member_count && counter <= 0xFFFF; ++counter) {
    // The counter only rises, so a pending comment whose turn has passed blocks those behind it.
    // With records for entries 2, 1, 3, entry 2 is shown, then entry 1 stays pending and 3 is not
    // reached. A second comment for one entry blocks in the same way.
    if (!pending || counter != pending_entry) continue;
    const uint64_t end = std::min<uint64_t>(pos + pending_length, file.size());
    std::string text(file.begin() + static_cast<std::ptrdiff_t>(pos),
                     file.begin() + static_cast<std::ptrdiff_t>(end));
    // The screen shows a chunk up to its NUL; a comment is one chunk unless
    // it outgrows the stub's input buffer.
    walk.shown.push_back({pending_entry, text.substr(0, text.find('\0'))});
    pos = end;
    // Set before read_next, which copies it into bad_record_before when the following record is
    // bad.
    turn = counter;
    read_next();
  }
  return walk;
}

std::vector<DamageNote> damage_notes(const Bytes& file, const StubWalk& walk,
                                     const CommentWalk& comments) {
  std::vector<DamageNote> notes;
  auto resync_note = [&](size_t after, const Resync& r, const char* found) {
    std::string text;
    if (r.bad_header >= file.size())
      text = "the archive ends without an end marker";
    else if (!r.skipped)
      text = "bad entry header at offset " + std::to_string(r.bad_header) + "; no further header found";
    else
      text = "bad entry header at offset " + std::to_string(r.bad_header) + "; skipped " +
             std::to_string(*r.skipped) + " bytes" + found;
    notes.push_back({after, text});
  };
  for (size_t i = 0; i < walk.members.size(); ++i) {
    const WalkedMember& m = walk.members[i];
    if (m.resync) resync_note(i, *m.resync, "");
    if (m.data_present < m.header.compressed_size)
      notes.push_back({i + 1, shown_name(m.header.name) + ": cut short, " + std::to_string(m.data_present) +
                                  " of " + std::to_string(m.header.compressed_size) +
                                  " compressed bytes present"});
  }
  const size_t all = walk.members.size();
  if (walk.last_resync) resync_note(all, *walk.last_resync, walk.end_marker ? " to the end marker" : "");
  // A comment comes ahead of its member's row, so a bad record met on the turn of entry 3 is
  // placed after 2 members.
  if (comments.bad_record)
    notes.push_back({comments.bad_record_before == 0 ? 0 : comments.bad_record_before - 1,
                     "bad extended record at offset " + std::to_string(*comments.bad_record) +
                              "; no comment behind it is shown"});
  // The bad record note is added last but may belong earlier. Stability keeps notes with the same
  // position in the order they were added, such as member 1 cut short before the resynchronisation
  // that leads to member 2.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const DamageNote& a, const DamageNote& b) { return a.after_members < b.after_members; });
  return notes;
}

}  // namespace tool
