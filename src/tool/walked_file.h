// A file read as the stub reads it, for the commands that look into one:
// the one walker of archive/walker.h run over the file's bytes in the
// stub's order (the quiet walk to the end marker, the archive comment, then
// each member with its comment), its events kept for reporting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tool/archive_io.h"
#include "tool/cli.h"

namespace tool {

// An archive or self-extracting file, "-" for standard input (but not from
// a terminal, where no archive comes from).
Bytes read_archive_file(const std::string& path);

// Where the stub behind which the file stands starts its walk; a ToolError
// when the file holds no archive.
size_t archive_offset_in(const Bytes& file, const std::string& path);

struct WalkedMember {
  size_t offset = 0;  // of its header
  MemberHeader header;
  size_t data_present = 0;  // of compressed_size, what the file holds
};

struct ShownComment {
  uint16_t entry = 0;  // 0 for the archive, N for members[N - 1]
  std::string text;    // up to its first NUL, as the screen shows it
};

struct DamageNote {
  size_t after_members = 0;  // how many of the walk's members come before it
  std::string text;          // for "sfx86: FILE: " to lead
};

// What the stub's screen shows of the walk, in order: the warning on a bad
// header or record, the bytes skipped, a comment, and a member taken.
struct WalkStep {
  enum class Kind : uint8_t { Warning, Skipped, Comment, Member } kind;
  size_t value = 0;  // Skipped: the bytes; Comment: index in comments; Member: index in members
};

struct Walked {
  Bytes file;
  std::vector<WalkedMember> members;  // in the stub's order: entry N is members[N - 1]
  std::vector<ShownComment> comments;  // in the order the stub shows them
  std::vector<DamageNote> notes;       // one per problem met, in walk order
  std::vector<WalkStep> steps;
  bool bare = false;  // a header (or the end marker) stands at the walk's first byte
};

// The walk over file from offset.
Walked walk_bytes(Bytes file, size_t offset);
// The walk from offset, or from where the stub would start.
Walked walk_file(const std::string& path, std::optional<size_t> offset = std::nullopt);

// Prints, as notes on stderr, those due once `members` rows have been printed.
void notes_up_to(const Walked& w, const std::string& path, size_t members, size_t& next_note);

// Why the stub does not write a member it has accepted ("compression type 5
// not supported", "unsafe file name"), or "" when it goes on to expand it.
std::string refusal(const MemberHeader& header);

// What the stub makes of a member it has accepted: "OK" when it writes it
// whole, else the refusal or "CRC mismatch, file damaged" or "packed with
// too many bits (N)". The member is expanded from the bytes the file holds,
// and what it gives is handed to data_out as it comes, if one is given ("could
// not be written" once that refuses).
std::string outcome(const Bytes& file, const WalkedMember& member,
                    const std::function<bool(const uint8_t*, uint16_t)>& data_out = nullptr);

// A stored name as the stub shows it: control bytes as '?'.
std::string shown_name(const std::string& name);

// Runs each(path, several) for every FILE operand of a command that takes
// one or more, as gzip -l does: a file that fails is reported and the next
// one taken. The worst status of them all.
int for_each_file(const Invocation& inv, const std::function<int(const std::string& path, bool several)>& each);

}  // namespace tool
