// sfx86: builds archives, attaches them to a stub, lists and tests them.
#include <dirent.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format/archive.h"
#include "format/methods.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "startup/host_decoders.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"
#include "tool/archive_io.h"
#include "tool/comments.h"
#include "tool/methods.h"
#include "tool/names.h"
#include "tool/stub_image.h"
#include "tool/stub_walk.h"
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

// A note on stderr that belongs between lines of stdout.
void note(const std::string& message) {
  std::fflush(stdout);
  error(message);
}

// ---------------------------------------------------------------- the command table

struct Option {
  char short_name;          // 0: long form only
  const char* long_name;
  const char* argument;     // nullptr for a switch
  std::string description;  // '\n' starts a line of its own in the help
};

// The options given, by long name, and the operands.
struct Invocation {
  std::string command;
  std::map<std::string, std::vector<std::string>> given;
  std::vector<std::string> operands;

  bool has(const std::string& name) const { return given.count(name) != 0; }
  // The last value given, or fallback.
  std::string value(const std::string& name, const std::string& fallback = "") const {
    auto it = given.find(name);
    return it == given.end() ? fallback : it->second.back();
  }
  std::vector<std::string> values(const std::string& name) const {
    auto it = given.find(name);
    return it == given.end() ? std::vector<std::string>() : it->second;
  }
};

struct Command {
  const char* name;
  const char* summary;  // one line in the general help
  const char* usage;    // the usage lines and what the command does
  std::vector<Option> options;
  const char* epilogue;  // after the options, or nullptr
  int (*run)(const Invocation&);
};

const Option HELP_OPTION = {'h', "help", nullptr, "show this help and exit"};
constexpr size_t HELP_COLUMN = 23;

std::string option_help(const std::vector<Option>& options) {
  std::string out;
  std::vector<Option> all = options;
  all.push_back(HELP_OPTION);
  for (const Option& o : all) {
    std::string left = o.short_name ? std::string("  -") + o.short_name + ", " : std::string("      ");
    left += std::string("--") + o.long_name;
    if (o.argument) left += std::string("=") + o.argument;
    out += left;
    if (left.size() + 2 > HELP_COLUMN) out += "\n" + std::string(HELP_COLUMN, ' ');
    else out += std::string(HELP_COLUMN - left.size(), ' ');
    for (char c : o.description) {
      out += c;
      if (c == '\n') out += std::string(HELP_COLUMN, ' ');
    }
    out += '\n';
  }
  return out;
}

std::string command_help(const Command& c) {
  std::string help = std::string(c.usage) + "\n" + option_help(c.options);
  if (c.epilogue) help += std::string("\n") + c.epilogue;
  return help;
}

