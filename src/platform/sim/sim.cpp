// The simulated DOS: every service of platform/dos.h over an in-memory
// machine, with the knobs of sim.h.
#include "platform/sim/sim.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>

namespace sim {
namespace {

// The highest address, FFFF:FFFF, is 0xFFFF0 + 0xFFFF = 0x10FFEF, so nothing wraps round at 1 MB.
constexpr uint32_t ARENA_BYTES = 0x110000;  // any segment:offset stays inside
// Paragraphs reckoned to the program itself when the free memory is laid out. The free count that
// was asked for becomes exact only once the program has shrunk its own block to this size.
constexpr uint16_t OWN_BLOCK_AFTER_RESIZE = 1024;
constexpr uint16_t DEFAULT_FREE = 32000;
constexpr uint16_t FIRST_HANDLE = 5;
// Exclusive: handles run from 5 to 19, so 15 files can be open at once.
constexpr uint16_t HANDLE_LIMIT = 20;
constexpr uint16_t ERROR_INVALID_BLOCK = 9;
constexpr uint16_t ERROR_INVALID_ACCESS = 12;
constexpr uint8_t CR = 0x0D;

// A file, directory or volume label. Nodes are shared with the open handles, so a handle goes on
// working on its node after the name has been deleted or given to another node.
struct Node {
  bool directory = false;
  bool volume = false;
  std::string bytes;
  uint8_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
};

// The state behind one handle. Two handles on the same file share its node, and so its bytes, but
// each has its own position. The key is the path as opened; the read faults are matched against
// it.
struct OpenFile {
  std::shared_ptr<Node> node;
  std::string key;
  uint32_t position = 0;
  uint8_t access = 0;  // 0 read, 1 write, 2 both
  bool written = false;
  // Set by set_file_date_time and cleared by a later write, so whichever came last decides the
  // stamp applied at close.
  bool stamp_set = false;
  uint16_t date = 0;
  uint16_t time = 0;
  bool beside = false;  // made beside the file of its name, which it replaces at close
};

enum class BlockKind : uint8_t { Environment, Own, Allocated };

struct Block {
  uint16_t segment;
  uint32_t paragraphs;
  BlockKind kind;
  uint32_t order;  // request number, for allocations()
};

// nth counts from 1 since the last reset, either over one service or, with Service::Any, over all
// services that can_fail admits.
struct CallFault {
  Service service;
  uint32_t nth;
  uint16_t code;
};
struct FileCallFault {
  std::string key;
  uint32_t nth;
  uint16_t value;
};
// times is the number of firings left. A spent entry stays in its list with 0 and is passed over.
struct OffsetFault {
  std::string key;
  uint32_t offset;
  uint16_t code;
  uint32_t times;
};

// The whole state of the simulated computer, knobs included, so that reset() can clear everything
// by assigning a new one. Before the first reset it has no drives, and parse() answers every path
// with an invalid drive.
struct Machine {
  std::vector<uint8_t> arena = std::vector<uint8_t>(ARENA_BYTES);
  uint8_t major = 5;
  uint8_t minor = 0;

  std::vector<Block> blocks;
  uint32_t memory_top = 0;  // first paragraph past the arena DOS manages
  // Refused requests are counted too, so block order numbers can have gaps.
  uint32_t requests = 0;

  // Keyed by absolute upper-case path, such as C:\DIR\NAME.EXT. The map's order is also the order
  // in which listing() and find_first see the entries.
  std::map<std::string, std::shared_ptr<Node>> nodes;
  std::map<char, std::string> current_dirs;  // drive -> "\DIR" ("" for the root)
  char current_drive = 'C';
  std::map<uint16_t, OpenFile> handles;
  uint16_t clock_date = 0;
  uint16_t clock_time = 0;

  std::deque<uint8_t> keys;
  std::string console;
  dos::FarAddress dta = 0;
  std::vector<dos::FarAddress> find_dtas;

  std::array<uint32_t, static_cast<size_t>(Service::Count)> counts{};
  std::map<std::string, uint32_t> file_reads;
  std::vector<CallFault> call_faults;
  std::vector<Service> injected;
  std::vector<FileCallFault> read_call_faults;
  std::vector<FileCallFault> short_reads;
  std::vector<OffsetFault> offset_faults;
  std::vector<OffsetFault> short_offsets;  // code unused
  std::map<std::string, uint16_t> open_faults;
  bool write_error_on = false;
  uint32_t write_error_limit = 0;
  uint16_t write_error_code = 0;
  // Bytes stored since write_error_after was last called.
  uint32_t write_error_written = 0;
  bool disk_full_on = false;
  // Room left on the disk. Each stored byte uses it up, even one that overwrites old data, and
  // deleting a file gives nothing back.
  uint32_t disk_room = 0;
  bool write_beside = false;
};

Machine& m() {
  static Machine machine;
  return machine;
}

// For mistakes in the test itself. They throw rather than return a DOS error code, which the stub
// could take for an ordinary failure and handle.
[[noreturn]] void fail_loudly(const std::string& what) { throw std::logic_error("sim: " + what); }

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// ---- Paths ----

struct Path {
  uint16_t error = 0;    // 0, or the DOS error code of the path itself
  char drive = 0;
  std::vector<std::string> parts;  // components below the root
  bool trailing_separator = false;
};

std::string key_of(char drive, const std::vector<std::string>& parts, size_t count) {
  std::string key(1, drive);
  key += ":\\";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) key += '\\';
    key += parts[i];
  }
  return key;
}

