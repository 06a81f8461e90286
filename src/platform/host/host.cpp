// DOS services over POSIX, for the Linux build of the stub.
//
// Paths: the current drive C: is the directory the stub was started in, and
// Z: is the root of the host's file system; both separators are accepted.
// Memory: a 640 KB conventional-memory arena addressed by segment; after the
// program's own block is resized, 37,376 paragraphs (584 KB) are free in one
// block, so both buffers come out at 65,024 bytes.
// Console: bytes are shown as a code page 437 screen shows them, as UTF-8;
// backspace, tab, bell, CR and LF keep their meaning, every other control
// byte (escape included) shows as its glyph, so archive text cannot drive the
// terminal.
#include "platform/host/host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/arena.h"
#include "platform/dos.h"
#include "platform/host/cp437.h"
#include "platform/host/pages.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1  // renameat2's flag, where the C library names it not
#endif

namespace {

constexpr uint16_t GENERAL_FAILURE = 31;
constexpr uint16_t WRITE_FAULT = 29;


std::string start_directory;

// ---- console and signals -------------------------------------------------

// Console output is kept here and written in few calls. It goes out before a
// key is read, at exit, when the buffer is full, once a line or the bar moves
// on 40 ms or more after the last write, and when a signal ends the process:
// a plain array and a count kept as sig_atomic_t, so that a signal handler
// may write what is there.
constexpr sig_atomic_t CONSOLE_ROOM = 65536;
char console_buffer[CONSOLE_ROOM + 4];  // room for one more glyph past the mark
volatile sig_atomic_t console_fill = 0;
volatile sig_atomic_t console_writing = 0;  // flush_console is under way
volatile sig_atomic_t deferred_signal = 0;  // one that came while it was
timespec last_flush = {0, 0};

termios saved_terminal;
volatile sig_atomic_t terminal_raw = 0;

void restore_terminal() {
  if (terminal_raw) {
    tcsetattr(0, TCSANOW, &saved_terminal);
    terminal_raw = 0;
  }
}

void remove_partial_member();

// Ends the process as the signal would have, once what the screen was given
// has gone out and the terminal is as it was. Async-signal-safe.
[[noreturn]] void die_of(int sig) {
  signal(sig, SIG_DFL);  // the same signal again ends it at once
  remove_partial_member();
  const sig_atomic_t fill = console_fill;
  for (sig_atomic_t done = 0; done < fill;) {
    ssize_t n = ::write(1, console_buffer + done, static_cast<size_t>(fill - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<sig_atomic_t>(n);
  }
  console_fill = 0;
  restore_terminal();
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);  // a handler runs with it blocked
  raise(sig);
  _exit(128 + sig);
}

void on_signal(int sig) {
  // Amid a flush, how much has gone out is not known here: the flush
  // finishes its write and then acts on the signal.
  if (console_writing) {
    deferred_signal = sig;
    return;
  }
  die_of(sig);
}

void flush_console() {
  console_writing = 1;
  sig_atomic_t done = 0;
  while (done < console_fill && !deferred_signal) {
    ssize_t n = ::write(1, console_buffer + done, static_cast<size_t>(console_fill - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // console gone: output is dropped, as DOS would
    done += static_cast<sig_atomic_t>(n);
  }
  if (deferred_signal) {
    // What is left goes out on the way.
    std::memmove(console_buffer, console_buffer + done, static_cast<size_t>(console_fill - done));
    console_fill = console_fill - done;
    console_writing = 0;
    die_of(deferred_signal);
  }
  console_fill = 0;
  console_writing = 0;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &last_flush);
}

// Output appears live (the bar moves) without a system call per byte.
void flush_if_due() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  long ms = (now.tv_sec - last_flush.tv_sec) * 1000 + (now.tv_nsec - last_flush.tv_nsec) / 1000000;
  if (ms >= 40) flush_console();
}

// The signals that end a process from its terminal or from another process
// are caught for the whole run, except those the stub was started with
// ignored.
void catch_ending_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act = {};
    act.sa_handler = on_signal;
    sigfillset(&act.sa_mask);
    // Without SA_RESTART a write blocked on a full pipe returns, so that the
    // signal is acted on.
    sigaction(sig, &act, nullptr);
  }
}

// ---- paths ---------------------------------------------------------------

