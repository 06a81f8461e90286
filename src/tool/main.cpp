// sfx86: builds archives, attaches them to a stub and lists them.
#include <dirent.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decoders/block_decoder.h"
#include "extract/crc16.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"
#include "tool/archive_io.h"
#include "tool/comments.h"
#include "tool/methods.h"
#include "tool/names.h"
#include "tool/stubs.h"

#ifndef SFX86_VERSION
#define SFX86_VERSION "unknown"
#endif

namespace tool {
namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// A command line the command cannot make sense of: exit status 2.
struct UsageError : std::runtime_error {
  UsageError(const std::string& message, const std::string& cmd)
      : std::runtime_error(message), command(cmd) {}
  std::string command;
};

void error(const std::string& message) { std::fprintf(stderr, "sfx86: %s\n", message.c_str()); }

const char GENERAL_HELP[] =
    "Usage: sfx86 COMMAND [OPTION]... [ARGUMENT]...\n"
    "Build self-extracting archives for DOS and list them.\n"
    "\n"
    "Commands:\n"
    "  create   build an archive of files, attached to a stub or bare\n"
    "  wrap     attach a bare archive to a stub\n"
    "  list     list the members of an archive or self-extracting file\n"
    "  test     expand every member in memory and check its CRC\n"
    "  extract  expand the members into a directory, as the stub does\n"
    "  strip    recover the bare archive from a self-extracting file\n"
    "\n"
    "Run 'sfx86 COMMAND --help' for the options of a command.\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

const char CREATE_HELP[] =
    "Usage: sfx86 create -o OUT [--stub host|dos|none|PATH] [-m METHOD] [--fast]\n"
    "                    [-c FILE | -z TEXT] [--comment NAME=FILE]... FILE...\n"
    "Build an archive of the FILEs and write it to OUT, behind a stub.\n"
    "A directory adds the regular files directly inside it, sorted by name;\n"
    "it may not contain subdirectories. Members are stored under DOS 8.3 names\n"
    "in uppercase: a name that is not a valid 8.3 name is mapped to its closest\n"
    "8.3 form (other characters replaced by '_', name and extension cut), a\n"
    "name another member has already gets a ~N ending, and every such mapping\n"
    "is printed.\n"
    "\n"
    "  -o, --output=OUT     the file to write\n"
    "      --stub=STUB      'host' (default): the Linux stub next to sfx86;\n"
    "                       'dos': the DOS stub SFX86.EXE next to sfx86;\n"
    "                       'none': a bare archive; or the path of a stub file\n"
    "  -m, --method=METHOD  'auto' (default): the smallest checked result of\n"
    "                       every available method, stored when none is smaller;\n"
    "                       or one of 2 (stored), 3 (run-length), 8 (LZW with\n"
    "                       run-length stage), 9 (13-bit LZW), 10 (adaptive LZW),\n"
    "                       11 (LZ77 with Huffman codes)\n"
    "  -c, --archive-comment=FILE\n"
    "                       the archive comment, shown before the first member\n"
    "  -z, --archive-comment-text=TEXT\n"
    "                       the archive comment given as text\n"
    "      --fast           with the automatic choice, try only the quick methods\n"
    "                       (3, 9 and 10)\n"
    "      --comment=NAME=FILE\n"
    "                       a comment shown right before member NAME (its file\n"
    "                       name or stored name); may be given for each member\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Comments are UTF-8 (or code page 437) text; they are stored in code page\n"
    "437 with CR LF line ends, and a character that page cannot show is refused.\n";

const char WRAP_HELP[] =
    "Usage: sfx86 wrap ARCHIVE -o OUT [--stub host|dos|PATH]\n"
    "Attach the bare ARCHIVE to a stub and write the self-extracting file OUT.\n"
    "\n"
    "  -o, --output=OUT  the file to write\n"
    "      --stub=STUB   'host' (default): the Linux stub next to sfx86;\n"
    "                    'dos': the DOS stub SFX86.EXE next to sfx86;\n"
    "                    or the path of a stub file\n"
    "  -h, --help        show this help and exit\n";

const char LIST_HELP[] =
    "Usage: sfx86 list [--tsv] FILE\n"
    "List the members of a bare archive or a self-extracting file.\n"
    "\n"
    "      --tsv   tab-separated fields, one member a line, no header or total:\n"
    "              name, method, packed size, expanded size, ratio (percent),\n"
    "              date, time, CRC\n"
    "  -h, --help  show this help and exit\n";

const char TEST_HELP[] =
    "Usage: sfx86 test FILE\n"
    "Expand every member of a bare archive or a self-extracting file in memory,\n"
    "without writing anything, and check its CRC. One line per member; exit\n"
    "status 0 when every member is whole, 1 otherwise.\n"
    "\n"
    "  -h, --help  show this help and exit\n";

const char EXTRACT_HELP[] =
    "Usage: sfx86 extract [-w] FILE [DIR]\n"
    "Expand the members of a bare archive or a self-extracting file (also one\n"
    "made for DOS) into DIR, or the current directory, with the stub's own\n"
    "engine: the same screen, question and exit status as running the\n"
    "self-extracting file itself (0 done, 1 a damaged member, 2 no memory,\n"
    "7 a disk error).\n"
    "\n"
    "  -w, --overwrite  replace existing files without asking (the stub's /W)\n"
    "  -h, --help       show this help and exit\n";

const char STRIP_HELP[] =
    "Usage: sfx86 strip FILE -o ARCHIVE\n"
    "Write the bare archive held in the self-extracting FILE (its entries, end\n"
    "marker and comment records) to ARCHIVE.\n"
    "\n"
    "  -o, --output=ARCHIVE  the file to write\n"
    "  -h, --help            show this help and exit\n";

enum { OPT_STUB = 1000, OPT_TSV, OPT_VERSION, OPT_COMMENT, OPT_FAST };

// Runs getopt_long over a command's arguments (args[0] is the command).
// handle gets each option; returns the operands.
template <typename Handle>
std::vector<std::string> parse_options(int argc, char** argv, const char* short_opts,
                                       const option* long_opts, Handle handle) {
  const std::string command = argv[0];
  opterr = 0;
  optind = 1;
  for (;;) {
    int prev = optind;
    int c = getopt_long(argc, argv, short_opts, long_opts, nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      std::string arg = prev < argc ? argv[prev] : "";
      if (optopt != 0 && arg.rfind("--", 0) != 0) arg = std::string("-") + static_cast<char>(optopt);
      throw UsageError(
          (c == ':' || (optopt != 0 && std::strchr(short_opts, optopt))
               ? "option '" + arg + "' needs an argument"
               : "unknown option '" + arg + "'"),
          command);
    }
    handle(c, optarg ? std::string(optarg) : std::string());
  }
  return std::vector<std::string>(argv + optind, argv + argc);
}

struct Stub {
  Bytes bytes;
  size_t config_pos = 0;
};

Stub load_stub(const std::string& choice) {
  const bool ours = choice == "host" || choice == "dos";
  std::string path = choice;
  if (ours) {
    const char* file = choice == "host" ? "sfx86-stub" : "SFX86.EXE";
    path = find_stub(file);
    if (path.empty()) {
      std::string places;
      for (const std::string& p : stub_candidates(own_program_path(), file))
        places += (places.empty() ? "" : " or ") + p;
      throw ToolError("the " + choice + " stub is missing: no " + places + " (give --stub PATH)");
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw ToolError(path + ": " + std::strerror(errno));
  Stub stub;
  stub.bytes = read_file(path);
  stub.config_pos = locate_stub_config(stub.bytes, path);
  if (stub.bytes.size() > 0xFFFFFFFFu) throw ToolError(path + ": stub too large");
  return stub;
}

// The stub with its configuration pointing at the archive right behind it,
// as the first bytes of out.
void write_stub(AtomicFile& out, Stub& stub, const std::string& out_path) {
  write_stub_config(stub.bytes, stub.config_pos, static_cast<uint32_t>(stub.bytes.size()),
                    best_83(base_name(out_path)));
  out.write(stub.bytes);
}

// ---------------------------------------------------------------- create

struct Input {
  std::string path;
  std::string stored;
};

// The regular files named on the command line, directories opened one level
// deep. Every problem is collected so that all are reported at once.
// NAME~N.EXT for the smallest N that no other member has.
std::string numbered_name(const std::string& stored, const std::map<std::string, std::string>& taken) {
  size_t dot = stored.find('.');
  std::string base = stored.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : stored.substr(dot);
  for (unsigned n = 1;; ++n) {
    std::string suffix = "~" + std::to_string(n);
    std::string candidate = base.substr(0, 8 - suffix.size()) + suffix + ext;
    if (!taken.count(candidate)) return candidate;
  }
}

std::vector<Input> gather_inputs(const std::vector<std::string>& args,
                                 std::vector<std::string>& problems,
                                 std::vector<std::string>& mappings) {
  std::vector<Input> inputs;
  std::map<std::string, std::string> by_stored;
  auto add = [&](const std::string& path, const struct stat& st) {
    std::string base = base_name(path);
    if (static_cast<uint64_t>(st.st_size) > MAX_EXPANDED_SIZE) {
      problems.push_back(path + ": too large for an archive member (" +
                         std::to_string(st.st_size) + " bytes, at most " +
                         std::to_string(MAX_EXPANDED_SIZE) + ")");
      return;
    }
    // A name DOS cannot hold is mapped to its closest 8.3 form; two inputs
    // never share a stored name: the later one gets a ~N ending.
    std::string stored = is_valid_83(base) ? stored_name(base) : best_83(base);
    if (by_stored.count(stored)) stored = numbered_name(stored, by_stored);
    by_stored.emplace(stored, path);
    if (stored != stored_name(base)) mappings.push_back(path + ": stored as " + stored);
    inputs.push_back({path, stored});
  };
  for (const std::string& arg : args) {
    struct stat st {};
    if (stat(arg.c_str(), &st) != 0) {
      problems.push_back(arg + ": " + std::strerror(errno));
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      add(arg, st);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      problems.push_back(arg + ": not a regular file");
      continue;
    }
    DIR* dir = opendir(arg.c_str());
    if (!dir) {
      problems.push_back(arg + ": " + std::strerror(errno));
      continue;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::string prefix = arg.back() == '/' ? arg : arg + "/";
    for (const std::string& n : names) {
      std::string path = prefix + n;
      struct stat sub {};
      if (stat(path.c_str(), &sub) != 0)
        problems.push_back(path + ": " + std::strerror(errno));
      else if (S_ISDIR(sub.st_mode))
        problems.push_back(path + ": is a subdirectory; only the files directly inside " + arg +
                           " can be added");
      else if (!S_ISREG(sub.st_mode))
        problems.push_back(path + ": not a regular file");
      else
        add(path, sub);
    }
  }
  return inputs;
}

int run_create(int argc, char** argv) {
  std::string out_path, stub_choice = "host", method_arg = "auto";
  std::string archive_comment_file, archive_comment_text;
  bool have_comment_file = false, have_comment_text = false, fast = false;
  std::vector<std::string> member_comments;
  static const option longs[] = {{"output", required_argument, nullptr, 'o'},
                                 {"stub", required_argument, nullptr, OPT_STUB},
                                 {"method", required_argument, nullptr, 'm'},
                                 {"archive-comment", required_argument, nullptr, 'c'},
                                 {"archive-comment-text", required_argument, nullptr, 'z'},
                                 {"comment", required_argument, nullptr, OPT_COMMENT},
                                 {"fast", no_argument, nullptr, OPT_FAST},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool help = false;
  std::vector<std::string> files =
      parse_options(argc, argv, ":o:m:c:z:h", longs, [&](int c, const std::string& arg) {
        if (c == 'o') out_path = arg;
        if (c == OPT_STUB) stub_choice = arg;
        if (c == 'm') method_arg = arg;
        if (c == 'c') archive_comment_file = arg, have_comment_file = true;
        if (c == 'z') archive_comment_text = arg, have_comment_text = true;
        if (c == OPT_COMMENT) member_comments.push_back(arg);
        if (c == OPT_FAST) fast = true;
        if (c == 'h') help = true;
      });
  if (help) {
    std::fputs(CREATE_HELP, stdout);
    return 0;
  }
  int method = -1;  // auto
  if (method_arg != "auto") {
    static const char* const METHODS[] = {"2", "3", "8", "9", "10", "11"};
    auto m = std::find_if(std::begin(METHODS), std::end(METHODS),
                          [&](const char* s) { return method_arg == s; });
    if (m == std::end(METHODS))
      throw UsageError("invalid method '" + method_arg + "' (auto, 2, 3, 8, 9, 10 or 11)",
                       "create");
    method = std::stoi(method_arg);
  }
  if (out_path.empty()) throw UsageError("no output file given (-o OUT)", "create");
  if (stub_choice.empty()) throw UsageError("empty --stub", "create");
  if (files.empty()) throw UsageError("no input files given", "create");

  if (have_comment_file && have_comment_text)
    throw UsageError("give the archive comment once: -c FILE or -z TEXT", "create");

  std::vector<std::string> problems, mappings;
  std::vector<Input> inputs = gather_inputs(files, problems, mappings);
  if (!problems.empty()) {
    for (const std::string& p : problems) error(p);
    return EXIT_FAILED;
  }
  for (const std::string& m : mappings) error(m);

  std::vector<Comment> comments;
  if (have_comment_file) {
    Bytes raw = read_file(archive_comment_file);
    comments.push_back({0, comment_to_cp437(std::string(raw.begin(), raw.end()), archive_comment_file)});
  }
  if (have_comment_text) comments.push_back({0, comment_to_cp437(archive_comment_text, "-z")});
  for (const std::string& option : member_comments) {
    size_t eq = option.find('=');
    if (eq == std::string::npos || eq == 0)
      throw UsageError("--comment takes NAME=FILE, not '" + option + "'", "create");
    std::string name = option.substr(0, eq), file = option.substr(eq + 1);
    std::string upper = stored_name(name);
    size_t entry = 0;
    for (size_t i = 0; i < inputs.size() && entry == 0; ++i)
      if (inputs[i].stored == upper || base_name(inputs[i].path) == name || inputs[i].path == name)
        entry = i + 1;
    if (entry == 0) throw ToolError("--comment: no member named " + name);
    Bytes raw = read_file(file);
    comments.push_back({static_cast<uint16_t>(entry), comment_to_cp437(std::string(raw.begin(), raw.end()), file)});
  }

  bool with_stub = stub_choice != "none";
  Stub stub;
  if (with_stub) stub = load_stub(stub_choice);

  AtomicFile out(out_path);
  if (with_stub) write_stub(out, stub, out_path);
  // Progress on a terminal only: nothing extra when stderr is piped.
  const bool progress = isatty(2) != 0;
  size_t done = 0;
  for (const Input& in : inputs) {
    struct stat st {};
    if (stat(in.path.c_str(), &st) != 0) throw ToolError(in.path + ": " + std::strerror(errno));
    if (progress)
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", ++done, inputs.size(), in.stored.c_str());
    Bytes data = read_file(in.path);
    if (data.size() > MAX_EXPANDED_SIZE)
      throw ToolError(in.path + ": too large for an archive member");
    Encoded enc;
    try {
      enc = method < 0 ? encode_best(data.data(), data.size(),
                                     fast ? fast_candidates() : standard_candidates(),
                                     [&](uint8_t m) {
                                       error("warning: " + in.path + ": method " +
                                             std::to_string(m) +
                                             " failed its check; trying the next best");
                                     })
                       : encode_forced(static_cast<uint8_t>(method), data.data(), data.size(),
                                       standard_candidates());
    } catch (const ToolError& e) {
      throw ToolError(in.path + ": " + e.what());
    }
    EntryHeader h;
    h.method = enc.method;
    h.name = in.stored;
    h.compressed_size =
        static_cast<uint32_t>(enc.method == METHOD_STORED ? data.size() : enc.stream.size());
    dos_date_time(st.st_mtime, h.date, h.time);
    h.crc16 = crc16_of(data.data(), data.size());
    h.expanded_size = static_cast<uint32_t>(data.size());
    Bytes header;
    append_header(header, h);
    out.write(header);
    out.write(enc.method == METHOD_STORED ? data : enc.stream);
  }
  const Bytes end_marker = {ENTRY_MARKER, 0};
  out.write(end_marker);
  if (progress) std::fputs("\r\033[K", stderr);
  out.write(comment_records(comments));
  out.commit(with_stub && stub_choice != "dos" ? 0755 : 0666);
  return 0;
}

// ---------------------------------------------------------------- wrap

int run_wrap(int argc, char** argv) {
  std::string out_path, stub_choice = "host";
  static const option longs[] = {{"output", required_argument, nullptr, 'o'},
                                 {"stub", required_argument, nullptr, OPT_STUB},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool help = false;
  std::vector<std::string> args =
      parse_options(argc, argv, ":o:h", longs, [&](int c, const std::string& arg) {
        if (c == 'o') out_path = arg;
        if (c == OPT_STUB) stub_choice = arg;
        if (c == 'h') help = true;
      });
  if (help) {
    std::fputs(WRAP_HELP, stdout);
    return 0;
  }
  if (out_path.empty()) throw UsageError("no output file given (-o OUT)", "wrap");
  if (args.size() != 1) throw UsageError("give exactly one ARCHIVE", "wrap");
  if (stub_choice == "none" || stub_choice.empty())
    throw UsageError("wrap needs a stub: --stub host or --stub PATH", "wrap");

  const std::string& archive_path = args[0];
  Bytes archive = read_file(archive_path);
  if (!passes_header_test(archive, 0))
    throw ToolError(archive_path + ": not a bare archive (no entry header at its first byte)");
  ArchiveWalk walk = walk_archive(archive, 0);
  if (!walk.damage.empty())
    throw ToolError(archive_path + ": damaged archive: " + walk.damage.front());

  Stub stub = load_stub(stub_choice);
  AtomicFile out(out_path);
  write_stub(out, stub, out_path);
  out.write(archive);
  out.commit(0755);
  return 0;
}

// ---------------------------------------------------------------- list

// Where the archive of a bare archive or self-extracting file begins.
size_t archive_offset_in(const Bytes& file, const std::string& path) {
  std::optional<size_t> offset = locate_archive(file);
  if (!offset) throw ToolError(path + ": no archive found");
  return *offset;
}

std::string ratio(uint64_t packed, uint64_t expanded) {
  if (expanded == 0) return "-";
  return std::to_string((packed * 100 + expanded / 2) / expanded);
}

int run_list(int argc, char** argv) {
  static const option longs[] = {{"tsv", no_argument, nullptr, OPT_TSV},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool help = false, tsv = false;
  std::vector<std::string> args =
      parse_options(argc, argv, ":h", longs, [&](int c, const std::string&) {
        if (c == OPT_TSV) tsv = true;
        if (c == 'h') help = true;
      });
  if (help) {
    std::fputs(LIST_HELP, stdout);
    return 0;
  }
  if (args.size() != 1) throw UsageError("give exactly one FILE", "list");
  const std::string& path = args[0];
  Bytes file = read_file(path);
  const size_t offset = archive_offset_in(file, path);
  ArchiveWalk walk = walk_archive(file, offset);
  std::vector<Comment> comments;
  if (walk.end_offset) comments = read_comments(file, *walk.end_offset + 2);

  if (!tsv) {
    for (const Comment& c : comments)
      if (c.entry == 0) std::printf("%s\n\n", cp437_to_terminal(c.text).c_str());
  }
  if (!tsv)
    std::printf("%-12s  %-7s  %10s  %10s  %5s  %-10s  %-8s  %s\n", "Name", "Method", "Packed",
                "Expanded", "Ratio", "Date", "Time", "CRC");
  uint64_t total_packed = 0, total_expanded = 0;
  for (const Member& m : walk.members) {
    const EntryHeader& h = m.header;
    total_packed += h.compressed_size;
    total_expanded += h.expanded_size;
    if (tsv) {
      std::printf("%s\t%u\t%u\t%u\t%s\t%s\t%s\t%04X\n", h.name.c_str(), h.method,
                  h.compressed_size, h.expanded_size,
                  ratio(h.compressed_size, h.expanded_size).c_str(),
                  format_dos_date(h.date).c_str(), format_dos_time(h.time).c_str(), h.crc16);
    } else {
      std::string r = ratio(h.compressed_size, h.expanded_size);
      std::printf("%-12s  %-7s  %10u  %10u  %5s  %s  %s  %04X\n", h.name.c_str(),
                  method_name(h.method).c_str(), h.compressed_size, h.expanded_size,
                  (r == "-" ? r : r + "%").c_str(), format_dos_date(h.date).c_str(),
                  format_dos_time(h.time).c_str(), h.crc16);
    }
  }
  if (!tsv) {
    size_t n = walk.members.size();
    std::string r = ratio(total_packed, total_expanded);
    std::printf("%-12s  %-7s  %10llu  %10llu  %5s\n",
                (std::to_string(n) + (n == 1 ? " member" : " members")).c_str(), "",
                static_cast<unsigned long long>(total_packed),
                static_cast<unsigned long long>(total_expanded),
                (r == "-" ? r : r + "%").c_str());
    for (const Comment& c : comments) {
      if (c.entry == 0 || c.entry > walk.members.size()) continue;
      std::printf("\nComment for %s:\n%s\n", walk.members[c.entry - 1].header.name.c_str(),
                  cp437_to_terminal(c.text).c_str());
    }
  }
  std::fflush(stdout);
  for (const std::string& d : walk.damage) error(path + ": " + d);
  return walk.damage.empty() ? 0 : EXIT_FAILED;
}

// ---------------------------------------------------------------- test

int run_test(int argc, char** argv) {
  static const option longs[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  bool help = false;
  std::vector<std::string> args =
      parse_options(argc, argv, ":h", longs, [&](int c, const std::string&) { help |= c == 'h'; });
  if (help) {
    std::fputs(TEST_HELP, stdout);
    return 0;
  }
  if (args.size() != 1) throw UsageError("give exactly one FILE", "test");
  const std::string& path = args[0];
  Bytes file = read_file(path);
  const size_t offset = archive_offset_in(file, path);
  ArchiveWalk walk = walk_archive(file, offset);
  size_t bad = 0;
  for (const Member& m : walk.members) {
    const EntryHeader& h = m.header;
    const size_t data = m.offset + HEADER_SIZE;
    const size_t present = std::min<size_t>(h.compressed_size, file.size() - std::min(data, file.size()));
    std::string verdict;
    if (h.method != Stored && h.method != RunLength && (h.method < LzwRle || h.method > LzHuffman)) {
      verdict = "compression type " + std::to_string(h.method) + " not supported";
    } else {
      uint16_t crc = 0;
      expand_stream(h.method, file.data() + std::min(data, file.size()), present,
                    [&](const uint8_t* out, uint16_t n) {
                      crc = crc16_update(crc, n, out);
                      return true;
                    });
      verdict = crc == h.crc16 ? "OK" : "CRC mismatch, file damaged";
    }
    if (verdict != "OK") ++bad;
    std::printf("%-12s  %s\n", h.name.c_str(), verdict.c_str());
  }
  std::fflush(stdout);
  for (const std::string& d : walk.damage) error(path + ": " + d);
  if (bad == 0 && walk.damage.empty()) {
    std::printf("%zu %s, all OK\n", walk.members.size(), walk.members.size() == 1 ? "member" : "members");
    return 0;
  }
  return EXIT_FAILED;
}

// ---------------------------------------------------------------- strip

int run_strip(int argc, char** argv) {
  std::string out_path;
  static const option longs[] = {{"output", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool help = false;
  std::vector<std::string> args =
      parse_options(argc, argv, ":o:h", longs, [&](int c, const std::string& arg) {
        if (c == 'o') out_path = arg;
        if (c == 'h') help = true;
      });
  if (help) {
    std::fputs(STRIP_HELP, stdout);
    return 0;
  }
  if (out_path.empty()) throw UsageError("no output file given (-o ARCHIVE)", "strip");
  if (args.size() != 1) throw UsageError("give exactly one FILE", "strip");
  Bytes file = read_file(args[0]);
  const size_t offset = archive_offset_in(file, args[0]);
  AtomicFile out(out_path);
  out.write(file.data() + offset, file.size() - offset);
  out.commit(0666);
  return 0;
}

// ---------------------------------------------------------------- extract

int run_extract(int argc, char** argv) {
  static const option longs[] = {{"overwrite", no_argument, nullptr, 'w'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool help = false, overwrite = false;
  std::vector<std::string> args =
      parse_options(argc, argv, ":wh", longs, [&](int c, const std::string&) {
        if (c == 'w') overwrite = true;
        if (c == 'h') help = true;
      });
  if (help) {
    std::fputs(EXTRACT_HELP, stdout);
    return 0;
  }
  if (args.empty() || args.size() > 2) throw UsageError("give FILE and at most one DIR", "extract");
  const std::string& path = args[0];
  Bytes file = read_file(path);
  const size_t offset = archive_offset_in(file, path);
  file.clear();

  // The stub's engine on this file, with the archive where it was found.
  uint32_t at = static_cast<uint32_t>(offset);
  for (int i = 0; i < 4; ++i)
    sfx86_configuration.configuration.archive_offset[i] = static_cast<uint8_t>(at >> (8 * i));
  std::vector<std::string> tail = {"sfx86"};
  if (args.size() == 2) tail.push_back(args[1]);
  if (overwrite) tail.push_back("/W");
  std::vector<char*> tail_argv;
  for (std::string& t : tail) tail_argv.push_back(&t[0]);
  if (int status = host_start_for(path, static_cast<int>(tail_argv.size()), tail_argv.data()))
    return status;
  dos::exit_process(run_stub());
}

}  // namespace
}  // namespace tool

int main(int argc, char** argv) {
  using namespace tool;
  if (argc < 2) {
    error("no command given");
    std::fputs("Try 'sfx86 --help' for more information.\n", stderr);
    return EXIT_USAGE;
  }
  std::string command = argv[1];
  try {
    if (command == "--help" || command == "-h") {
      std::fputs(GENERAL_HELP, stdout);
      return 0;
    }
    if (command == "--version") {
      std::printf("sfx86 %s\n", SFX86_VERSION);
      return 0;
    }
    if (command == "create") return run_create(argc - 1, argv + 1);
    if (command == "wrap") return run_wrap(argc - 1, argv + 1);
    if (command == "list") return run_list(argc - 1, argv + 1);
    if (command == "test") return run_test(argc - 1, argv + 1);
    if (command == "strip") return run_strip(argc - 1, argv + 1);
    if (command == "extract") return run_extract(argc - 1, argv + 1);
    throw UsageError("unknown command '" + command + "'", "");
  } catch (const UsageError& e) {
    error(e.what());
    std::fprintf(stderr, "Try 'sfx86%s%s --help' for more information.\n",
                 e.command.empty() ? "" : " ", e.command.c_str());
    return EXIT_USAGE;
  } catch (const ToolError& e) {
    error(e.what());
    return EXIT_FAILED;
  } catch (const std::exception& e) {
    error(e.what());
    return EXIT_FAILED;
  }
}