// Turns a path as a program writes it into a drive and its components, without asking whether they
// exist. With \DIR current on C, "sub/x.txt" becomes drive C and the parts DIR, SUB, X.TXT. An
// error is noted in the result and never thrown.
Path parse(const std::string& text) {
  Path path;
  std::string s;
  for (char c : text) s += static_cast<char>(c == '/' ? '\\' : upper(static_cast<uint8_t>(c)));
  size_t at = 0;
  path.drive = m().current_drive;
  if (s.size() >= 2 && s[1] == ':') {
    path.drive = s[0];
    at = 2;
  }
  // A drive exists exactly when it has a current directory.
  if (m().current_dirs.count(path.drive) == 0) {
    path.error = dos::ERROR_INVALID_DRIVE;
    return path;
  }
  std::string rest = s.substr(at);
  // A relative path continues from the current directory of its own drive, so "D:X" depends on D
  // even while C is current. From here on rest begins with a backslash, because a stored directory
  // is either empty or starts with one.
  if (rest.empty() || rest[0] != '\\') rest = m().current_dirs[path.drive] + "\\" + rest;
  path.trailing_separator = rest.size() > 1 && rest.back() == '\\';
  std::string part;
  // Starts after the leading backslash and runs one step past the end, so that the last component
  // is flushed like the others.
  for (size_t i = 1; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '\\') {
      part += rest[i];
      continue;
    }
    if (part.empty()) {
      // "\\" inside a path; a trailing separator and the root's own are fine
      if (i < rest.size()) path.error = dos::ERROR_PATH_NOT_FOUND;
    } else if (part == ".") {
    } else if (part == "..") {
      // Resolved on the text alone: NOSUCH\..\X is X even if NOSUCH does not exist. Climbing above
      // the root is an error.
      if (path.parts.empty()) path.error = dos::ERROR_PATH_NOT_FOUND;
      else path.parts.pop_back();
    } else {
      path.parts.push_back(part);
    }
    part.clear();
  }
  return path;
}

std::string key_of(const Path& path) { return key_of(path.drive, path.parts, path.parts.size()); }

std::shared_ptr<Node> node_at(const std::string& key) {
  auto it = m().nodes.find(key);
  return it == m().nodes.end() ? nullptr : it->second;
}

// The root has no parent and counts as well placed. For a file directly below it, the parent is
// the root node that make_directories created with the drive.
bool parent_is_directory(const Path& path) {
  if (path.parts.empty()) return true;
  auto parent = node_at(key_of(path.drive, path.parts, path.parts.size() - 1));
  return parent && parent->directory;
}

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// Where a path to a file goes wrong, or 0. Missing files are the caller's.
uint16_t file_path_error(const Path& path) {
  if (path.error) return path.error;
  // A zero result therefore promises at least one component, which lets the services call
  // parts.back() without a check of their own.
  if (path.parts.empty() || path.trailing_separator) return dos::ERROR_PATH_NOT_FOUND;
  if (!parent_is_directory(path)) return dos::ERROR_PATH_NOT_FOUND;
  return 0;
}

// Creates the root (i = 0) and the first count directories below it where they are missing.
// Existing directories are left as they are.
void make_directories(char drive, const std::vector<std::string>& parts, size_t count) {
  for (size_t i = 0; i <= count; ++i) {
    std::string key = key_of(drive, parts, i);
    auto node = node_at(key);
    if (!node) {
      node = std::make_shared<Node>();
      node->directory = true;
      node->attributes = DIRECTORY;
      m().nodes[key] = node;
    } else if (!node->directory) {
      fail_loudly("a file stands where a directory is wanted: " + key);
    }
  }
}

Path parse_for_knob(const std::string& text) {
  Path path = parse(text);
  if (path.error) fail_loudly("bad path for a knob: " + text);
  return path;
}

// The 11-character form of a name, as DOS compares names in a search; '*'
// fills the rest of its field with '?'.
std::string fcb_form(const std::string& name) {
  std::string base = name, ext;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && name != "." && name != "..") {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  auto field = [](const std::string& part, size_t width) {
    std::string out;
    for (char c : part) {
      if (out.size() == width) break;
      if (c == '*') {
        out.append(width - out.size(), '?');
        break;
      }
      out += c;
    }
    out.append(width - out.size(), ' ');
    return out;
  };
  return field(base, 8) + field(ext, 3);
}