// DOS path to host path; false with a DOS error code for a drive that does
// not exist.
bool host_path(const char* dos_path, std::string& out, uint16_t& error) {
  std::string rest;
  std::string base;
  const char* p = dos_path;
  if (p[0] != 0 && p[1] == ':') {
    char drive = static_cast<char>(p[0] & ~0x20);
    if (drive == 'Z') {
      base = "/";
    } else if (drive == 'C') {
      base = start_directory + "/";
    } else {
      error = dos::ERROR_INVALID_DRIVE;
      return false;
    }
    p += 2;
  } else if (p[0] == '\\' || p[0] == '/') {
    base = start_directory + "/";  // the root of the current drive
  }
  for (; *p != 0; ++p) rest += (*p == '\\') ? '/' : *p;
  out = base + rest;
  if (out.empty()) out = ".";
  return true;
}

uint16_t dos_error_from_errno(int e, uint16_t missing) {
  switch (e) {
    case ENOENT:
      return missing;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos::ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
      return dos::ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return dos::ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return dos::ERROR_INVALID_HANDLE;
    default:
      return GENERAL_FAILURE;
  }
}

dos::Result fail(uint16_t code) { return {false, code}; }

// Reads go through a per-handle cache at a position kept here, so that the
// header walk's seeks and small reads cost no system call; the stub is the
// only user of its handles' positions.
struct OpenFile {
  bool open = false;
  uint64_t position = 0;
  // Allocated on the first cached read and not cleared: only the bytes read
  // into it are ever used, so its pages are touched only as reads fill them.
  std::unique_ptr<uint8_t[]> cache;
  size_t cache_size = 0;  // valid bytes at cache_start
  uint64_t cache_start = 0;
};
constexpr size_t READ_CACHE = 65536;
std::vector<OpenFile> files;

OpenFile* tracked(uint16_t handle) {
  return handle < files.size() && files[handle].open ? &files[handle] : nullptr;
}

void track(int fd) {
  if (static_cast<size_t>(fd) >= files.size()) files.resize(static_cast<size_t>(fd) + 1);
  files[static_cast<size_t>(fd)] = OpenFile{true, 0, nullptr, 0, 0};
}

// A member is written beside the file it is to become, and takes that name
// only once it is whole and has its date (close_file); until then a file of
// that name stays exactly as it was. A new member is an unnamed file
// (O_TMPFILE) linked in under its name at the end: nothing of it is seen
// before, and nothing is left however the process ends. Where the system
// cannot link such a file, and for a member that replaces a file, it is a
// temporary named .NAME.sfx86-PID-N, renamed at the end and removed after a
// failure or a signal; the name says whose it is, should a SIGKILL leave it.
enum class Written : uint8_t { InPlace, Unnamed, Named };
struct MemberFile {
  int fd = -1;
  Written how = Written::InPlace;  // in place: a FIFO or device of the name
  bool replaces = false;           // a regular file of the name exists
  char temporary[PATH_MAX];
  char target[PATH_MAX];
};
MemberFile member;
volatile sig_atomic_t temporary_exists = 0;

void remove_partial_member() {  // async-signal-safe
  if (!temporary_exists) return;
  temporary_exists = 0;
  ::unlink(member.temporary);
}

// The files that create_file made are closed a batch at a time: the stub
// never uses a handle again once it has closed it, and neighbouring
// descriptors go out in one close_range call. The batch is closed before a
// file is deleted, before a key is read and when an open finds no descriptor
// free; the end of the process closes what is left.
std::vector<bool> created;  // by descriptor: made by create_file, still open
constexpr int CLOSE_BATCH = 32;
int closing[CLOSE_BATCH];
int closing_count = 0;

void close_batch() {
  std::sort(closing, closing + closing_count);
  for (int i = 0; i < closing_count;) {
    int j = i + 1;
    while (j < closing_count && closing[j] == closing[j - 1] + 1) ++j;
    if (j - i == 1 || ::close_range(static_cast<unsigned>(closing[i]), static_cast<unsigned>(closing[j - 1]), 0) != 0) {
      for (int k = i; k < j; ++k) ::close(closing[k]);
    }
    i = j;
  }
  closing_count = 0;
}

