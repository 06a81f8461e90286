// sfx86 create: files read, encoded by several workers at once and written
// in their order behind a stub.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "encoders/work_threads.h"
#include "format/archive.h"
#include "format/methods.h"
#include "tool/attach.h"
#include "tool/cli.h"
#include "tool/comments.h"
#include "tool/inputs.h"
#include "tool/methods.h"
#include "tool/names.h"

namespace tool {
namespace {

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
  bool quiet = false;  // no progress, no lines on mapped names or the output passed over
  unsigned jobs = 1;   // members encoded at once
  std::optional<std::string> archive_comment_file;
  std::optional<std::string> archive_comment_text;
  std::vector<std::pair<std::string, std::string>> member_comments;  // NAME, FILE
  std::vector<std::string> files;
};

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
  req.jobs = work_threads::usable_cores();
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
  // Standard input can be read once only.
  size_t from_stdin = static_cast<size_t>(std::count(req.files.begin(), req.files.end(), STANDARD_STREAM));
  if (req.archive_comment_file == STANDARD_STREAM) ++from_stdin;
  for (const auto& c : req.member_comments) from_stdin += c.second == STANDARD_STREAM;
  if (from_stdin > 1) throw UsageError("standard input ('-') given more than once", inv.command);
  return req;
}

std::string file_text(const std::string& path) {
  Bytes raw = read_input(path, READ_LIMIT, "too large for a comment");
  return std::string(raw.begin(), raw.end());
}

std::vector<Comment> gather_comments(const CreateRequest& req, const std::vector<Input>& inputs) {
  std::vector<Comment> comments;
  if (req.archive_comment_file)
    comments.push_back({0, comment_to_cp437(file_text(*req.archive_comment_file),
                                            input_shown(*req.archive_comment_file))});
  if (req.archive_comment_text) comments.push_back({0, comment_to_cp437(*req.archive_comment_text, "-z")});
  for (const auto& [name, file] : req.member_comments) {
    const std::string upper = stored_name(name);
    size_t entry = 0;
    for (size_t i = 0; i < inputs.size() && entry == 0; ++i)
      if (inputs[i].stored == upper || base_name(inputs[i].path) == name || inputs[i].path == name)
        entry = i + 1;
    if (entry == 0) throw ToolError("--comment: no member named " + name);
    // Comment records number their entries in 16 bits.
    if (entry > 0xFFFF)
      throw ToolError("--comment: " + name + " is member " + std::to_string(entry) +
                      "; comments reach the first 65535 members only");
    comments.push_back({static_cast<uint16_t>(entry), comment_to_cp437(file_text(file), input_shown(file))});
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
  // Standard input has no time of its own: it is made now.
  struct stat st {};
  if (in.path == STANDARD_STREAM)
    m.modified = std::time(nullptr);
  else if (stat(in.path.c_str(), &st) == 0)
    m.modified = st.st_mtime;
  else
    throw ToolError(in.path + ": " + std::strerror(errno));
  // A file that has grown past the limit since it was gathered is refused
  // here.
  m.data = read_input(in.path, MAX_EXPANDED_SIZE, "too large for an archive member");
  try {
    if (req.method) {
      m.encoded = encode_forced(*req.method, m.data.data(), m.data.size(),
                                req.best ? best_candidates() : standard_candidates());
    } else {
      const std::vector<Candidate>& candidates =
          req.fast ? fast_candidates() : req.best ? best_candidates() : standard_candidates();
      m.encoded = encode_best(m.data.data(), m.data.size(), candidates,
                              [&](uint8_t method) {
                                m.warnings.push_back("warning: " + input_shown(in.path) + ": method " +
                                                     std::to_string(method) +
                                                     " failed its check; trying the next best");
                              });
    }
  } catch (const ToolError& e) {
    throw ToolError(input_shown(in.path) + ": " + e.what());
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

// Members are read and encoded by req.jobs workers, each taking the next
// member no one has taken, and handed over in their order, so that the
// archive is the same for any number of workers. A worker done with a
// member goes on to the next while the one before is still encoded, but
// only while fewer than twice req.jobs members are taken and not handed
// over, which bounds the memory held.
class Encoding {
 public:
  Encoding(const CreateRequest& req, const std::vector<Input>& inputs)
      : req_(req), inputs_(inputs), done_(inputs.size()), window_(2 * size_t{req.jobs}) {
    const size_t workers = std::min<size_t>(req.jobs, inputs.size());
    for (size_t w = 0; w < workers; ++w) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error& e) {
        if (workers_.empty()) throw ToolError(std::string("cannot start a worker: ") + e.code().message());
        break;  // fewer workers, the same archive
      }
    }
  }
  // What is under way is finished first: a member cannot be stopped halfway.
  ~Encoding() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Member i, once encoded, or what its worker threw; members are taken in
  // their order.
  PreparedMember take(size_t i) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return done_[i].member || done_[i].failed; });
    Done d = std::move(done_[i]);
    done_[i] = Done();
    handed_ = i + 1;
    hold.unlock();
    changed_.notify_all();
    if (d.failed) std::rethrow_exception(d.failed);
    return std::move(*d.member);
  }

 private:
  struct Done {
    std::optional<PreparedMember> member;
    std::exception_ptr failed;
  };

  void work() {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stopping_ || next_ >= inputs_.size() || next_ < handed_ + window_; });
        if (stopping_ || next_ >= inputs_.size()) return;
        i = next_++;
      }
      Done d;
      try {
        d.member = prepare_member(req_, inputs_[i]);
      } catch (...) {
        d.failed = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        done_[i] = std::move(d);
      }
      changed_.notify_all();
    }
  }

  const CreateRequest& req_;
  const std::vector<Input>& inputs_;
  std::vector<Done> done_;
  const size_t window_;
  size_t next_ = 0, handed_ = 0;
  bool stopping_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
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

  // The stub reads its file with 32-bit positions: nothing may lie past 4 GB.
  uint64_t written = with_stub ? stub.bytes.size() : 0;
  const Bytes records = comment_records(comments);
  auto reserve = [&](uint64_t bytes) {
    written += bytes;
    if (written > 0xFFFFFFFFu)
      throw ToolError(output_shown(req.out_path) + ": the archive would grow past 4 GB, beyond the stub's reach");
  };
  Encoding encoding(req, inputs);
  for (size_t i = 0; i < inputs.size(); ++i) {
    progress.show(i + 1, inputs.size(), inputs[i].stored, done);
    const PreparedMember m = encoding.take(i);
    for (const std::string& w : m.warnings) error(w);
    const Bytes& stream = m.encoded.method == Stored ? m.data : m.encoded.stream;
    reserve(uint64_t{ENTRY_HEADER_SIZE} + stream.size() + (i + 1 == inputs.size() ? END_MARKER_SIZE + records.size() : 0));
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
  out.write(records);
  out.commit(with_stub ? output_mode(req.stub_choice) : 0666);
}