// Without a wildcard the names must be equal in full; with one, only the 11-character forms are
// compared. A '?' also matches the padding, so A?.TXT finds A.TXT, while a bare * finds only names
// without an extension.
bool name_matches(const std::string& pattern, const std::string& name) {
  if (!has_wildcard(pattern)) return pattern == name;
  std::string p = fcb_form(pattern), n = fcb_form(name);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

// ---- Counts and faults ----

bool can_fail(Service s) {
  // These services have no error result to give, so they stay out of the Any count. A test that
  // steps a fault through the Any numbers then never lands on one of them.
  switch (s) {
    case Service::Key:
    case Service::Char:
    case Service::Version:
    case Service::GetDta:
    case Service::SetDta:
      return false;
    default:
      return true;
  }
}

// Counts the call; the code of an injected failure, or 0.
uint16_t count_call(Service s) {
  // The count goes up before the faults are searched, so nth = 1 is the first call after a reset.
  // With a fault on the third Any call, the sequence Open, Version, Read, Close fails at Close, as
  // Version is not counted. The first matching fault in the order they were set wins and is logged
  // in injected.
  Machine& mm = m();
  const uint32_t nth = ++mm.counts[static_cast<size_t>(s)];
  uint32_t any = 0;
  if (can_fail(s)) any = ++mm.counts[static_cast<size_t>(Service::Any)];
  for (const CallFault& f : mm.call_faults) {
    if ((f.service == s && f.nth == nth) || (f.service == Service::Any && any != 0 && f.nth == any)) {
      mm.injected.push_back(s);
      return f.code;
    }
  }
  return 0;
}

dos::Result fail(uint16_t code) { return {false, code}; }
dos::Result ok(uint16_t value) { return {true, value}; }

// Null for a handle that is not open. The pointer holds until that handle is erased from the map.
OpenFile* handle_of(dos::Handle handle) {
  auto it = m().handles.find(handle);
  return it == m().handles.end() ? nullptr : &it->second;
}

// Gives out the lowest free number, with the position at 0. Numbers are reused as soon as a file
// is closed.
dos::Result open_handle(std::shared_ptr<Node> node, const std::string& key, uint8_t access) {
  for (uint16_t h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h) {
    if (m().handles.count(h) == 0) {
      OpenFile f;
      f.node = std::move(node);
      f.key = key;
      f.access = access;
      m().handles[h] = f;
      return ok(h);
    }
  }
  return fail(dos::ERROR_TOO_MANY_OPEN_FILES);
}

// Shared by the near and far reads. The checks and faults come before the copy, so a failing read
// leaves both buffer and position as they were and can be tried again.
dos::Result read_into(dos::Handle handle, uint8_t* buffer, uint16_t count) {
  if (uint16_t code = count_call(Service::Read)) return fail(code);
  OpenFile* f = handle_of(handle);
  if (!f) return fail(dos::ERROR_INVALID_HANDLE);
  if (f->access == 1) return fail(dos::ERROR_ACCESS_DENIED);
  Machine& mm = m();
  // Counted per path and not per handle, so the number goes on across closing and reopening. Reads
  // turned away above are not included.
  const uint32_t nth = ++mm.file_reads[f->key];
  for (const FileCallFault& fault : mm.read_call_faults)
    if (fault.key == f->key && fault.nth == nth) return fail(fault.value);
  uint32_t want = count;
  for (const FileCallFault& fault : mm.short_reads)
    if (fault.key == f->key && fault.nth == nth) want = std::min<uint32_t>(want, fault.value);
  const std::string& bytes = f->node->bytes;
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // A position past the end reads nothing; without the test the subtraction would wrap to a huge
  // count.
  uint32_t got = f->position < size ? std::min(want, size - f->position) : 0;
  // Ends a read just before the given offset. With a cut at 100, a read of 50 from 80 returns 20;
  // the next one starts at 100 and is not cut. Only a read that really gets shorter uses up one of
  // the times.
  for (OffsetFault& cut : mm.short_offsets) {
    if (cut.key == f->key && cut.times > 0 && cut.offset > f->position && cut.offset - f->position < got) {
      --cut.times;
      got = cut.offset - f->position;
    }
  }
  // Fails a read that would include the byte at the offset, judged by the length left after
  // shortening. A read of 20 from 80 passes a fault at 100, because it ends at byte 99; the next
  // read from 100 fails.
  for (OffsetFault& fault : mm.offset_faults) {
    if (fault.key == f->key && fault.times > 0 && fault.offset >= f->position &&
        fault.offset - f->position < got) {
      --fault.times;
      return fail(fault.code);
    }
  }
  if (got) std::memcpy(buffer, bytes.data() + f->position, got);
  f->position += got;
  return ok(static_cast<uint16_t>(got));
}

// ---- Memory ----

std::vector<Block> sorted_blocks() {
  std::vector<Block> b = m().blocks;
  std::sort(b.begin(), b.end(), [](const Block& x, const Block& y) { return x.segment < y.segment; });
  return b;
}

// Free gaps as (segment, paragraphs), lowest first.
std::vector<std::pair<uint32_t, uint32_t>> free_gaps() {
  // Walks the blocks by address and collects the space between them. After a reset there is none,
  // as the program's block reaches to the top. Once it is resized to 1024 paragraphs, one gap of
  // 32000 follows it.
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  uint32_t at = ENVIRONMENT_SEGMENT;
  for (const Block& b : sorted_blocks()) {
    if (b.segment > at) gaps.push_back({at, b.segment - at});
    at = std::max<uint32_t>(at, b.segment + b.paragraphs);
  }
  if (m().memory_top > at) gaps.push_back({at, m().memory_top - at});
  return gaps;
}

uint32_t largest_gap() {
  uint32_t largest = 0;
  for (auto& g : free_gaps()) largest = std::max(largest, g.second);
  return largest;
}

// The two parts of the program segment prefix set here are the INT 20h instruction at its start
// and, at 2Ch, the environment's segment, low byte first.
void write_psp() {
  uint8_t* psp = arena(PSP_SEGMENT);
  psp[0] = 0xCD;
  psp[1] = 0x20;
  psp[0x2C] = static_cast<uint8_t>(ENVIRONMENT_SEGMENT & 0xFF);
  psp[0x2D] = static_cast<uint8_t>(ENVIRONMENT_SEGMENT >> 8);
}

}  // namespace