// open(2), once more after closing the batch if no descriptor was free.
int open_file_descriptor(const char* path, int flags, mode_t mode = 0) {
  int fd = ::open(path, flags, mode);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && closing_count > 0) {
    close_batch();
    fd = ::open(path, flags, mode);
  }
  return fd;
}

uint8_t* default_dta = nullptr;
uint8_t* current_dta = nullptr;


// Builds the command tail from the arguments: a slash and one character is
// a switch (/W); any other argument that begins with a slash is an absolute
// host path, given as Z:\... so that it is never read as a switch.
int build_command_tail(int argc, char** argv, std::string& tail) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    for (unsigned char c : arg) {
      if (c <= 0x20) {
        std::fprintf(stderr, "sfx86: argument \"%s\" holds a space or control character; "
                             "such a path cannot be given\n", argv[i]);
        return 1;
      }
    }
    if (arg[0] == '/' && arg.size() != 2) {
      std::string dos = "Z:";
      for (char c : arg) dos += (c == '/') ? '\\' : c;
      arg = dos;
    }
    if (!tail.empty()) tail += ' ';
    tail += arg;
  }
  if (tail.size() > 126) {
    std::fprintf(stderr, "sfx86: command line too long (%zu bytes, at most 126)\n", tail.size());
    return 1;
  }
  return 0;
}

}  // namespace

namespace {

std::string dos_form(const std::string& host_path) {
  std::string dos = "Z:";
  for (char c : host_path) dos += (c == '/') ? '\\' : c;
  return dos;
}

// The program segment prefix with the command tail, and the environment
// block ending with the own path, as DOS 3 and later leave it.
int build_process(const std::string& own_path, const std::string& tail) {
  signal(SIGPIPE, SIG_IGN);
  catch_ending_signals();
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    std::fprintf(stderr, "sfx86: cannot read the current directory\n");
    return 1;
  }
  start_directory = cwd;
  if (start_directory == "/") start_directory.clear();

  const std::string own = dos_form(own_path);
  static const char STRINGS[] = "COMSPEC=Z:\\COMMAND.COM\0PATH=Z:\\\0";  // ends with the empty string
  if (!arena::build_process(STRINGS, sizeof STRINGS, own.c_str(), tail.data(), tail.size())) {
    std::fprintf(stderr, "sfx86: the path %s is too long\n", own_path.c_str());
    return 1;
  }
  default_dta = current_dta = arena::at(arena::PSP_SEGMENT) + 0x80;
  return 0;
}

}  // namespace

int host_start(int argc, char** argv) {
  std::string tail;
  if (int status = build_command_tail(argc, argv, tail)) return status;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "sfx86-stub: cannot find the program's own file\n");
    return 1;
  }
  self[n] = 0;
  return build_process(self, tail);
}

int host_start_for(const std::string& archive_path, int argc, char** argv) {
  std::string tail;
  if (int status = build_command_tail(argc, argv, tail)) return status;
  char full[PATH_MAX];
  if (realpath(archive_path.c_str(), full) == nullptr) {
    std::fprintf(stderr, "sfx86: %s: %s\n", archive_path.c_str(), std::strerror(errno));
    return 1;
  }
  return build_process(full, tail);
}