int run_create(const Invocation& inv) {
  const CreateRequest req = parse_create(inv);
  std::vector<std::string> problems, notes;
  std::vector<Input> inputs = gather_inputs(req.files, replaced_file(req.out_path), problems, notes);
  if (!problems.empty()) {
    for (const std::string& p : problems) error(p);
    return EXIT_FAILED;
  }
  // The stub and the comments are read too, and the output replaces none.
  std::vector<std::string> read = {req.stub_choice == "none" ? "" : stub_path(req.stub_choice)};
  if (req.archive_comment_file) read.push_back(*req.archive_comment_file);
  for (const auto& c : req.member_comments) read.push_back(c.second);
  refuse_output_among_inputs(req.out_path, read);
  if (!req.quiet)
    for (const std::string& n : notes) error(n);
  write_archive(req, inputs, gather_comments(req, inputs));
  return 0;
}

}  // namespace

Command create_command() {
  return {"create", "build an archive of files, attached to a stub or bare",
          "Usage: sfx86 create -o OUT [--stub host|linux-x86_64|linux-aarch64|dos|windows|\n"
          "                    dual|none|PATH] [-m METHOD]\n"
          "                    [--fast|--best] [-j N] [-q] [-c FILE | -z TEXT]\n"
          "                    [--comment NAME=FILE]... FILE...\n"
          "Build an archive of the FILEs and write it to OUT, behind a stub. '-' as a\n"
          "FILE is standard input, a member named '-'; '-o -' is standard output.\n"
          "A directory adds the regular files directly inside it, sorted by name;\n"
          "it may not contain subdirectories. OUT itself is never packed: named as\n"
          "a FILE it is refused, found in a directory it is passed over. Members are\n"
          "stored under DOS 8.3 names in uppercase: a name that is not a valid 8.3\n"
          "name is mapped to its closest 8.3 form (other characters replaced by '_',\n"
          "name and extension cut), a name another member has already gets a ~N\n"
          "ending, and every such mapping is printed.\n",
          {{'o', "output", "OUT", "the file to write"},
           {0, "stub", "STUB", std::string(STUB_CHOICES) + "'none': a bare archive; or the path of a stub file"},
           {'m', "method", "METHOD",
            "'auto' (default): the smallest checked result of\nevery available method (on a member of 512 KB or\n"
            "more only those that a sample shows near method 11),\nstored when none is smaller; or one method by name\n"
            "or number:\n" + method_choices(3)},
           {'c', "archive-comment", "FILE", "the archive comment, shown before the first member"},
           {'z', "archive-comment-text", "TEXT", "the archive comment given as text"},
           {0, "fast", nullptr,
            "with the automatic choice: method 11 at a quick level,\nand beside it only the quick methods 3, 9 and 10"},
           {0, "best", nullptr,
            "spend more time for smaller archives: method 11\nsearches much harder, and every other method is\n"
            "tried on every member"},
           {'j', "jobs", "N", "encode up to N members at once (default: one for each\ncore); the archive is the same for any N"},
           {'q', "quiet", nullptr, "no progress line, no lines on mapped names or on OUT\npassed over"},
           {0, "comment", "NAME=FILE",
            "a comment shown right before member NAME (its file\nname or stored name); may be given for each "
            "member"}},
          "Comments are UTF-8 (or code page 437) text; they are stored in code page\n"
          "437 with CR LF line ends, and a character that page cannot show is refused.\n",
          run_create};
}

}  // namespace tool