// ---- Knobs ----

void reset() {
  Machine& mm = m();
  // Replaces the arena as well, so pointers got from arena() earlier must not be used afterwards.
  // It has to come first: the steps below fill the new machine.
  mm = Machine();
  mm.memory_top = PSP_SEGMENT + OWN_BLOCK_AFTER_RESIZE + DEFAULT_FREE;
  mm.blocks.push_back({ENVIRONMENT_SEGMENT, PSP_SEGMENT - ENVIRONMENT_SEGMENT, BlockKind::Environment, 0});
  // As under DOS, the program starts out owning all memory above it. Allocations therefore fail
  // until it has resized its own block.
  mm.blocks.push_back({PSP_SEGMENT, mm.memory_top - PSP_SEGMENT, BlockKind::Own, 0});
  mm.current_dirs['C'] = "";
  make_directories('C', {}, 0);
  // DOS packs a date as years since 1980 from bit 9, the month from bit 5 and the day below. A
  // time has hours from bit 11, minutes from bit 5 and two-second steps below.
  mm.clock_date = static_cast<uint16_t>(((2026 - 1980) << 9) | (12 << 5) | 16);
  mm.clock_time = static_cast<uint16_t>((12 << 11) | (34 << 5));
  write_psp();
  set_command_tail("");
  set_environment({"COMSPEC=C:\\COMMAND.COM"}, "C:\\SFX.EXE");
  // The default transfer area lies at offset 80h of the prefix, on top of the command tail. A
  // search made without setting another one overwrites the tail.
  mm.dta = default_dta();
}

void set_version(uint8_t major, uint8_t minor) {
  m().major = major;
  m().minor = minor;
}

void set_command_tail(const std::string& tail) {
  // The tail has 128 bytes of the prefix: one for the length, one for the closing carriage return,
  // 126 for text. At full length the return lands on the last byte, FFh.
  if (tail.size() > 126) fail_loudly("a command tail holds at most 126 bytes");
  uint8_t* psp = arena(PSP_SEGMENT);
  std::memset(psp + 0x80, 0, 0x80);
  psp[0x80] = static_cast<uint8_t>(tail.size());
  std::memcpy(psp + 0x81, tail.data(), tail.size());
  psp[0x81 + tail.size()] = CR;
}

// Writes the block as given, so a test can also supply a malformed one. The rest of the room is
// zeroed, which leaves nothing of an earlier, longer environment behind.
void set_environment_bytes(const std::string& bytes) {
  const size_t room = (PSP_SEGMENT - ENVIRONMENT_SEGMENT) * 16u;
  if (bytes.size() > room) fail_loudly("the environment block holds at most 4 KB");
  uint8_t* env = arena(ENVIRONMENT_SEGMENT);
  std::memset(env, 0, room);
  std::memcpy(env, bytes.data(), bytes.size());
}

// Builds the DOS layout: each string with its NUL, one more NUL, then a word of 1 and the
// program's path. {"A=1"} with C:\X.EXE gives A=1, 00, 00, 01, 00, C:\X.EXE, 00. An empty list
// still gets two NULs, and an empty path leaves out the word as well.
void set_environment(const std::vector<std::string>& strings, const std::string& program_path) {
  std::string block;
  for (const std::string& s : strings) block += s + '\0';
  if (strings.empty()) block += '\0';
  block += '\0';
  // The length is given because the string would otherwise end at its own zero byte.
  if (!program_path.empty()) block += std::string("\x01\x00", 2) + program_path + '\0';
  set_environment_bytes(block);
}

// Moves the top of memory and stretches the program's block up to it. With 100 asked for, 100
// paragraphs are free after a resize to 1024, but 224 after a resize to 900. Blocks already
// allocated could end up above the new top, so they are refused.
void set_free_paragraphs(uint16_t paragraphs) {
  Machine& mm = m();
  const uint32_t top = PSP_SEGMENT + OWN_BLOCK_AFTER_RESIZE + uint32_t{paragraphs};
  if (top > ARENA_PARAGRAPHS) fail_loudly("more free memory than 640 KB hold");
  mm.memory_top = top;
  for (Block& b : mm.blocks) {
    if (b.kind == BlockKind::Own) b.paragraphs = top - PSP_SEGMENT;
    else if (b.kind == BlockKind::Allocated) fail_loudly("set the free memory before allocating");
  }
}

// In the order the requests were made, not by address, and with the sizes as last resized.
std::vector<MemoryBlock> allocations() {
  std::vector<Block> b = m().blocks;
  std::sort(b.begin(), b.end(), [](const Block& x, const Block& y) { return x.order < y.order; });
  std::vector<MemoryBlock> out;
  for (const Block& x : b)
    if (x.kind == BlockKind::Allocated) out.push_back({x.segment, static_cast<uint16_t>(x.paragraphs)});
  return out;
}