// Parses a command's arguments (argv[0] is the command) by its table entry.
// Returns nullopt when --help was given.
std::optional<Invocation> parse_options(const Command& c, int argc, char** argv) {
  std::vector<Option> all = c.options;
  all.push_back(HELP_OPTION);
  std::string short_opts = ":";
  std::vector<option> longs;
  constexpr int LONG_ONLY = 1000;
  for (size_t i = 0; i < all.size(); ++i) {
    const Option& o = all[i];
    if (o.short_name) short_opts += std::string(1, o.short_name) + (o.argument ? ":" : "");
    longs.push_back({o.long_name, o.argument ? required_argument : no_argument, nullptr,
                     o.short_name ? o.short_name : LONG_ONLY + static_cast<int>(i)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  Invocation inv;
  inv.command = c.name;
  opterr = 0;
  optind = 1;
  for (;;) {
    int prev = optind;
    int got = getopt_long(argc, argv, short_opts.c_str(), longs.data(), nullptr);
    if (got == -1) break;
    if (got == '?' || got == ':') {
      std::string arg = prev < argc ? argv[prev] : "";
      if (optopt != 0 && arg.rfind("--", 0) != 0) arg = std::string("-") + static_cast<char>(optopt);
      const bool needs_argument =
          got == ':' || (optopt != 0 && optopt < LONG_ONLY && std::strchr(short_opts.c_str() + 1, optopt));
      throw UsageError(needs_argument ? "option '" + arg + "' needs an argument"
                                      : "unknown option '" + arg + "'",
                       c.name);
    }
    const Option& o = got >= LONG_ONLY ? all[static_cast<size_t>(got - LONG_ONLY)]
                                       : *std::find_if(all.begin(), all.end(),
                                                       [&](const Option& x) { return x.short_name == got; });
    inv.given[o.long_name].push_back(optarg ? std::string(optarg) : std::string());
  }
  if (inv.has("help")) return std::nullopt;
  inv.operands.assign(argv + optind, argv + argc);
  return inv;
}

// ---------------------------------------------------------------- stubs and inputs

struct Stub {
  Bytes bytes;
  std::vector<size_t> config_positions;  // two in the dual stub: its DOS program's first
};

Stub load_stub(const std::string& choice) {
  const std::string file = shipped_stub_file(choice);
  if (choice == "host" && file.empty())
    throw ToolError("no stub of ours runs on this machine: give --stub linux-x86_64, linux-aarch64 or a path");
  const bool ours = !file.empty();
  std::string path = choice;
  if (ours) {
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
  stub.config_positions = locate_stub_configurations(stub.bytes, path);
  if (stub.bytes.size() > 0xFFFFFFFFu) throw ToolError(path + ": stub too large");
  return stub;
}

// The file made with one of our DOS or Windows stubs is no program to Linux,
// so it is not marked executable; a file made with any other stub is.
unsigned output_mode(const std::string& stub_choice) {
  return stub_choice == "dos" || stub_choice == "windows" || stub_choice == "dual" ? 0666 : 0755;
}

// The stub with its configuration pointing at the archive right behind it,
// as the first bytes of out.
void write_stub(AtomicFile& out, Stub& stub, const std::string& out_path) {
  write_stub_configurations(stub.bytes, stub.config_positions, static_cast<uint32_t>(stub.bytes.size()),
                            best_83(base_name(out_path)));
  out.write(stub.bytes);
}

// ---------------------------------------------------------------- create

struct Input {
  std::string path;
  std::string stored;
  uint64_t size = 0;  // when gathered, for the progress line
};

// The stored names given out so far. Two inputs never share one: a later
// input whose name is taken gets NAME~N.EXT for the smallest N that is free.
// Names are only ever added, so a number found taken stays taken, and the
// search for a name goes on where the last search for it stopped: many
// inputs of one name cost no more per input than a few.
class StoredNames {
 public:
  std::string claim(const std::string& wanted) {
    if (taken_.insert(wanted).second) return wanted;
    const size_t dot = wanted.find('.');
    const std::string base = wanted.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : wanted.substr(dot);
    for (unsigned& n = next_[wanted];;) {
      const std::string suffix = "~" + std::to_string(++n);
      const std::string candidate = base.substr(0, 8 - std::min<size_t>(8, suffix.size())) + suffix + ext;
      if (taken_.insert(candidate).second) return candidate;
    }
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, unsigned> next_;
};

// The regular files named on the command line, directories opened one level
// deep. Every problem is collected so that all are reported at once.
std::vector<Input> gather_inputs(const std::vector<std::string>& args,
                                 std::vector<std::string>& problems,
                                 std::vector<std::string>& mappings) {
  std::vector<Input> inputs;
  StoredNames stored_names;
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
    const std::string stored = stored_names.claim(is_valid_83(base) ? stored_name(base) : best_83(base));
    if (stored != stored_name(base)) mappings.push_back(path + ": stored as " + stored);
    inputs.push_back({path, stored, static_cast<uint64_t>(st.st_size)});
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


// ---------------------------------------------------------------- create

// The method of -m: a name or a number of a method the stub expands.
std::optional<uint8_t> method_called(const std::string& text) {
  for (unsigned m = 1; m <= HIGHEST_METHOD; ++m) {
    if (!method_supported(static_cast<uint8_t>(m))) continue;
    if (text == std::to_string(m) || text == method_name(static_cast<uint8_t>(m)))
      return static_cast<uint8_t>(m);
  }
  return std::nullopt;
}

// "stored (2), run-length (3), ..." from the methods the stub expands;
// break_every puts a line break after that many.
std::string method_choices(unsigned break_every = 0) {
  std::string list;
  unsigned listed = 0;
  for (unsigned m = 1; m <= HIGHEST_METHOD; ++m) {
    if (!method_supported(static_cast<uint8_t>(m))) continue;
    if (listed > 0) list += break_every && listed % break_every == 0 ? ",\n" : ", ";
    ++listed;
    list += std::string(method_name(static_cast<uint8_t>(m))) + " (" + std::to_string(m) + ")";
  }
  return list;
}

struct CreateRequest {
  std::string out_path;
  std::string stub_choice;
  std::optional<uint8_t> method;  // none: the automatic choice
  bool fast = false;
  bool best = false;
  bool quiet = false;  // no progress and no lines on mapped names
  unsigned jobs = 1;   // members encoded at once
  std::optional<std::string> archive_comment_file;
  std::optional<std::string> archive_comment_text;
  std::vector<std::pair<std::string, std::string>> member_comments;  // NAME, FILE
  std::vector<std::string> files;
};

// The cores this process may run on (taskset and cgroups narrow them).
unsigned usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

CreateRequest parse_create(const Invocation& inv) {
  CreateRequest req;
  req.out_path = inv.value("output");
  req.stub_choice = inv.value("stub", "host");
  const std::string method = inv.value("method", "auto");
  if (method != "auto") {
    req.method = method_called(method);
    if (!req.method)
      throw UsageError("invalid method '" + method + "' (auto, " + method_choices() + ")", inv.command);
  }
  req.fast = inv.has("fast");
  req.best = inv.has("best");
  if (req.fast && req.best) throw UsageError("give --fast or --best, not both", inv.command);
  req.quiet = inv.has("quiet");
  req.jobs = usable_cores();
  if (inv.has("jobs")) {
    const std::string jobs = inv.value("jobs");
    char* end = nullptr;
    const unsigned long n = std::strtoul(jobs.c_str(), &end, 10);
    if (jobs.empty() || *end != 0 || n < 1 || n > 256)
      throw UsageError("invalid number of jobs '" + jobs + "' (1 to 256)", inv.command);
    req.jobs = static_cast<unsigned>(n);
  }
  if (inv.has("archive-comment")) req.archive_comment_file = inv.value("archive-comment");
  if (inv.has("archive-comment-text")) req.archive_comment_text = inv.value("archive-comment-text");
  for (const std::string& option : inv.values("comment")) {
    const size_t eq = option.find('=');
    if (eq == std::string::npos || eq == 0)
      throw UsageError("--comment takes NAME=FILE, not '" + option + "'", inv.command);
    req.member_comments.emplace_back(option.substr(0, eq), option.substr(eq + 1));
  }
  req.files = inv.operands;
  if (req.out_path.empty()) throw UsageError("no output file given (-o OUT)", inv.command);
  if (req.stub_choice.empty()) throw UsageError("empty --stub", inv.command);
  if (req.files.empty()) throw UsageError("no input files given", inv.command);
  if (req.archive_comment_file && req.archive_comment_text)
    throw UsageError("give the archive comment once: -c FILE or -z TEXT", inv.command);
  return req;
}

std::string file_text(const std::string& path) {
  Bytes raw = read_file(path);
  return std::string(raw.begin(), raw.end());
}

std::vector<Comment> gather_comments(const CreateRequest& req, const std::vector<Input>& inputs) {
  std::vector<Comment> comments;
  if (req.archive_comment_file)
    comments.push_back({0, comment_to_cp437(file_text(*req.archive_comment_file), *req.archive_comment_file)});
  if (req.archive_comment_text) comments.push_back({0, comment_to_cp437(*req.archive_comment_text, "-z")});
  for (const auto& [name, file] : req.member_comments) {
    const std::string upper = stored_name(name);
    size_t entry = 0;
    for (size_t i = 0; i < inputs.size() && entry == 0; ++i)
      if (inputs[i].stored == upper || base_name(inputs[i].path) == name || inputs[i].path == name)
        entry = i + 1;
    if (entry == 0) throw ToolError("--comment: no member named " + name);
    comments.push_back({static_cast<uint16_t>(entry), comment_to_cp437(file_text(file), file)});
  }
  return comments;
}

// One member, read and encoded, waiting to be written.
struct PreparedMember {
  Bytes data;
  Encoded encoded;
  std::time_t modified = 0;
  std::vector<std::string> warnings;  // printed when the member is written
};

PreparedMember prepare_member(const CreateRequest& req, const Input& in) {
  PreparedMember m;
  struct stat st {};
  if (stat(in.path.c_str(), &st) != 0) throw ToolError(in.path + ": " + std::strerror(errno));
  m.modified = st.st_mtime;
  m.data = read_file(in.path);
  if (m.data.size() > MAX_EXPANDED_SIZE) throw ToolError(in.path + ": too large for an archive member");
  try {
    if (req.method) {
      m.encoded = encode_forced(*req.method, m.data.data(), m.data.size(),
                                req.best ? best_candidates() : standard_candidates());
    } else {
      const std::vector<Candidate>& candidates =
          req.fast ? fast_candidates() : req.best ? best_candidates() : standard_candidates();
      m.encoded = encode_best(m.data.data(), m.data.size(), candidates,
                              [&](uint8_t method) {
                                m.warnings.push_back("warning: " + in.path + ": method " +
                                                     std::to_string(method) +
                                                     " failed its check; trying the next best");
                              });
    }
  } catch (const ToolError& e) {
    throw ToolError(in.path + ": " + e.what());
  }
  return m;
}

// "12.3 MB": sizes for the progress line.
std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

// The progress line of create, on a terminal only: the member being
// written, the bytes done of the total and the rate so far.
class Progress {
 public:
  Progress(bool shown, uint64_t total) : shown_(shown), total_(total), start_(std::chrono::steady_clock::now()) {}

  void show(size_t index, size_t count, const std::string& name, uint64_t done) {
    if (!shown_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string rate = seconds > 0.05 ? ", " + megabytes(static_cast<double>(done) / seconds) + "/s" : "";
    std::fprintf(stderr, "\r\033[K[%zu/%zu] %-12s %s of %s%s", index, count, name.c_str(),
                 megabytes(static_cast<double>(done)).c_str(), megabytes(static_cast<double>(total_)).c_str(),
                 rate.c_str());
    std::fflush(stderr);
  }
  // The last state stays on the screen.
  void finish(size_t count, uint64_t done) {
    if (!shown_) return;
    show(count, count, "done", done);
    std::fputc('\n', stderr);
  }

 private:
  bool shown_;
  uint64_t total_;
  std::chrono::steady_clock::time_point start_;
};

void write_archive(const CreateRequest& req, const std::vector<Input>& inputs,
                   const std::vector<Comment>& comments) {
  const bool with_stub = req.stub_choice != "none";
  Stub stub;
  if (with_stub) stub = load_stub(req.stub_choice);

  AtomicFile out(req.out_path);
  if (with_stub) write_stub(out, stub, req.out_path);
  // Progress on a terminal only: nothing extra when stderr is piped.
  uint64_t total = 0, done = 0;
  for (const Input& in : inputs) total += in.size;
  Progress progress(!req.quiet && isatty(2) != 0, total);

  // Members are read and encoded by up to req.jobs workers at once, each
  // taking the next member; they are written back in their order, so the
  // archive is the same for any number of workers. No more than req.jobs
  // members wait in memory.
  std::deque<std::future<PreparedMember>> running;
  size_t next = 0;
  auto start_more = [&] {
    while (next < inputs.size() && running.size() < req.jobs) {
      const Input* in = &inputs[next++];
      running.push_back(std::async(std::launch::async, [&req, in] { return prepare_member(req, *in); }));
    }
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    start_more();
    progress.show(i + 1, inputs.size(), inputs[i].stored, done);
    PreparedMember m = running.front().get();
    running.pop_front();
    start_more();
    for (const std::string& w : m.warnings) error(w);
    const Bytes& stream = m.encoded.method == Stored ? m.data : m.encoded.stream;
    MemberHeader h;
    h.method = m.encoded.method;
    h.name = inputs[i].stored;
    h.compressed_size = static_cast<uint32_t>(stream.size());
    dos_date_time(m.modified, h.date, h.time);
    h.crc16 = crc16_of(m.data.data(), m.data.size());
    h.expanded_size = static_cast<uint32_t>(m.data.size());
    Bytes header;
    append_header(header, h);
    out.write(header);
    out.write(stream);
    done += m.data.size();
  }
  Bytes end_marker;
  append_end_marker(end_marker);
  out.write(end_marker);
  progress.finish(inputs.size(), done);
  out.write(comment_records(comments));
  out.commit(with_stub ? output_mode(req.stub_choice) : 0666);
}

int run_create(const Invocation& inv) {
  const CreateRequest req = parse_create(inv);
  std::vector<std::string> problems, mappings;
  std::vector<Input> inputs = gather_inputs(req.files, problems, mappings);
  if (!problems.empty()) {
    for (const std::string& p : problems) error(p);
    return EXIT_FAILED;
  }
  if (!req.quiet)
    for (const std::string& m : mappings) error(m);
  write_archive(req, inputs, gather_comments(req, inputs));
  return 0;
}

// ---------------------------------------------------------------- reading archives

// Where the stub behind which the file stands starts its walk.
size_t archive_offset_in(const Bytes& file, const std::string& path) {
  std::optional<size_t> offset = locate_archive(file);
  if (!offset) throw ToolError(path + ": no archive found");
  return *offset;
}

std::string one_operand(const Invocation& inv, const char* what) {
  if (inv.operands.size() != 1) throw UsageError(std::string("give exactly one ") + what, inv.command);
  return inv.operands[0];
}

// The file as the stub walks it.
struct Walked {
  Bytes file;
  StubWalk walk;
  CommentWalk comments;
  std::vector<DamageNote> notes;
};

Walked walk_file(const std::string& path, std::optional<size_t> offset = std::nullopt) {
  Walked w;
  w.file = read_file(path);
  w.walk = walk_like_stub(w.file, offset ? *offset : archive_offset_in(w.file, path));
  w.comments = comments_shown(w.file, w.walk.records_offset, w.walk.members.size());
  w.notes = damage_notes(w.file, w.walk, w.comments);
  return w;
}

// Prints, as notes on stderr, those due once `members` rows have been printed.
void notes_up_to(const Walked& w, const std::string& path, size_t members, size_t& next_note) {
  for (; next_note < w.notes.size() && w.notes[next_note].after_members <= members; ++next_note)
    note(path + ": " + w.notes[next_note].text);
}

// ---------------------------------------------------------------- wrap

int run_wrap(const Invocation& inv) {
  const std::string out_path = inv.value("output"), stub_choice = inv.value("stub", "host");
  const bool force = inv.has("force");
  if (out_path.empty()) throw UsageError("no output file given (-o OUT)", inv.command);
  const std::string archive_path = one_operand(inv, "ARCHIVE");
  if (stub_choice == "none" || stub_choice.empty())
    throw UsageError("wrap needs a stub: --stub host or --stub PATH", inv.command);

  const Walked w = walk_file(archive_path, 0);
  const bool bare = entry_header_passes(header_at(w.file, 0));
  if (!force && !bare)
    throw ToolError(archive_path + ": not a bare archive (no entry header at its first byte); not attached "
                                   "(--force attaches it anyway)");
  if (!force && !w.notes.empty()) {
    const size_t more = w.notes.size() - 1;
    throw ToolError(archive_path + ": damaged archive: " + w.notes.front().text +
                    (more ? " (and " + std::to_string(more) + " more)" : "") +
                    "; not attached (--force attaches it anyway)");
  }
  if (!bare) error("warning: " + archive_path + ": not a bare archive (no entry header at its first byte)");
  for (const DamageNote& n : w.notes) error("warning: " + archive_path + ": " + n.text);
  for (const WalkedMember& m : w.walk.members) {
    std::string why = refusal(m.header);
    if (!why.empty())
      error("warning: " + archive_path + ": " + shown_name(m.header.name) + ": " + why + "; the stub skips it");
  }

  Stub stub = load_stub(stub_choice);
  AtomicFile out(out_path);
  write_stub(out, stub, out_path);
  out.write(w.file);
  out.commit(output_mode(stub_choice));
  return 0;
}

// ---------------------------------------------------------------- list

std::string ratio(uint64_t packed, uint64_t expanded) {
  if (expanded == 0) return "-";
  return std::to_string((packed * 100 + expanded / 2) / expanded);
}

std::string percent(uint64_t packed, uint64_t expanded) {
  std::string r = ratio(packed, expanded);
  return r == "-" ? r : r + "%";
}

std::string method_shown(uint8_t method) {
  const char* name = method_name(method);
  return name ? name : "method " + std::to_string(method);
}

int run_list(const Invocation& inv) {
  const bool tsv = inv.has("tsv");
  const std::string path = one_operand(inv, "FILE");
  const Walked w = walk_file(path);
  size_t next_note = 0;

  if (!tsv) {
    for (const ShownComment& c : w.comments.shown)
      if (c.entry == 0) std::printf("%s\n\n", cp437_to_terminal(c.text).c_str());
    std::printf("%-12s  %-12s  %10s  %10s  %5s  %-10s  %-8s  %s\n", "Name", "Method", "Packed", "Expanded",
                "Ratio", "Date", "Time", "CRC");
  }
  uint64_t total_packed = 0, total_expanded = 0;
  for (size_t i = 0; i < w.walk.members.size(); ++i) {
    notes_up_to(w, path, i, next_note);
    const MemberHeader& h = w.walk.members[i].header;
    const std::string name = shown_name(h.name), why = refusal(h);
    total_packed += h.compressed_size;
    total_expanded += h.expanded_size;
    if (tsv) {
      std::printf("%s\t%u\t%u\t%u\t%s\t%s\t%s\t%04X\n", name.c_str(), h.method, h.compressed_size,
                  h.expanded_size, ratio(h.compressed_size, h.expanded_size).c_str(),
                  format_dos_date(h.date).c_str(), format_dos_time(h.time).c_str(), h.crc16);
      if (!why.empty()) note(path + ": " + name + ": " + why);
    } else {
      std::printf("%-12s  %-12s  %10u  %10u  %5s  %s  %s  %04X%s\n", name.c_str(),
                  method_shown(h.method).c_str(), h.compressed_size, h.expanded_size,
                  percent(h.compressed_size, h.expanded_size).c_str(), format_dos_date(h.date).c_str(),
                  format_dos_time(h.time).c_str(), h.crc16, why.empty() ? "" : ("  " + why).c_str());
    }
  }
  notes_up_to(w, path, w.walk.members.size(), next_note);
  if (!tsv) {
    const size_t n = w.walk.members.size();
    std::printf("%-12s  %-12s  %10llu  %10llu  %5s\n", (std::to_string(n) + (n == 1 ? " member" : " members")).c_str(),
                "", static_cast<unsigned long long>(total_packed), static_cast<unsigned long long>(total_expanded),
                percent(total_packed, total_expanded).c_str());
    for (const ShownComment& c : w.comments.shown) {
      if (c.entry == 0) continue;
      std::printf("\nComment for %s:\n%s\n", shown_name(w.walk.members[c.entry - 1].header.name).c_str(),
                  cp437_to_terminal(c.text).c_str());
    }
  }
  std::fflush(stdout);
  return w.notes.empty() ? 0 : EXIT_FAILED;
}

// ---------------------------------------------------------------- test

int run_test(const Invocation& inv) {
  const std::string path = one_operand(inv, "FILE");
  const Walked w = walk_file(path);
  size_t next_note = 0, good = 0;
  for (size_t i = 0; i < w.walk.members.size(); ++i) {
    notes_up_to(w, path, i, next_note);
    const WalkedMember& m = w.walk.members[i];
    const std::string v = outcome(w.file, m);
    if (v == "OK") ++good;
    std::printf("%-12s  %s\n", shown_name(m.header.name).c_str(), v.c_str());
  }
  notes_up_to(w, path, w.walk.members.size(), next_note);
  const size_t n = w.walk.members.size();
  if (good == n && w.notes.empty()) {
    std::printf("%zu %s, all OK\n", n, n == 1 ? "member" : "members");
    return 0;
  }
  return EXIT_FAILED;
}

// ---------------------------------------------------------------- strip

int run_strip(const Invocation& inv) {
  const std::string out_path = inv.value("output");
  if (out_path.empty()) throw UsageError("no output file given (-o ARCHIVE)", inv.command);
  const std::string path = one_operand(inv, "FILE");
  Bytes file = read_file(path);
  const size_t offset = archive_offset_in(file, path);
  AtomicFile out(out_path);
  out.write(file.data() + offset, file.size() - offset);
  out.commit(0666);
  return 0;
}

// ---------------------------------------------------------------- extract

int run_extract(const Invocation& inv) {
  if (inv.operands.empty() || inv.operands.size() > 2)
    throw UsageError("give FILE and at most one DIR", inv.command);
  const std::string& path = inv.operands[0];
  const uint32_t offset = static_cast<uint32_t>(archive_offset_in(read_file(path), path));

  // The stub's engine on this file, with the archive where it was found.
  std::vector<std::string> tail = {"sfx86"};
  if (inv.operands.size() == 2) tail.push_back(inv.operands[1]);
  if (inv.has("overwrite")) tail.push_back("/W");
  std::vector<char*> tail_argv;
  for (std::string& t : tail) tail_argv.push_back(&t[0]);
  if (int status = host_start_for(path.c_str(), static_cast<int>(tail_argv.size()), tail_argv.data())) return status;
  ExtractorState run = {};
  run.archive_offset = offset;
  run.decoder_context = prepare_host_decoders();
  dos::exit_process(run_stub(run));
}

// ---------------------------------------------------------------- the commands

const char STUB_CHOICES[] =
    "'host' (default): the Linux stub for this machine;\n'linux-x86_64': the x86-64 Linux stub sfx86-stub;\n"
    "'linux-aarch64': the AArch64 Linux stub\nsfx86-stub-aarch64;\n'dos': the DOS stub SFX86.EXE;\n'windows': the Windows stub sfx86-stub.exe;\n"
    "'dual': SFXDUAL.EXE, which runs under DOS and under\nWindows alike;\n";

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"create", "build an archive of files, attached to a stub or bare",
       "Usage: sfx86 create -o OUT [--stub host|linux-x86_64|linux-aarch64|dos|windows|\n"
       "                    dual|none|PATH] [-m METHOD]\n"
       "                    [--fast|--best] [-j N] [-q] [-c FILE | -z TEXT]\n"
       "                    [--comment NAME=FILE]... FILE...\n"
       "Build an archive of the FILEs and write it to OUT, behind a stub.\n"
       "A directory adds the regular files directly inside it, sorted by name;\n"
       "it may not contain subdirectories. Members are stored under DOS 8.3 names\n"
       "in uppercase: a name that is not a valid 8.3 name is mapped to its closest\n"
       "8.3 form (other characters replaced by '_', name and extension cut), a\n"
       "name another member has already gets a ~N ending, and every such mapping\n"
       "is printed.\n",
       {{'o', "output", "OUT", "the file to write"},
        {0, "stub", "STUB", std::string(STUB_CHOICES) + "'none': a bare archive; or the path of a stub file"},
        {'m', "method", "METHOD",
         "'auto' (default): the smallest checked result of\nevery available method, stored when none is "
         "smaller;\nor one method by name or number:\n" + method_choices(3)},
        {'c', "archive-comment", "FILE", "the archive comment, shown before the first member"},
        {'z', "archive-comment-text", "TEXT", "the archive comment given as text"},
        {0, "fast", nullptr, "with the automatic choice, try only the quick methods\n(3, 9 and 10)"},
        {0, "best", nullptr, "spend more time for smaller archives: method 11\nsearches much harder"},
        {'j', "jobs", "N", "encode up to N members at once (default: one for each\ncore); the archive is the same for any N"},
        {'q', "quiet", nullptr, "no progress line and no lines on mapped names"},
        {0, "comment", "NAME=FILE",
         "a comment shown right before member NAME (its file\nname or stored name); may be given for each "
         "member"}},
       "Comments are UTF-8 (or code page 437) text; they are stored in code page\n"
       "437 with CR LF line ends, and a character that page cannot show is refused.\n",
       run_create},
      {"wrap", "attach a bare archive to a stub",
       "Usage: sfx86 wrap ARCHIVE -o OUT [--stub host|linux-x86_64|linux-aarch64|dos|\n"
       "                  windows|dual|PATH] [--force]\n"
       "Attach the bare ARCHIVE to a stub and write the self-extracting file OUT.\n"
       "An archive the stub would not walk cleanly is refused, with the reason.\n",
       {{'o', "output", "OUT", "the file to write"},
        {0, "stub", "STUB", std::string(STUB_CHOICES) + "or the path of a stub file"},
        {0, "force", nullptr, "attach a damaged archive all the same, with a warning"}},
       nullptr, run_wrap},
      {"list", "list the members of an archive or self-extracting file",
       "Usage: sfx86 list [--tsv] FILE\n"
       "List the members of a bare archive or a self-extracting file as the stub\n"
       "finds them, with those it will not write marked and why. Damage the stub\n"
       "meets (a bad header and the bytes skipped behind it, data cut short, no\n"
       "end marker) is reported on standard error, and the exit status is then 1.\n",
       {{0, "tsv", nullptr,
         "tab-separated fields, one member a line, no header or total:\nname, method, packed size, expanded "
         "size, ratio (percent),\ndate, time, CRC"}},
       nullptr, run_list},
      {"test", "expand every member in memory and check its CRC",
       "Usage: sfx86 test FILE\n"
       "Expand every member of a bare archive or a self-extracting file in memory,\n"
       "without writing anything, as the stub would, and check its CRC. One line\n"
       "per member; damage is reported on standard error. Exit status 0 only when\n"
       "the stub will expand every member whole and meets no damage, 1 otherwise.\n",
       {}, nullptr, run_test},
      {"extract", "expand the members into a directory, as the stub does",
       "Usage: sfx86 extract [-w] FILE [DIR]\n"
       "Expand the members of a bare archive or a self-extracting file (also one\n"
       "made for DOS) into DIR, or the current directory, with the stub's own\n"
       "engine: the same screen, question and exit status as running the\n"
       "self-extracting file itself (0 done, 1 a damaged member or a file that\n"
       "could not be created, 2 no memory, 7 a disk error).\n",
       {{'w', "overwrite", nullptr, "replace existing files without asking (the stub's /W)"}}, nullptr,
       run_extract},
      {"strip", "recover the bare archive from a self-extracting file",
       "Usage: sfx86 strip FILE -o ARCHIVE\n"
       "Write the bare archive held in the self-extracting FILE (its entries, end\n"
       "marker and comment records) to ARCHIVE.\n",
       {{'o', "output", "ARCHIVE", "the file to write"}}, nullptr, run_strip},
  };
  return table;
}

std::string general_help() {
  std::string help =
      "Usage: sfx86 COMMAND [OPTION]... [ARGUMENT]...\n"
      "Build self-extracting archives for DOS, list and test them.\n"
      "\n"
      "Commands:\n";
  for (const Command& c : commands()) {
    std::string name = c.name;
    help += "  " + name + std::string(9 - name.size(), ' ') + c.summary + "\n";
  }
  help +=
      "\n"
      "Run 'sfx86 COMMAND --help' for the options of a command.\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n";
  return help;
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
  const std::string name = argv[1];
  try {
    if (name == "--help" || name == "-h") {
      std::fputs(general_help().c_str(), stdout);
      return 0;
    }
    if (name == "--version") {
      std::printf("sfx86 %s\n", SFX86_VERSION);
      return 0;
    }
    const auto& table = commands();
    auto c = std::find_if(table.begin(), table.end(), [&](const Command& x) { return name == x.name; });
    if (c == table.end()) throw UsageError("unknown command '" + name + "'", "");
    std::optional<Invocation> inv = parse_options(*c, argc - 1, argv + 1);
    if (!inv) {
      std::fputs(command_help(*c).c_str(), stdout);
      return 0;
    }
    return c->run(*inv);
  } catch (const UsageError& e) {
    error(e.what());
    std::fprintf(stderr, "Try 'sfx86%s%s --help' for more information.\n", e.command.empty() ? "" : " ",
                 e.command.c_str());
    return EXIT_USAGE;
  } catch (const std::exception& e) {
    error(e.what());
    return EXIT_FAILED;
  }
}
