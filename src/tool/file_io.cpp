#include "tool/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tool {
namespace {

std::string errno_text(int e = errno) { return std::strerror(e); }

// ---------------------------------------------------------------- removal on a signal

// Temporaries not yet renamed into place, for the handler to remove: it may
// only use what is safe in a handler, so they are fixed buffers, and a slot
// is taken (marked last) only once its path is whole.
constexpr size_t SLOTS = 4;
char temp_names[SLOTS][PATH_MAX];
volatile sig_atomic_t slot_taken[SLOTS];

const int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ};

extern "C" void remove_temporaries(int sig) {
  for (size_t i = 0; i < SLOTS; ++i)
    if (slot_taken[i]) unlink(temp_names[i]);
  // The handler has been reset to the default: the signal ends the process
  // as it would have, with its status.
  raise(sig);
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : ENDING_SIGNALS) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // nohup's stay ignored
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
  }
}

// Blocks the ending signals on this thread while it lives, so that a
// temporary is never made without its slot.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ENDING_SIGNALS) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

int take_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < SLOTS; ++i) {
    if (slot_taken[i]) continue;
    std::memcpy(temp_names[i], path.c_str(), path.size() + 1);
    slot_taken[i] = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void free_slot(const std::string& path) {
  for (size_t i = 0; i < SLOTS; ++i)
    if (slot_taken[i] && path == temp_names[i]) slot_taken[i] = 0;
}

// ---------------------------------------------------------------- reading

Bytes read_descriptor(int fd, const std::string& shown, uint64_t limit, const std::string& too_large) {
  struct stat st {};
  if (fstat(fd, &st) != 0) throw ToolError(shown + ": " + errno_text());
  if (S_ISDIR(st.st_mode)) throw ToolError(shown + ": " + errno_text(EISDIR));
  const std::string too_long = shown + ": " + too_large + " (more than " + std::to_string(limit) + " bytes)";
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) throw ToolError(too_long);
  Bytes data;
  // A regular file is read into a buffer of its size; anything else, or a
  // file that has grown, in pieces until it ends.
  if (S_ISREG(st.st_mode) && st.st_size > 0)
    data.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit) + 1));
  size_t have = 0;
  for (;;) {
    if (have == data.size()) data.resize(std::max<size_t>(65536, data.size() * 2));
    const ssize_t got = ::read(fd, data.data() + have, data.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ToolError(shown + ": read error: " + errno_text());
    if (got == 0) break;
    have += static_cast<size_t>(got);
    if (have > limit) throw ToolError(too_long);
  }
  data.resize(have);
  return data;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path ends at once its symbolic links are followed; a link to
// nothing yet gives the path it would create.
std::string follow_links(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> buf(PATH_MAX);
    const ssize_t n = readlink(at.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return at;
    std::string target(buf.data(), static_cast<size_t>(n));
    at = target[0] == '/' ? target : parent_of(at) + "/" + target;
  }
  throw ToolError(path + ": " + errno_text(ELOOP));
}

}  // namespace

std::string input_shown(const std::string& path) { return path == STANDARD_STREAM ? "standard input" : path; }
std::string output_shown(const std::string& path) { return path == STANDARD_STREAM ? "standard output" : path; }

Bytes read_file(const std::string& path, uint64_t limit, const std::string& too_large) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw ToolError(path + ": " + errno_text());
  try {
    Bytes data = read_descriptor(fd, path, limit, too_large);
    ::close(fd);
    return data;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

Bytes read_input(const std::string& path, uint64_t limit, const std::string& too_large) {
  if (path != STANDARD_STREAM) return read_file(path, limit, too_large);
  return read_descriptor(0, input_shown(path), limit, too_large);
}

namespace {
std::optional<FileId> id_of(int stat_result, const struct stat& st) {
  if (stat_result != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}
}  // namespace

std::optional<FileId> input_id(const std::string& path) {
  struct stat st {};
  return id_of(path == STANDARD_STREAM ? fstat(0, &st) : stat(path.c_str(), &st), st);
}

std::optional<FileId> output_id(const std::string& path) {
  struct stat st {};
  return id_of(path == STANDARD_STREAM ? fstat(1, &st) : stat(path.c_str(), &st), st);
}

std::optional<FileId> replaced_file(const std::string& out_path) {
  struct stat st {};
  if (out_path == STANDARD_STREAM || stat(out_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

void refuse_output_among_inputs(const std::string& out_path, const std::vector<std::string>& inputs) {
  const std::optional<FileId> out = replaced_file(out_path);
  if (!out) return;
  for (const std::string& in : inputs)
    if (!in.empty() && input_id(in) == out)
      throw ToolError(input_shown(in) + ": is also the output; nothing written (give another -o)");
}

// ---------------------------------------------------------------- writing

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
  const std::string shown = output_shown(path);
  if (path == STANDARD_STREAM) {
    if (isatty(1)) throw ToolError("standard output is a terminal; not writing an archive to it");
    fd_ = 1;
    own_fd_ = false;
    return;
  }
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) throw ToolError(shown + ": " + errno_text(EISDIR));
    // A FIFO or a device takes the bytes as they come; it is never replaced.
    // (Opened by the name given: /dev/stdout's link leads to no path.)
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw ToolError(shown + ": " + errno_text());
    if (isatty(fd_)) {
      ::close(fd_);
      fd_ = -1;
      throw ToolError(shown + " is a terminal; not writing an archive to it");
    }
    return;
  }
  // The file the links lead to, or would create; the temporary goes beside it.
  std::string target = follow_links(path);
  if (exists) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  target_ = target;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string templ = dir + "." + name + ".XXXXXX";
  install_handlers();
  const SignalsHeld held;
  fd_ = mkstemp(&templ[0]);
  if (fd_ < 0) throw ToolError(shown + ": cannot create: " + errno_text());
  temp_path_ = templ;
  take_slot(temp_path_);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0 && own_fd_) ::close(fd_);
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    free_slot(temp_path_);
  }
}

void AtomicFile::write(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ToolError(output_shown(path_) + ": write error: " + errno_text());
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void AtomicFile::commit(unsigned mode) {
  const std::string shown = output_shown(path_);
  if (temp_path_.empty()) {
    const int fd = fd_;
    fd_ = -1;
    if (own_fd_ && ::close(fd) != 0) throw ToolError(shown + ": write error: " + errno_text());
    return;
  }
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_, static_cast<mode_t>(mode) & ~mask) != 0 || fsync(fd_) != 0)
    throw ToolError(shown + ": write error: " + errno_text());
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw ToolError(shown + ": write error: " + errno_text());
  // Renamed first, forgotten after: a signal in between unlinks a name that
  // is gone by then.
  if (rename(temp_path_.c_str(), target_.c_str()) != 0)
    throw ToolError(shown + ": cannot write: " + errno_text());
  free_slot(temp_path_);
  temp_path_.clear();
}

}  // namespace tool