uint16_t own_block_paragraphs() {
  for (const Block& b : m().blocks)
    if (b.kind == BlockKind::Own) return static_cast<uint16_t>(std::min<uint32_t>(b.paragraphs, 0xFFFF));
  return 0;
}

// The sum of all gaps. One allocation can get no more than largest_free_paragraphs(), which is
// less when the space is split.
uint32_t free_paragraphs() {
  uint32_t total = 0;
  for (auto& g : free_gaps()) total += g.second;
  return total;
}

uint16_t largest_free_paragraphs() { return static_cast<uint16_t>(std::min<uint32_t>(largest_gap(), 0xFFFF)); }

// Translates segment:offset to a host pointer: 1234:0010 is byte 0x12350. The pointer is good
// until the next reset().
uint8_t* arena(uint16_t segment, uint16_t offset) {
  return m().arena.data() + uint32_t{segment} * 16u + offset;
}

void add_drive(char letter) {
  const char drive = static_cast<char>(upper(static_cast<uint8_t>(letter)));
  // Adding a drive again changes nothing; its files and current directory stay.
  if (m().current_dirs.count(drive)) return;
  m().current_dirs[drive] = "";
  make_directories(drive, {}, 0);
}

// Changes the current drive too, unlike a DOS CD. The directory is stored as parse() expects it:
// "\A\B" without a closing backslash, or empty for the root.
void set_current_directory(const std::string& path) {
  Path p = parse_for_knob(path);
  auto node = node_at(key_of(p));
  if (!node || !node->directory) fail_loudly("no such directory: " + path);
  std::string dir;
  for (const std::string& part : p.parts) dir += "\\" + part;
  m().current_dirs[p.drive] = dir;
  m().current_drive = p.drive;
}

void add_directory(const std::string& path) {
  Path p = parse_for_knob(path);
  make_directories(p.drive, p.parts, p.parts.size());
}

// Creates missing parent directories and overwrites an existing file, whatever its attributes. The
// node is reused, so handles already open on the file see the new bytes.
void put_file(const std::string& path, const std::string& bytes, uint8_t attributes, uint16_t date,
              uint16_t time) {
  Path p = parse_for_knob(path);
  if (p.parts.empty()) fail_loudly("a file needs a name: " + path);
  make_directories(p.drive, p.parts, p.parts.size() - 1);
  const std::string key = key_of(p);
  auto node = node_at(key);
  if (node && node->directory) fail_loudly("a directory stands there: " + path);
  if (!node) {
    node = std::make_shared<Node>();
    m().nodes[key] = node;
  }
  node->bytes = bytes;
  node->attributes = attributes;
  node->date = date;
  node->time = time;
}

// A label is an ordinary entry in the root, told apart by its volume flag. Only the drive letter
// is put in upper case; the label is stored as given.
void put_volume_label(char drive, const std::string& label) {
  add_drive(drive);
  auto node = std::make_shared<Node>();
  node->volume = true;
  node->attributes = VOLUME_LABEL;
  m().nodes[key_of(static_cast<char>(upper(static_cast<uint8_t>(drive))), {label}, 1)] = node;
}

// Removes one entry and ignores a missing one. Entries below a removed directory stay in the map,
// and open handles keep their node.
void remove(const std::string& path) { m().nodes.erase(key_of(parse_for_knob(path))); }

bool exists(const std::string& path) {
  Path p = parse(path);
  if (p.error) return false;
  auto node = node_at(key_of(p));
  return node && !node->directory && !node->volume;
}

bool is_directory(const std::string& path) {
  Path p = parse(path);
  if (p.error) return false;
  auto node = node_at(key_of(p));
  return node && node->directory;
}

// Returns a copy of the file as it stands now; later writes do not change it.
File file(const std::string& path) {
  Path p = parse(path);
  auto node = p.error ? nullptr : node_at(key_of(p));
  if (!node || node->directory || node->volume) fail_loudly("no file " + path);
  return {node->bytes, node->attributes, node->date, node->time};
}

std::vector<std::string> listing() {
  std::vector<std::string> out;
  for (auto& n : m().nodes) out.push_back(n.first);
  return out;
}

// The key a path resolves to, or an empty string for a bad one. It does not tell whether anything
// exists there.
std::string normalise(const std::string& path) {
  Path p = parse(path);
  return p.error ? std::string() : key_of(p);
}

void set_clock(uint16_t date, uint16_t time) {
  m().clock_date = date;
  m().clock_time = time;
}

uint16_t open_handles() { return static_cast<uint16_t>(m().handles.size()); }

void queue_keys(const std::string& keys) {
  for (char c : keys) m().keys.push_back(static_cast<uint8_t>(c));
}

std::string console() { return m().console; }
void clear_console() { m().console.clear(); }

dos::FarAddress default_dta() { return dos::near_address(arena(PSP_SEGMENT, 0x80)); }
dos::FarAddress current_dta() { return m().dta; }
std::vector<dos::FarAddress> find_dtas() { return m().find_dtas; }

uint32_t calls(Service service) { return m().counts[static_cast<size_t>(service)]; }