namespace dos {

time_t local_stamp(uint16_t time, uint16_t date);

uint16_t read_key_with_echo() {
  close_batch();
  flush_console();
  unsigned char c = 0;
  ssize_t n;
  if (isatty(0) && tcgetattr(0, &saved_terminal) == 0) {
    termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_iflag &= static_cast<tcflag_t>(~ICRNL);  // Enter gives CR, as on DOS
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_raw = 1;
    tcsetattr(0, TCSANOW, &raw);
    do n = ::read(0, &c, 1);
    while (n < 0 && errno == EINTR);
    restore_terminal();
  } else {
    do n = ::read(0, &c, 1);
    while (n < 0 && errno == EINTR);
  }
  if (n != 1) return NO_KEY;
  write_char(c);
  flush_console();
  return c;
}

void write_char(uint8_t c) {
  sig_atomic_t fill = console_fill;
  switch (c) {
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0D:
      console_buffer[fill++] = static_cast<char>(c);
      break;
    default:
      for (const char* g = cp437_glyph(c); *g != 0; ++g) console_buffer[fill++] = *g;
  }
  std::atomic_signal_fence(std::memory_order_release);  // the bytes before the count
  console_fill = fill;
  if (fill >= CONSOLE_ROOM) flush_console();
  else if (c == 0x08 || c == 0x0A || c == 0xDB) flush_if_due();
}

uint16_t get_version() { return 0x0005; }

Result allocate_memory(uint16_t paragraphs, uint16_t& largest_free) {
  uint16_t segment = 0;
  if (!arena::allocate(paragraphs, segment, largest_free)) return fail(ERROR_NOT_ENOUGH_MEMORY);
  // The stub's blocks are its buffers and the decoders' workspace, all used
  // at once: their pages are readied together.
  host_pages::ready(arena::at(segment), paragraphs * 16u);
  return {true, segment};
}

Result resize_memory(uint16_t segment, uint16_t paragraphs) {
  bool invalid_block = false;
  if (arena::resize(segment, paragraphs, invalid_block)) return {true, segment};
  return fail(invalid_block ? 9 : ERROR_NOT_ENOUGH_MEMORY);  // 9: invalid memory block address
}

namespace {
void mark_created(int fd) {
  if (static_cast<size_t>(fd) >= created.size()) created.resize(static_cast<size_t>(fd) + 1);
  created[static_cast<size_t>(fd)] = true;
}
}  // namespace

Result open_file(const char* path, uint8_t) {
  flush_console();  // the open may wait, if the path is a FIFO
  std::string p;
  uint16_t error;
  if (!host_path(path, p, error)) return fail(error);
  int fd = open_file_descriptor(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(dos_error_from_errno(errno, ERROR_FILE_NOT_FOUND));
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(ERROR_ACCESS_DENIED);
  }
  if (fd >= 0xFFFF) {
    ::close(fd);
    return fail(ERROR_TOO_MANY_OPEN_FILES);
  }
  track(fd);
  return {true, static_cast<uint16_t>(fd)};
}

namespace {

// Where a member goes: its directory and its name.
struct Place {
  std::string directory;  // "." for the current one
  std::string name;
};
Place place_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The names in the directory members go into, hashed with ASCII case
// folded, read once: asking whether a member's file exists then costs no
// system call when it does not, as for most members. A name that may be
// there is looked at with lstat, which also settles what the folding or a
// collision let through. A file another program makes after the names were
// read is met when the member takes its name, which never replaces it.
class KnownNames {
 public:
  bool may_exist(const Place& at) {
    if (at.directory != directory_) read(at.directory);
    return !usable_ || contains(hash(at.name));
  }
  void add(const Place& at) {
    if (usable_ && at.directory == directory_) insert(hash(at.name));
  }

 private:
  static constexpr uint32_t MOST = 1u << 16;  // more than that: each is looked at
  static uint64_t hash(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) h = (h ^ (c >= 'a' && c <= 'z' ? c - 32 : c)) * 1099511628211ull;
    return h | 1;  // 0 marks a free slot
  }
  bool contains(uint64_t h) const {
    for (uint32_t i = static_cast<uint32_t>(h) & (2 * MOST - 1);; i = (i + 1) & (2 * MOST - 1)) {
      if (slots_[i] == h) return true;
      if (slots_[i] == 0) return false;
    }
  }
  void insert(uint64_t h) {
    if (contains(h)) return;
    if (++count_ > MOST) {
      usable_ = false;
      return;
    }
    uint32_t i = static_cast<uint32_t>(h) & (2 * MOST - 1);
    while (slots_[i] != 0) i = (i + 1) & (2 * MOST - 1);
    slots_[i] = h;
  }
  void read(const std::string& directory) {
    directory_ = directory;
    usable_ = false;
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) return;
    if (!slots_) slots_.reset(new uint64_t[2 * MOST]);
    std::fill(slots_.get(), slots_.get() + 2 * MOST, 0);
    count_ = 0;
    usable_ = true;
    while (dirent* e = readdir(d)) {
      insert(hash(e->d_name));
      if (!usable_) break;
    }
    closedir(d);
  }

  std::string directory_;
  bool usable_ = false;
  std::unique_ptr<uint64_t[]> slots_;
  uint32_t count_ = 0;
};
KnownNames known_names;

long own_pid() {
  static const long pid = static_cast<long>(getpid());
  return pid;
}

