// The stub's walk over an archive, step for step, so that the tool reports
// what the stub will do with a file: which headers it accepts, where it
// resynchronises and how far, which members it refuses, and which comments
// it shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/archive_io.h"

namespace tool {

// A header read that failed the header test: the stub's warning, then a
// scan byte by byte for a 0x1A whose header passes.
struct Resync {
  size_t bad_header = 0;            // where a header was expected
  std::optional<uint32_t> skipped;  // to the 0x1A of the header found; none when the file ended first
};

struct WalkedMember {
  size_t offset = 0;  // of its header
  MemberHeader header;
  std::optional<Resync> resync;  // when reached by resynchronisation
  size_t data_present = 0;       // of compressed_size, what the file holds
};

struct StubWalk {
  std::vector<WalkedMember> members;  // in the stub's order: entry N is members[N - 1]
  std::optional<Resync> last_resync;  // on the way to the end marker or the end of the file
  std::optional<size_t> end_marker;   // where the walk met it, if it did
  size_t records_offset = 0;          // where the stub reads extended records
};

StubWalk walk_like_stub(const Bytes& file, size_t archive_offset);

// Why the stub does not write a member it has accepted ("compression type 5
// not supported", "unsafe file name"), or "" when it goes on to expand it.
std::string refusal(const MemberHeader& header);

// What the stub makes of a member it has accepted: "OK" when it writes it
// whole, else the refusal or "CRC mismatch, file damaged" or "packed with
// too many bits (N)". The member is expanded from the bytes the file holds.
std::string outcome(const Bytes& file, const WalkedMember& member);

// A stored name as the stub shows it: control bytes as '?'.
std::string shown_name(const std::string& name);

struct ShownComment {
  uint16_t entry = 0;  // 0 for the archive, N for members[N - 1]
  std::string text;    // up to its first NUL, as the screen shows it
};

struct CommentWalk {
  std::vector<ShownComment> shown;  // in the order the stub shows them
  std::optional<size_t> bad_record;  // a record without its marker ends the list there
  size_t bad_record_before = 0;      // the entry whose comment turn met it (0: before the first)
};

// The comments the stub shows for an archive of member_count entries whose
// records it reads from records_offset: one pending at a time, each shown
// only when its entry's turn comes.
CommentWalk comments_shown(const Bytes& file, size_t records_offset, size_t member_count);

struct DamageNote {
  size_t after_members = 0;  // how many of the walk's members come before it
  std::string text;          // for "sfx86: FILE: " to lead
};

// One note per problem the stub meets on its walk, in walk order:
// resynchronisations, data cut short, a missing end marker, a bad record.
std::vector<DamageNote> damage_notes(const Bytes& file, const StubWalk& walk,
                                     const CommentWalk& comments);

}  // namespace tool