// nth is counted from the last reset and not from this call. To fail the next call of a service,
// pass calls(service) + 1.
void fail_call(Service service, uint32_t nth, uint16_t code) { m().call_faults.push_back({service, nth, code}); }
std::vector<Service> injected() { return m().injected; }

void read_error_at_call(const std::string& path, uint32_t nth, uint16_t code) {
  m().read_call_faults.push_back({key_of(parse_for_knob(path)), nth, code});
}

void read_error_at_offset(const std::string& path, uint32_t offset, uint16_t code, uint32_t times) {
  m().offset_faults.push_back({key_of(parse_for_knob(path)), offset, code, times});
}

// With bytes = 0 the read succeeds with nothing, which looks to the caller like the end of the
// file.
void short_read_at_call(const std::string& path, uint32_t nth, uint16_t bytes) {
  m().short_reads.push_back({key_of(parse_for_knob(path)), nth, bytes});
}

void short_read_at_offset(const std::string& path, uint32_t offset, uint32_t times) {
  m().short_offsets.push_back({key_of(parse_for_knob(path)), offset, 0, times});
}

// Applies to opening and creating alike, whether or not the file exists, and stays in force until
// reset(). A second call for the same path replaces the code.
void open_error(const std::string& path, uint16_t code) { m().open_faults[key_of(parse_for_knob(path))] = code; }

// Refuses whole writes, never part of one. With a limit of 100, a write of 60 passes, one of 50
// then fails as 110 is too much, and one of 40 still passes.
void write_error_after(uint32_t bytes, uint16_t code) {
  m().write_error_on = true;
  m().write_error_limit = bytes;
  m().write_error_code = code;
  m().write_error_written = 0;
}

// Unlike write_error_after, this gives short writes that report success: with 100 bytes of room,
// two writes of 60 store 60 and then 40.
void disk_full_after(uint32_t bytes) {
  m().disk_full_on = true;
  m().disk_room = bytes;
}

// Matters only at creation. Each handle remembers how it was made, so files already open are not
// affected.
void write_beside(bool on) { m().write_beside = on; }

}  // namespace sim

// ---- The DOS services ----