// Whether an unnamed file can be linked in here (older kernels allow it
// only with a capability); tried once, on the first new member.
enum class Linking : uint8_t { Untried, Works, Fails };
Linking unnamed_linking = Linking::Untried;

// An unnamed file can be linked once only: the try is made with one of
// its own.
bool can_link_unnamed(const Place& at) {
  if (unnamed_linking == Linking::Untried) {
    char probe[PATH_MAX];
    const int n = std::snprintf(probe, sizeof probe, "%s/.sfx86-%ld-probe", at.directory.c_str(), own_pid());
    const int fd = ::open(at.directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool linked = fd >= 0 && n > 0 && n < PATH_MAX && linkat(fd, "", AT_FDCWD, probe, AT_EMPTY_PATH) == 0;
    if (linked) ::unlink(probe);
    if (fd >= 0) ::close(fd);
    unnamed_linking = linked ? Linking::Works : Linking::Fails;
  }
  return unnamed_linking == Linking::Works;
}

// Opens the member's file beside its target; its name, for a named one, in
// m.temporary.
int open_beside(MemberFile& m, const Place& at) {
  if (!m.replaces && unnamed_linking != Linking::Fails) {
    const int fd = open_file_descriptor(at.directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 && can_link_unnamed(at)) {
      m.how = Written::Unnamed;
      return fd;
    }
    if (fd >= 0) ::close(fd);
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    unnamed_linking = Linking::Fails;  // not on this file system, or not for us
  }
  m.how = Written::Named;
  static unsigned serial = 0;
  for (int tries = 0; tries < 100; ++tries) {
    const int n = std::snprintf(m.temporary, PATH_MAX, "%s/.%s.sfx86-%ld-%u", at.directory.c_str(),
                                at.name.c_str(), own_pid(), serial++);
    if (n < 0 || n >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open_file_descriptor(m.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The member's file takes its name. A new member never replaces a file that
// came into being meanwhile.
bool take_name(const MemberFile& m) {
  if (m.how == Written::Unnamed) return linkat(m.fd, "", AT_FDCWD, m.target, AT_EMPTY_PATH) == 0;
  if (!m.replaces) {
    if (::syscall(SYS_renameat2, AT_FDCWD, m.temporary, AT_FDCWD, m.target, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;  // not every file system knows the flag
  }
  return ::rename(m.temporary, m.target) == 0;
}

}  // namespace

Result create_file(const char* path, uint16_t) {
  std::string p;
  uint16_t error;
  if (!host_path(path, p, error)) return fail(error);
  if (p.size() >= PATH_MAX) return fail(ERROR_PATH_NOT_FOUND);
  const Place at = place_of(p);
  struct stat st;
  bool seen = false;
  if (known_names.may_exist(at)) {
    seen = lstat(p.c_str(), &st) == 0;
    if (!seen && errno != ENOENT) return fail(dos_error_from_errno(errno, ERROR_PATH_NOT_FOUND));
  }
  // A link planted where the member goes is never followed, nor replaced; a
  // file without write permission stands for the read-only attribute, which
  // refuses the create even where the host would let root in.
  if (seen && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))))
    return fail(ERROR_ACCESS_DENIED);

  MemberFile m;
  m.replaces = seen && S_ISREG(st.st_mode);
  std::memcpy(m.target, p.c_str(), p.size() + 1);
  int fd;
  if (!seen || m.replaces) {
    fd = open_beside(m, at);
    if (fd >= 0 && m.replaces) {
      // The replacement keeps the old file's owner (where we may give it)
      // and permission bits; set-id bits are not carried over to new content.
      // Where either cannot be had, the new file's own stand.
      if (fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
      if (fchmod(fd, st.st_mode & 0777) != 0) errno = 0;
    }
  } else {
    flush_console();  // a FIFO's open waits for a reader
    fd = open_file_descriptor(p.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return fail(dos_error_from_errno(errno, ERROR_PATH_NOT_FOUND));
  if (fd >= 0xFFFF) {
    ::close(fd);
    if (m.how == Written::Named) ::unlink(m.temporary);
    return fail(ERROR_TOO_MANY_OPEN_FILES);
  }
  m.fd = fd;
  member = m;
  std::atomic_signal_fence(std::memory_order_release);  // the name before the flag
  temporary_exists = m.how == Written::Named ? 1 : 0;
  mark_created(fd);
  return {true, static_cast<uint16_t>(fd)};
}

Result close_file(Handle handle) {
  if (OpenFile* f = tracked(handle)) *f = OpenFile{};
  if (handle < created.size() && created[handle]) {
    Result taken = {true, 0};
    if (static_cast<int>(handle) == member.fd) {
      if (member.how != Written::InPlace && !take_name(member)) {
        taken = fail(dos_error_from_errno(errno, ERROR_PATH_NOT_FOUND));
        remove_partial_member();
      } else {
        known_names.add(place_of(member.target));
      }
      temporary_exists = 0;
      member.fd = -1;
    }
    created[handle] = false;
    closing[closing_count++] = handle;
    if (closing_count == CLOSE_BATCH) close_batch();
    return taken;
  }
  // One in the batch is closed already, as far as the stub is concerned.
  if (std::find(closing, closing + closing_count, handle) != closing + closing_count ||
      ::close(handle) != 0)
    return fail(ERROR_INVALID_HANDLE);
  return {true, 0};
}

Result delete_file(const char* path) {
  close_batch();
  std::string p;
  uint16_t error;
  if (!host_path(path, p, error)) return fail(error);
  if (::unlink(p.c_str()) != 0) return fail(dos_error_from_errno(errno, ERROR_FILE_NOT_FOUND));
  return {true, 0};
}

void discard_file(Handle handle, const char* path) {
  if (static_cast<int>(handle) != member.fd) {
    close_file(handle);
    delete_file(path);
    return;
  }
  // What was written goes; a file of the name, or the FIFO or device
  // written to, stays.
  remove_partial_member();
  member.fd = -1;
  if (handle < created.size()) created[handle] = false;
  ::close(handle);
}

namespace {
Result pread_all(Handle handle, uint8_t* buffer, size_t count, uint64_t at, size_t& done) {
  done = 0;
  while (done < count) {
    ssize_t n = ::pread(handle, buffer + done, count - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done > 0) break;
      return fail(errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return {true, 0};
}

Result read_into(Handle handle, uint8_t* buffer, uint16_t count) {
  if (OpenFile* f = tracked(handle)) {
    size_t done = 0;
    uint64_t at = f->position;
    if (at >= f->cache_start && at + count <= f->cache_start + f->cache_size) {
      std::memcpy(buffer, f->cache.get() + (at - f->cache_start), count);
      done = count;
    } else if (count >= READ_CACHE / 2) {
      Result r = pread_all(handle, buffer, count, at, done);
      if (!r.ok) return r;
    } else {
      if (!f->cache) f->cache.reset(new uint8_t[READ_CACHE]);
      size_t got = 0;
      f->cache_size = 0;
      Result r = pread_all(handle, f->cache.get(), READ_CACHE, at, got);
      if (!r.ok) return r;
      f->cache_size = got;
      f->cache_start = at;
      done = got < count ? got : count;
      std::memcpy(buffer, f->cache.get(), done);
    }
    f->position = at + done;
    return {true, static_cast<uint16_t>(done)};
  }
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(handle, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done > 0) break;
      return fail(errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return {true, static_cast<uint16_t>(done)};
}
}  // namespace

Result read_file(Handle handle, void* buffer, uint16_t count) {
  return read_into(handle, static_cast<uint8_t*>(buffer), count);
}

Result read_file_far(Handle handle, uint16_t segment, uint16_t count) {
  return read_into(handle, arena::at(segment), count);
}

Result write_file_far(Handle handle, uint16_t segment, uint16_t count) {
  const uint8_t* data = arena::at(segment);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || done > 0) break;  // disk full
      return fail(errno == EBADF ? ERROR_INVALID_HANDLE : WRITE_FAULT);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return {true, static_cast<uint16_t>(done)};
}

Result seek_file(Handle handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  if (OpenFile* f = tracked(handle)) {
    int64_t base = 0;
    if (origin == SEEK_FROM_CURRENT) base = static_cast<int64_t>(f->position);
    if (origin == SEEK_FROM_END) {
      struct stat st;
      if (fstat(handle, &st) != 0) return fail(ERROR_INVALID_HANDLE);
      base = st.st_size;
    }
    int64_t target = origin == SEEK_FROM_START ? static_cast<int64_t>(offset)
                                               : base + static_cast<int32_t>(offset);
    if (target < 0) return fail(ERROR_INVALID_FUNCTION);
    f->position = static_cast<uint64_t>(target);
    position = static_cast<uint32_t>(target);
    return {true, static_cast<uint16_t>(position)};
  }
  off_t target;
  int whence;
  if (origin == SEEK_FROM_START) {
    target = static_cast<off_t>(offset);
    whence = SEEK_SET;
  } else {
    target = static_cast<off_t>(static_cast<int32_t>(offset));
    whence = origin == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_END;
  }
  off_t r = ::lseek(handle, target, whence);
  if (r < 0) return fail(errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_INVALID_FUNCTION);
  position = static_cast<uint32_t>(r);
  return {true, static_cast<uint16_t>(position)};
}

Result set_file_date_time(Handle handle, uint16_t time, uint16_t date) {
  // The local-time conversion reads the zone file each time: members mostly
  // share a few dates, so the last ones are kept.
  static struct {
    uint32_t key = 0xFFFFFFFF;
    time_t stamp = 0;
  } recent[16];
  const uint32_t key = (static_cast<uint32_t>(date) << 16) | time;
  time_t stamp = static_cast<time_t>(-1);
  for (const auto& r : recent)
    if (r.key == key) stamp = r.stamp;
  if (stamp == static_cast<time_t>(-1)) {
    stamp = local_stamp(time, date);
    if (stamp == static_cast<time_t>(-1)) return fail(ERROR_INVALID_FUNCTION);
    static unsigned next = 0;
    recent[next++ % 16] = {key, stamp};
  }
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = stamp;
  times[1].tv_nsec = 0;
  if (futimens(handle, times) != 0) return fail(ERROR_ACCESS_DENIED);
  return {true, 0};
}

time_t local_stamp(uint16_t time, uint16_t date) {
  struct tm t = {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 0x0F) - 1;
  t.tm_mday = date & 0x1F;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 0x3F;
  t.tm_sec = (time & 0x1F) * 2;
  t.tm_isdst = -1;
  return mktime(&t);
}

FarAddress get_disk_transfer_address() { return reinterpret_cast<FarAddress>(current_dta); }
void set_disk_transfer_address(FarAddress address) { current_dta = reinterpret_cast<uint8_t*>(address); }
FarAddress near_address(void* area) { return reinterpret_cast<FarAddress>(area); }

Result find_first(const char* path, uint16_t attributes) {
  std::string p;
  uint16_t error;
  if (!host_path(path, p, error)) return fail(error);
  struct stat st;
  if (p.find_first_of("*?") == std::string::npos && !known_names.may_exist(place_of(p)))
    return fail(ERROR_FILE_NOT_FOUND);
  if (lstat(p.c_str(), &st) != 0) return fail(dos_error_from_errno(errno, ERROR_FILE_NOT_FOUND));
  if (S_ISDIR(st.st_mode) && !(attributes & 0x10)) return fail(ERROR_NO_MORE_FILES);
  // The search record: attribute, time, date, size and name, as DOS leaves it.
  uint8_t* dta = current_dta;
  std::memset(dta, 0, 43);
  dta[21] = S_ISDIR(st.st_mode) ? 0x10 : ((st.st_mode & S_IWUSR) ? 0x20 : 0x21);
  uint32_t size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  std::memcpy(dta + 26, &size, 4);
  const char* name = std::strrchr(p.c_str(), '/');
  name = name ? name + 1 : p.c_str();
  std::strncpy(reinterpret_cast<char*>(dta + 30), name, 12);
  return {true, 0};
}

uint16_t psp_segment() { return arena::PSP_SEGMENT; }

uint8_t peek_byte(uint16_t segment, uint16_t offset) {
  uint32_t at = segment * 16u + offset;
  return at < sizeof arena::memory ? arena::memory[at] : 0;
}

const uint8_t* far_input(uint16_t segment) { return arena::at(segment); }
uint8_t* far_output(uint16_t segment) { return arena::at(segment); }
uint8_t* near_block(uint16_t segment) { return arena::at(segment); }

void exit_process(uint8_t code) {
  flush_console();
  restore_terminal();
  std::exit(code);
}

}  // namespace dos