namespace dos {

using sim::Service;
using namespace sim;

// Does not wait: an empty queue answers NO_KEY and echoes nothing.
uint16_t read_key_with_echo() {
  count_call(Service::Key);
  Machine& mm = m();
  if (mm.keys.empty()) return NO_KEY;
  const uint8_t c = mm.keys.front();
  mm.keys.pop_front();
  mm.console += static_cast<char>(c);
  return c;
}

void write_char(uint8_t c) {
  count_call(Service::Char);
  m().console += static_cast<char>(c);
}

uint16_t get_version() {
  count_call(Service::Version);
  // The major number is in the low byte: version 3.30 comes back as 0x1E03.
  return static_cast<uint16_t>(m().major | (m().minor << 8));
}

// Takes the lowest gap that is large enough. largest_free is written only on failure, and for an
// injected failure too, where it still tells the true size of the largest gap.
Result allocate_memory(uint16_t paragraphs, uint16_t& largest_free) {
  const uint16_t refused = count_call(Service::Allocate);
  const uint32_t order = ++m().requests;
  if (!refused) {
    for (auto& gap : free_gaps()) {
      if (gap.second >= paragraphs) {
        m().blocks.push_back({static_cast<uint16_t>(gap.first), paragraphs, BlockKind::Allocated, order});
        return ok(static_cast<uint16_t>(gap.first));
      }
    }
  }
  largest_free = static_cast<uint16_t>(std::min<uint32_t>(largest_gap(), 0xFFFF));
  return fail(refused ? refused : ERROR_NOT_ENOUGH_MEMORY);
}

// A block can grow up to the next block above it, or to the top of memory if there is none. It
// never moves, and a refused request leaves its size unchanged.
Result resize_memory(uint16_t segment, uint16_t paragraphs) {
  if (uint16_t code = count_call(Service::Resize)) return fail(code);
  Machine& mm = m();
  Block* block = nullptr;
  for (Block& b : mm.blocks)
    if (b.segment == segment) block = &b;
  if (!block) return fail(ERROR_INVALID_BLOCK);
  uint32_t limit = mm.memory_top;
  for (const Block& b : mm.blocks)
    if (b.segment > segment) limit = std::min<uint32_t>(limit, b.segment);
  if (uint32_t{segment} + paragraphs > limit) return fail(ERROR_NOT_ENOUGH_MEMORY);
  block->paragraphs = paragraphs;
  return ok(segment);
}

Result open_file(const char* path, uint8_t access_mode) {
  if (uint16_t code = count_call(Service::Open)) return fail(code);
  Path p = parse(path);
  // Looked up before the path is checked, so the chosen code wins over file not found.
  if (!p.error) {
    auto it = m().open_faults.find(key_of(p));
    if (it != m().open_faults.end()) return fail(it->second);
  }
  if (uint16_t code = file_path_error(p)) return fail(code);
  // The low three bits select reading, writing or both; the sharing bits above them are ignored.
  const uint8_t access = access_mode & 7;
  if (access > 2) return fail(ERROR_INVALID_ACCESS);
  const std::string key = key_of(p);
  auto node = node_at(key);
  if (!node || node->volume || has_wildcard(p.parts.back())) return fail(ERROR_FILE_NOT_FOUND);
  if (node->directory) return fail(ERROR_ACCESS_DENIED);
  if (access != 0 && (node->attributes & READ_ONLY)) return fail(ERROR_ACCESS_DENIED);
  return open_handle(node, key, access);
}

Result create_file(const char* path, uint16_t attributes) {
  if (uint16_t code = count_call(Service::Create)) return fail(code);
  Path p = parse(path);
  if (!p.error) {
    auto it = m().open_faults.find(key_of(p));
    if (it != m().open_faults.end()) return fail(it->second);
  }
  if (uint16_t code = file_path_error(p)) return fail(code);
  if (has_wildcard(p.parts.back())) return fail(ERROR_PATH_NOT_FOUND);
  const std::string key = key_of(p);
  auto node = node_at(key);
  if (node && (node->directory || node->volume || (node->attributes & READ_ONLY)))
    return fail(ERROR_ACCESS_DENIED);
  // Checked before the file is touched. If open_handle were the first to notice a full table, an
  // existing file would already have lost its contents.
  if (m().handles.size() >= HANDLE_LIMIT - FIRST_HANDLE) return fail(ERROR_TOO_MANY_OPEN_FILES);
  const bool beside = m().write_beside;
  // A file made beside gets a node of its own that no path leads to yet. Until it is closed,
  // opening the name still finds the old file, or none.
  if (!node || beside) {
    node = std::make_shared<Node>();
    if (!beside) m().nodes[key] = node;
  }
  node->bytes.clear();
  // The directory and volume bits are dropped, so a create can make nothing but a file.
  node->attributes = static_cast<uint8_t>(attributes & (READ_ONLY | HIDDEN | SYSTEM | ARCHIVE));
  node->date = m().clock_date;
  node->time = m().clock_time;
  Result r = open_handle(node, key, 2);
  if (r.ok) m().handles[r.value].beside = beside;
  return r;
}

// Settles the time stamp, then puts a file made beside in place. If a failure is injected, none of
// this happens: the handle stays open and the old file keeps its name.
Result close_file(Handle handle) {
  if (uint16_t code = count_call(Service::Close)) return fail(code);
  OpenFile* f = handle_of(handle);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (f->stamp_set) {
    f->node->date = f->date;
    f->node->time = f->time;
  } else if (f->written) {
    f->node->date = m().clock_date;
    f->node->time = m().clock_time;
  }
  // Replaces what the name stood for in one step. Handles still open on the old file keep its
  // node.
  if (f->beside) m().nodes[f->key] = f->node;
  m().handles.erase(handle);
  return ok(0);
}

// Drops an unfinished output file. One made beside costs a single Close call; any other is closed
// and then deleted by name, which counts as two calls. The delete is tried even if the close
// failed, and neither result is passed on.
void discard_file(Handle handle, const char* path) {
  OpenFile* f = handle_of(handle);
  if (f && f->beside) {
    // Never put in place: the file of its name, if any, stays as it was.
    if (count_call(Service::Close) == 0) m().handles.erase(handle);
    return;
  }
  close_file(handle);
  delete_file(path);
}

Result delete_file(const char* path) {
  if (uint16_t code = count_call(Service::Delete)) return fail(code);
  Path p = parse(path);
  if (uint16_t code = file_path_error(p)) return fail(code);
  const std::string key = key_of(p);
  auto node = node_at(key);
  if (!node || node->volume || has_wildcard(p.parts.back())) return fail(ERROR_FILE_NOT_FOUND);
  if (node->directory || (node->attributes & READ_ONLY)) return fail(ERROR_ACCESS_DENIED);
  // Only the name goes. A handle still open on the file can read and write its node as before.
  m().nodes.erase(key);
  return ok(0);
}

Result read_file(Handle handle, void* buffer, uint16_t count) {
  return read_into(handle, static_cast<uint8_t*>(buffer), count);
}

Result read_file_far(Handle handle, uint16_t segment, uint16_t count) {
  return read_into(handle, arena(segment), count);
}

// Writes from the start of the segment at the handle's position. On a full disk it still reports
// success, with fewer bytes than asked for, so the caller must compare the two numbers.
Result write_file_far(Handle handle, uint16_t segment, uint16_t count) {
  if (uint16_t code = count_call(Service::Write)) return fail(code);
  OpenFile* f = handle_of(handle);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  if (f->access == 0) return fail(ERROR_ACCESS_DENIED);
  Machine& mm = m();
  // Added in 64 bits so that a large limit cannot be passed by wrapping round.
  if (mm.write_error_on && uint64_t{mm.write_error_written} + count > mm.write_error_limit)
    return fail(mm.write_error_code);
  uint16_t stored = count;
  if (mm.disk_full_on) stored = static_cast<uint16_t>(std::min<uint32_t>(count, mm.disk_room));
  std::string& bytes = f->node->bytes;
  // From now on close stamps the file from the clock, unless a date is set again after this write.
  f->written = true;
  f->stamp_set = false;
  if (count == 0) {
    bytes.resize(f->position);  // a write of no bytes sets the file's length
    return ok(0);
  }
  // After a seek past the end, the stretch between the old end and the position is filled with
  // zeros.
  if (bytes.size() < uint64_t{f->position} + stored) bytes.resize(f->position + stored);
  std::memcpy(&bytes[f->position], arena(segment), stored);
  f->position += stored;
  mm.write_error_written += stored;
  if (mm.disk_full_on) mm.disk_room -= stored;
  return ok(stored);
}

// Offsets are added modulo 2^32, so a negative one works: 0xFFFFFFFC from the end of a 10-byte
// file gives 6. Positions past the end are allowed. The result value holds only the low 16 bits;
// position has all of them.
Result seek_file(Handle handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  if (uint16_t code = count_call(Service::Seek)) return fail(code);
  OpenFile* f = handle_of(handle);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  switch (origin) {
    case SEEK_FROM_START: f->position = offset; break;
    case SEEK_FROM_CURRENT: f->position += offset; break;
    case SEEK_FROM_END: f->position = static_cast<uint32_t>(f->node->bytes.size()) + offset; break;
    default: return fail(ERROR_INVALID_FUNCTION);
  }
  position = f->position;
  return ok(static_cast<uint16_t>(position));
}

Result set_file_date_time(Handle handle, uint16_t time, uint16_t date) {
  if (uint16_t code = count_call(Service::SetDateTime)) return fail(code);
  OpenFile* f = handle_of(handle);
  if (!f) return fail(ERROR_INVALID_HANDLE);
  // The stamp is only remembered here and reaches the file at close, so it should follow the last
  // write.
  f->stamp_set = true;
  f->date = date;
  f->time = time;
  return ok(0);
}

FarAddress get_disk_transfer_address() {
  count_call(Service::GetDta);
  return m().dta;
}

void set_disk_transfer_address(FarAddress address) {
  count_call(Service::SetDta);
  m().dta = address;
}

// Here an address is simply the host pointer as an integer, which find_first turns back into a
// pointer.
FarAddress near_address(void* area) { return reinterpret_cast<FarAddress>(area); }

// Writes the first match in key order to the current transfer area, which must have room for 43
// bytes.
Result find_first(const char* path, uint16_t attributes) {
  if (uint16_t code = count_call(Service::FindFirst)) return fail(code);
  // Logged before the path is looked at, so searches that find nothing are listed too, though not
  // those with an injected failure.
  m().find_dtas.push_back(m().dta);
  Path p = parse(path);
  if (uint16_t code = file_path_error(p)) return fail(code);
  const std::string pattern = p.parts.back();
  const std::string dir = key_of(p.drive, p.parts, p.parts.size() - 1);
  // The root's key already ends in a backslash; a second one would match nothing.
  const std::string prefix = p.parts.size() == 1 ? dir : dir + "\\";
  for (auto& [key, node] : m().nodes) {
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = key.substr(prefix.size());
    // A further backslash means an entry deeper down; only direct children of the directory count.
    if (name.find('\\') != std::string::npos || !name_matches(pattern, name)) continue;
    // Directories, hidden and system files are found only if their bit is asked for, labels
    // likewise. Plain files match whatever the attributes, and asking for labels does not shut
    // them out.
    if (node->volume ? !(attributes & VOLUME_LABEL)
                     : ((node->directory && !(attributes & DIRECTORY)) ||
                        ((node->attributes & HIDDEN) && !(attributes & HIDDEN)) ||
                        ((node->attributes & SYSTEM) && !(attributes & SYSTEM))))
      continue;
    // The 43-byte result: 21 bytes of search state, attribute, time, date,
    // size and the NUL-terminated name.
    uint8_t* dta = reinterpret_cast<uint8_t*>(m().dta);
    std::memset(dta, 0, 43);
    dta[21] = node->attributes;
    dta[22] = static_cast<uint8_t>(node->time);
    dta[23] = static_cast<uint8_t>(node->time >> 8);
    dta[24] = static_cast<uint8_t>(node->date);
    dta[25] = static_cast<uint8_t>(node->date >> 8);
    const uint32_t size = static_cast<uint32_t>(node->bytes.size());
    for (int i = 0; i < 4; ++i) dta[26 + i] = static_cast<uint8_t>(size >> (8 * i));
    // At most 12 characters go in, bytes 30 to 41, so the zeroed byte 42 always ends the name.
    std::memcpy(dta + 30, name.data(), std::min<size_t>(name.size(), 12));
    return ok(0);
  }
  return fail(ERROR_NO_MORE_FILES);
}

uint16_t psp_segment() { return PSP_SEGMENT; }

uint8_t peek_byte(uint16_t segment, uint16_t offset) { return *arena(segment, offset); }

// Near and far access all reach the same arena, so data placed through one pointer is what
// write_file_far and peek_byte see.
const uint8_t* far_input(uint16_t segment) { return arena(segment); }
uint8_t* far_output(uint16_t segment) { return arena(segment); }
uint8_t* near_block(uint16_t segment) { return arena(segment); }

// Throws because really exiting would end the test program along with the stub.
void exit_process(uint8_t code) {
  throw std::logic_error("sim: exit_process(" + std::to_string(code) +
                         ") called; tests run the stub through run_stub()");
}

}  // namespace dos
