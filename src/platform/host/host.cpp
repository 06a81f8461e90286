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
//
// Plain C++ over the C library: no exceptions, no C++ library and no heap
// beyond malloc, so that the stub links statically against a small C library.
#include "platform/host/host.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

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

// The directory the stub was started in, without a trailing slash ("" for
// the root).
char start_directory[PATH_MAX];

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

// Writes all of data, or says how far it got: false with errno set.
bool write_all(int fd, const uint8_t* data, size_t count, size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// For the tool's extract with -q: what the screen is given is held here
// instead of shown, and handed back at the end of the run.
bool console_held = false;
char* held_screen = nullptr;
size_t held_screen_length = 0;
size_t held_screen_room = 0;

void hold(const char* bytes, size_t count) {
  if (count == 0) return;  // nothing to keep, and no buffer yet to copy into
  if (held_screen_length + count > held_screen_room) {
    const size_t room = (held_screen_length + count) * 2;
    char* grown = static_cast<char*>(realloc(held_screen, room));
    if (grown == nullptr) return;  // short of memory: dropped, as a closed console's would be
    held_screen = grown;
    held_screen_room = room;
  }
  memcpy(held_screen + held_screen_length, bytes, count);
  held_screen_length += count;
}

void flush_console() {
  if (console_held) {
    hold(console_buffer, static_cast<size_t>(console_fill));
    console_fill = 0;
    return;
  }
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
    memmove(console_buffer, console_buffer + done, static_cast<size_t>(console_fill - done));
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
  static const int ENDING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int sig : ENDING) {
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

// ---- messages ------------------------------------------------------------

// Text put together from pieces, without stdio, whose formatting would be a
// good part of the program: each character goes to Put::put.
template <class Put>
class Pieces {
 public:
  Put& operator<<(const char* text) {
    for (; *text != 0; ++text) self().put(*text);
    return self();
  }
  Put& operator<<(size_t number) {
    char digits[24];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + number % 10);
    while ((number /= 10) != 0);
    while (n > 0) self().put(digits[--n]);
    return self();
  }

 private:
  Put& self() { return static_cast<Put&>(*this); }
};

// A message on standard error, written in one go (long ones in more).
class Message : public Pieces<Message> {
 public:
  ~Message() { flush(); }
  void put(char c) {
    if (length == sizeof line) flush();
    line[length++] = c;
  }

 private:
  void flush() {
    size_t done = 0;
    write_all(2, reinterpret_cast<const uint8_t*>(line), length, done);
    length = 0;
  }
  char line[512];
  size_t length = 0;
};

// A path put together in a buffer of its own: false once it no longer fits
// (what was put stays NUL-terminated).
class Text : public Pieces<Text> {
 public:
  template <size_t N>
  explicit Text(char (&buffer)[N]) : buffer_(buffer), room_(N) {
    buffer_[0] = 0;
  }
  explicit operator bool() const { return fits_; }
  void put(char c) {
    if (length_ + 1 >= room_) {
      fits_ = false;
      return;
    }
    buffer_[length_++] = c;
    buffer_[length_] = 0;
  }

 private:
  char* buffer_;
  size_t room_;
  size_t length_ = 0;
  bool fits_ = true;
};

// ---- paths ---------------------------------------------------------------

// A host path, as long as the host takes one.
typedef char HostPath[PATH_MAX];

// DOS path to host path; false with a DOS error code for a drive that does
// not exist, or for a path longer than the host takes (which the host
// reports as a path not found).
bool host_path(const char* dos_path, HostPath& out, uint16_t& error) {
  const char* base = "";
  const char* p = dos_path;
  bool from_start_directory = false;
  if (p[0] != 0 && p[1] == ':') {
    char drive = static_cast<char>(p[0] & ~0x20);
    if (drive == 'Z') {
      base = "/";
    } else if (drive == 'C') {
      from_start_directory = true;
    } else {
      error = dos::ERROR_INVALID_DRIVE;
      return false;
    }
    p += 2;
  } else if (p[0] == '\\' || p[0] == '/') {
    from_start_directory = true;  // the root of the current drive
  }
  size_t n = 0;
  if (from_start_directory) {
    n = strlen(start_directory);
    memcpy(out, start_directory, n);
    base = "/";
  }
  const size_t base_length = strlen(base);
  if (n + base_length + strlen(p) + 1 > sizeof out) {
    error = dos::ERROR_PATH_NOT_FOUND;
    return false;
  }
  memcpy(out + n, base, base_length);
  n += base_length;
  for (; *p != 0; ++p) out[n++] = (*p == '\\') ? '/' : *p;
  if (n == 0) out[n++] = '.';
  out[n] = 0;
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
// only user of its handles' positions. The stub reads through two handles;
// one opened while every slot is taken reads without the cache.
struct OpenFile {
  int fd = -1;  // -1: the slot is free
  uint64_t position = 0;
  // Allocated on the first cached read and kept with the slot: only the
  // bytes read into it are ever used, so its pages are touched only as reads
  // fill them.
  uint8_t* cache = nullptr;
  size_t cache_size = 0;  // valid bytes at cache_start
  uint64_t cache_start = 0;
};
constexpr size_t READ_CACHE = 65536;
OpenFile files[8];

OpenFile* tracked(uint16_t handle) {
  for (OpenFile& f : files)
    if (f.fd >= 0 && f.fd == handle) return &f;
  return nullptr;
}

void track(int fd) {
  for (OpenFile& f : files) {
    if (f.fd < 0) {
      f.fd = fd;
      f.position = 0;
      f.cache_size = 0;
      f.cache_start = 0;
      return;
    }
  }
}

// A member is written beside the file it is to become, and takes that name
// only once it has expanded whole, its CRC matched and its date was set
// (close_file); until then a file of that name stays exactly as it was.
//
// A new member is held in memory as it comes: most members are small, and
// such a member reaches the disk only at the end, in one create, write and
// date under its name, when nothing can fail it any more but the disk (then
// it is removed again). One that outgrows the room goes on as an unnamed file
// (O_TMPFILE) that is linked in under its name at the end; nothing of it is
// left however the process ends. Where the system cannot link such a file,
// and for a member that replaces a file, it is a temporary named
// .NAME.sfx86-PID-N beside the target, renamed over it at the end, removed
// after a failure or a signal; the name says whose it is, should a SIGKILL
// leave it behind. A FIFO or device of the member's name is written as it
// stands.
enum class Written : uint8_t { None, InPlace, Held, Unnamed, Named };

// The handle the stub is given for a member written beside its target; the
// member's own descriptor, if it has one yet, is the record's.
constexpr uint16_t MEMBER_HANDLE = 0xFFFE;
constexpr size_t HELD_ROOM = 65536;  // one output buffer's worth

struct MemberFile {
  Written how = Written::None;
  int fd = -1;
  bool replaces = false;  // a regular file of the name exists
  HostPath target;
  HostPath temporary;
  size_t held = 0;        // bytes held, while Held
  bool dated = false;     // the time below was set while Held
  timespec times[2];
};
MemberFile member;
uint8_t held_bytes[HELD_ROOM];
// The name the signal handler removes: a named temporary, or a held member's
// file while its one write is under way.
volatile sig_atomic_t partial_on_disk = 0;
char partial_path[PATH_MAX];

void remove_partial_member() {  // async-signal-safe
  if (!partial_on_disk) return;
  partial_on_disk = 0;
  ::unlink(partial_path);
}

void mark_partial(const char* path) {
  memcpy(partial_path, path, strlen(path) + 1);
  __atomic_signal_fence(__ATOMIC_RELEASE);  // the name before the flag
  partial_on_disk = 1;
}

// The files that create_file made are closed a batch at a time: the stub
// never uses a handle again once it has closed it, and neighbouring
// descriptors go out in one close_range call. The batch is closed before a
// file is deleted, before a key is read and when an open finds no descriptor
// free; the end of the process closes what is left.
constexpr int CLOSE_BATCH = 32;
int closing[CLOSE_BATCH];
int closing_count = 0;

void close_batch() {
  for (int i = 1; i < closing_count; ++i)  // a few, mostly in order already
    for (int j = i; j > 0 && closing[j - 1] > closing[j]; --j) {
      const int t = closing[j];
      closing[j] = closing[j - 1];
      closing[j - 1] = t;
    }
  for (int i = 0; i < closing_count;) {
    int j = i + 1;
    while (j < closing_count && closing[j] == closing[j - 1] + 1) ++j;
    // Through syscall(2): not every C library wraps close_range.
    if (j - i == 1 || ::syscall(SYS_close_range, static_cast<unsigned>(closing[i]),
                                static_cast<unsigned>(closing[j - 1]), 0u) != 0) {
      for (int k = i; k < j; ++k) ::close(closing[k]);
    }
    i = j;
  }
  closing_count = 0;
}

// openat(2) itself: a C library may follow an open with O_CLOEXEC by an
// fcntl of its own (for kernels that ignored the flag), a system call more
// for every member.
int open_at(const char* path, int flags, mode_t mode) {
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// open(2), once more after closing the batch if no descriptor was free.
int open_file_descriptor(const char* path, int flags, mode_t mode = 0) {
  int fd = open_at(path, flags, mode);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && closing_count > 0) {
    close_batch();
    fd = open_at(path, flags, mode);
  }
  return fd;
}

uint8_t* default_dta = nullptr;
uint8_t* current_dta = nullptr;


// The command tail, at most as long as the program segment prefix holds.
struct CommandTail {
  char text[126];
  size_t length = 0;  // of the whole tail, also when it does not fit `text`

  void add(char c) {
    if (length < sizeof text) text[length] = c;
    ++length;
  }
};

// Builds the command tail from the arguments: a slash and one character is
// a switch (/W); any other argument that begins with a slash is an absolute
// host path, given as Z:\... so that it is never read as a switch.
int build_command_tail(int argc, char** argv, CommandTail& tail) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    for (const char* c = arg; *c != 0; ++c) {
      if (static_cast<unsigned char>(*c) <= 0x20) {
        Message() << "sfx86: argument \"" << argv[i]
                  << "\" holds a space or control character; such a path cannot be given\n";
        return 1;
      }
    }
    if (tail.length != 0) tail.add(' ');
    if (arg[0] == '/' && strlen(arg) != 2) {
      tail.add('Z');
      tail.add(':');
      for (const char* c = arg; *c != 0; ++c) tail.add(*c == '/' ? '\\' : *c);
    } else {
      for (const char* c = arg; *c != 0; ++c) tail.add(*c);
    }
  }
  if (tail.length > sizeof tail.text) {
    Message() << "sfx86: command line too long (" << tail.length << " bytes, at most 126)\n";
    return 1;
  }
  return 0;
}

}  // namespace

namespace {

// The host path in DOS form, on drive Z:; false when it does not fit.
bool dos_form(const char* host_path, char (&dos)[PATH_MAX + 2]) {
  if (strlen(host_path) + 3 > sizeof dos) return false;
  size_t n = 0;
  dos[n++] = 'Z';
  dos[n++] = ':';
  for (const char* c = host_path; *c != 0; ++c) dos[n++] = (*c == '/') ? '\\' : *c;
  dos[n] = 0;
  return true;
}

// The program segment prefix with the command tail, and the environment
// block ending with the own path, as DOS 3 and later leave it.
int build_process(const char* own_path, const CommandTail& tail) {
  signal(SIGPIPE, SIG_IGN);
  catch_ending_signals();
  if (getcwd(start_directory, sizeof start_directory) == nullptr) {
    Message() << "sfx86: cannot read the current directory\n";
    return 1;
  }
  if (strcmp(start_directory, "/") == 0) start_directory[0] = 0;

  char own[PATH_MAX + 2];
  static const char STRINGS[] = "COMSPEC=Z:\\COMMAND.COM\0PATH=Z:\\\0";  // ends with the empty string
  if (!dos_form(own_path, own) || !arena::build_process(STRINGS, sizeof STRINGS, own, tail.text, tail.length)) {
    Message() << "sfx86: the path " << own_path << " is too long\n";
    return 1;
  }
  default_dta = current_dta = arena::at(arena::PSP_SEGMENT) + 0x80;
  return 0;
}

// The running program's own file. /proc/self/exe names it where /proc is
// mounted (under qemu-user too, which shows the emulated program there). In
// a root without /proc: the path the program was started by, from the
// auxiliary vector (relative to the current directory, as exec took it),
// and last its first argument if that is a path rather than a name found
// through PATH.
bool find_own_file(const char* argv0, char (&self)[PATH_MAX]) {
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    return true;
  }
  const char* started_as = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started_as != nullptr && realpath(started_as, self) != nullptr) return true;
  return argv0 != nullptr && strchr(argv0, '/') != nullptr && realpath(argv0, self) != nullptr;
}

}  // namespace

int host_start(int argc, char** argv) {
  CommandTail tail;
  if (int status = build_command_tail(argc, argv, tail)) return status;
  char self[PATH_MAX];
  if (!find_own_file(argc > 0 ? argv[0] : nullptr, self)) {
    Message() << "sfx86-stub: cannot find the program's own file\n";
    return 1;
  }
  return build_process(self, tail);
}

void host_hold_console() { console_held = true; }

size_t host_end_run(const char** held) {
  close_batch();
  flush_console();
  restore_terminal();
  *held = held_screen;
  const size_t length = held_screen_length;
  held_screen_length = 0;
  return length;
}

int host_start_for(const char* archive_path, int argc, char** argv) {
  CommandTail tail;
  if (int status = build_command_tail(argc, argv, tail)) return status;
  // An absolute path is taken as it is: /proc/self/fd/N names a file in
  // memory that has no other name.
  if (archive_path[0] == '/') return build_process(archive_path, tail);
  char full[PATH_MAX];
  if (realpath(archive_path, full) == nullptr) {
    Message() << "sfx86: " << archive_path << ": " << strerror(errno) << "\n";
    return 1;
  }
  return build_process(full, tail);
}

namespace dos {

time_t local_stamp(uint16_t time, uint16_t date);

uint16_t read_key_with_echo() {
  close_batch();
  flush_console();
  if (console_held) {
    // The question is asked all the same: its own line is shown.
    size_t line = held_screen_length;
    while (line > 0 && held_screen[line - 1] != '\n') --line;
    size_t done = 0;
    write_all(1, reinterpret_cast<const uint8_t*>(held_screen) + line, held_screen_length - line, done);
    held_screen_length = line;
  }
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
  __atomic_signal_fence(__ATOMIC_RELEASE);  // the bytes before the count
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


Result open_file(const char* path, uint8_t) {
  flush_console();  // the open may wait, if the path is a FIFO
  HostPath p;
  uint16_t error;
  if (!host_path(path, p, error)) return fail(error);
  int fd = open_file_descriptor(p, O_RDONLY | O_CLOEXEC);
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

// Where a member goes, split: its directory ("." for the current one) and
// its name.
struct Place {
  HostPath directory;
  const char* name;
};
void place_of(const char* path, Place& at) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    memcpy(at.directory, ".", 2);
    at.name = path;
    return;
  }
  const size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  memcpy(at.directory, path, n);
  at.directory[n] = 0;
  at.name = slash + 1;
}

// The names in the directory members go into, hashed with ASCII case
// folded, read once: asking whether a member's file exists then costs no
// system call when it does not, as for most members. A name that may be
// there is looked at with lstat, which also settles what the folding or a
// collision let through. A file another program makes after the names were
// read is met when the member takes its name, which never replaces it.
class KnownNames {
 public:
  // False when the directory could not be read (the question is then put
  // to the system each time).
  bool read(const char* directory) {
    if (strcmp(directory, directory_) == 0) return usable_;
    memcpy(directory_, directory, strlen(directory) + 1);
    usable_ = false;
    // Only a directory the stub may write to: elsewhere the create fails at
    // once, as it should, before anything is expanded.
    if (access(directory, W_OK | X_OK) != 0) return false;
    DIR* d = opendir(directory);
    if (d == nullptr) return false;
    if (slots_ == nullptr) slots_ = static_cast<uint32_t*>(calloc(SLOTS, sizeof *slots_));
    else memset(slots_, 0, SLOTS * sizeof *slots_);
    count_ = 0;
    usable_ = slots_ != nullptr;
    while (usable_) {
      const dirent* e = readdir(d);
      if (e == nullptr) break;
      add(e->d_name);
    }
    closedir(d);
    return usable_;
  }
  bool may_exist(const Place& at) { return !read(at.directory) || contains(hash(at.name)); }
  void add(const char* name) {
    if (!usable_) return;
    const uint32_t h = hash(name);
    if (contains(h)) return;
    if (++count_ > SLOTS / 2) {
      usable_ = false;  // so many names: each is looked at
      return;
    }
    uint32_t i = h & (SLOTS - 1);
    while (slots_[i] != 0) i = (i + 1) & (SLOTS - 1);
    slots_[i] = h;
  }

 private:
  static constexpr uint32_t SLOTS = 1u << 17;
  static uint32_t hash(const char* name) {
    uint32_t h = 2166136261u;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c)
      h = (h ^ (*c >= 'a' && *c <= 'z' ? *c - 32u : *c)) * 16777619u;
    return h | 1;  // 0 marks a free slot
  }
  bool contains(uint32_t h) const {
    for (uint32_t i = h & (SLOTS - 1);; i = (i + 1) & (SLOTS - 1)) {
      if (slots_[i] == h) return true;
      if (slots_[i] == 0) return false;
    }
  }

  HostPath directory_ = {};
  bool usable_ = false;
  uint32_t* slots_ = nullptr;
  uint32_t count_ = 0;
};
KnownNames known_names;

// Whether an unnamed file can be linked in here (older kernels allow it
// only with a capability); tried once, with an unnamed file of its own,
// since one can be linked only once.
enum class Linking : uint8_t { Untried, Works, Fails };
Linking unnamed_linking = Linking::Untried;

bool can_link_unnamed(const char* directory) {
  if (unnamed_linking == Linking::Untried) {
    HostPath probe;
    const bool named = static_cast<bool>(Text(probe) << directory << "/.sfx86-" << static_cast<size_t>(getpid())
                                                      << "-probe");
    const int fd = open_at(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool linked = fd >= 0 && named && linkat(fd, "", AT_FDCWD, probe, AT_EMPTY_PATH) == 0;
    if (linked) ::unlink(probe);
    if (fd >= 0) ::close(fd);
    unnamed_linking = linked ? Linking::Works : Linking::Fails;
  }
  return unnamed_linking == Linking::Works;
}

// Opens the member's file beside its target: unnamed where it can be linked
// in later (a new member), else a named temporary. -1 with errno set.
int open_beside() {
  Place at;
  place_of(member.target, at);
  if (!member.replaces && unnamed_linking != Linking::Fails) {
    const int fd = open_file_descriptor(at.directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 && can_link_unnamed(at.directory)) {
      member.how = Written::Unnamed;
      return fd;
    }
    if (fd >= 0) ::close(fd);
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    unnamed_linking = Linking::Fails;  // not on this file system, or not for us
  }
  member.how = Written::Named;
  static unsigned serial = 0;
  for (int tries = 0; tries < 100; ++tries) {
    if (!(Text(member.temporary) << at.directory << "/." << at.name << ".sfx86-" << static_cast<size_t>(getpid())
                                 << "-" << static_cast<size_t>(serial++))) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open_file_descriptor(member.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      mark_partial(member.temporary);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A held member that outgrew its room goes to the disk beside its target.
bool release_held() {
  const int fd = open_beside();
  if (fd < 0) return false;
  member.fd = fd;
  size_t done = 0;
  return write_all(fd, held_bytes, member.held, done);
}

// The error code a failed write gives: a full disk as a short write.
uint16_t write_error(int e) {
  return e == ENOSPC || e == EDQUOT || e == EFBIG ? dos::ERROR_WRITE_SHORT : WRITE_FAULT;
}

// The member's file takes its name: the held bytes written in one go under
// it, the unnamed file linked in, or the temporary renamed. A new member
// never replaces a file that came into being meanwhile. Fails with a DOS
// error code, and then nothing of the member is left.
uint16_t take_name() {
  switch (member.how) {
    case Written::Held: {
      const int fd = open_file_descriptor(member.target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) return dos_error_from_errno(errno, dos::ERROR_PATH_NOT_FOUND);
      mark_partial(member.target);
      size_t done = 0;
      const bool written = write_all(fd, held_bytes, member.held, done);
      const int e = errno;
      if (written && member.dated) futimens(fd, member.times);
      member.fd = fd;
      if (!written) {
        remove_partial_member();
        return write_error(e);
      }
      partial_on_disk = 0;
      return 0;
    }
    case Written::Unnamed:
      if (linkat(member.fd, "", AT_FDCWD, member.target, AT_EMPTY_PATH) == 0) return 0;
      return dos_error_from_errno(errno, dos::ERROR_PATH_NOT_FOUND);
    case Written::Named: {
      // Through syscall(2): not every C library wraps renameat2, and
      // AArch64 has no plain rename.
      auto rename_to_target = [](unsigned flags) {
        return ::syscall(SYS_renameat2, AT_FDCWD, member.temporary, AT_FDCWD, member.target, flags) == 0;
      };
      bool renamed = false;
      if (!member.replaces) {
        renamed = rename_to_target(RENAME_NOREPLACE);
        // Not every file system knows the flag.
        if (!renamed && errno != EINVAL) return dos_error_from_errno(errno, dos::ERROR_PATH_NOT_FOUND);
      }
      if (!renamed && !rename_to_target(0)) {
        const int e = errno;
        remove_partial_member();
        return dos_error_from_errno(e, dos::ERROR_PATH_NOT_FOUND);
      }
      partial_on_disk = 0;
      return 0;
    }
    default:
      return 0;
  }
}

void close_later(int fd) {
  closing[closing_count++] = fd;
  if (closing_count == CLOSE_BATCH) close_batch();
}

}  // namespace

Result create_file(const char* path, uint16_t) {
  HostPath p;
  uint16_t error;
  if (!host_path(path, p, error)) return fail(error);
  Place at;
  place_of(p, at);
  struct stat st;
  bool seen = false;
  if (known_names.may_exist(at)) {
    seen = lstat(p, &st) == 0;
    if (!seen && errno != ENOENT) return fail(dos_error_from_errno(errno, ERROR_PATH_NOT_FOUND));
  }
  // A link planted where the member goes is never followed, nor replaced; a
  // file without write permission stands for the read-only attribute, which
  // refuses the create even where the host would let root in.
  if (seen && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))))
    return fail(ERROR_ACCESS_DENIED);

  if (seen && !S_ISREG(st.st_mode)) {
    flush_console();  // a FIFO's open waits for a reader
    const int fd = open_file_descriptor(p, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(dos_error_from_errno(errno, ERROR_PATH_NOT_FOUND));
    if (fd >= MEMBER_HANDLE) {
      ::close(fd);
      return fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    member.how = Written::InPlace;
    member.fd = fd;
    return {true, static_cast<uint16_t>(fd)};
  }

  member.how = Written::Held;
  member.fd = -1;
  member.replaces = seen;
  member.held = 0;
  member.dated = false;
  memcpy(member.target, p, strlen(p) + 1);
  // A new member in a directory whose names are known needs nothing of the
  // system yet; any other is opened now, so that a failure shows at once.
  if (seen || known_names.may_exist(at)) {
    const int fd = open_beside();
    if (fd < 0) {
      member.how = Written::None;
      return fail(dos_error_from_errno(errno, ERROR_PATH_NOT_FOUND));
    }
    member.fd = fd;
    if (seen) {
      // The replacement keeps the old file's owner (where we may give it)
      // and permission bits; set-id bits are not carried over to new
      // content. Where either cannot be had, the new file's own stand.
      if (fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
      if (fchmod(fd, st.st_mode & 0777) != 0) errno = 0;
    }
  }
  return {true, MEMBER_HANDLE};
}

Result close_file(Handle handle) {
  if (handle == MEMBER_HANDLE) {
    const uint16_t error = take_name();
    if (member.fd >= 0) close_later(member.fd);
    if (error == 0) {
      Place at;
      place_of(member.target, at);
      known_names.add(at.name);
    }
    member.how = Written::None;
    member.fd = -1;
    return error == 0 ? Result{true, 0} : fail(error);
  }
  if (OpenFile* f = tracked(handle)) f->fd = -1;
  if (handle == member.fd && member.how == Written::InPlace) {
    member.how = Written::None;
    member.fd = -1;
    close_later(handle);
    return {true, 0};
  }
  // One in the batch is closed already, as far as the stub is concerned.
  for (int i = 0; i < closing_count; ++i)
    if (closing[i] == handle) return fail(ERROR_INVALID_HANDLE);
  if (::close(handle) != 0) return fail(ERROR_INVALID_HANDLE);
  return {true, 0};
}

Result delete_file(const char* path) {
  close_batch();
  HostPath p;
  uint16_t error;
  if (!host_path(path, p, error)) return fail(error);
  if (::unlink(p) != 0) return fail(dos_error_from_errno(errno, ERROR_FILE_NOT_FOUND));
  return {true, 0};
}

void discard_file(Handle handle, const char* path) {
  if (handle != MEMBER_HANDLE && !(handle == member.fd && member.how == Written::InPlace)) {
    close_file(handle);
    delete_file(path);
    return;
  }
  // What was written goes; a file of the name, or the FIFO or device
  // written to, stays.
  remove_partial_member();
  if (member.fd >= 0) ::close(member.fd);
  member.how = Written::None;
  member.fd = -1;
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
      memcpy(buffer, f->cache + (at - f->cache_start), count);
      done = count;
    } else if (count >= READ_CACHE / 2) {
      Result r = pread_all(handle, buffer, count, at, done);
      if (!r.ok) return r;
    } else {
      if (f->cache == nullptr) f->cache = static_cast<uint8_t*>(malloc(READ_CACHE));
      if (f->cache == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
      size_t got = 0;
      f->cache_size = 0;
      Result r = pread_all(handle, f->cache, READ_CACHE, at, got);
      if (!r.ok) return r;
      f->cache_size = got;
      f->cache_start = at;
      done = got < count ? got : count;
      memcpy(buffer, f->cache, done);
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
  if (handle == MEMBER_HANDLE) {
    if (member.how == Written::Held) {
      if (member.held + count <= HELD_ROOM) {
        memcpy(held_bytes + member.held, data, count);
        member.held += count;
        return {true, count};
      }
      if (!release_held()) {
        const int e = errno;
        return write_error(e) == dos::ERROR_WRITE_SHORT ? Result{true, 0} : fail(write_error(e));
      }
    }
    handle = static_cast<Handle>(member.fd);
  }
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
  if (handle == MEMBER_HANDLE && member.how == Written::Held) {
    // Given to the file when it is written, at the end.
    memcpy(member.times, times, sizeof times);
    member.dated = true;
    return {true, 0};
  }
  if (handle == MEMBER_HANDLE) handle = static_cast<Handle>(member.fd);
  if (futimens(handle, times) != 0) return fail(ERROR_ACCESS_DENIED);
  return {true, 0};
}

namespace {

// Days from 1970-01-01 to the first of a month (0 January; any value, as
// mktime takes it), in the Gregorian calendar.
int64_t days_to_month(int64_t year, int64_t month) {
  const int64_t years = month >= 0 ? month / 12 : -((11 - month) / 12);
  year += years;
  month -= years * 12;
  // From March, so that the leap day ends the year.
  const int64_t y = month < 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t day_of_year = (153 * (month < 2 ? month + 10 : month - 2) + 2) / 5;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct LocalOffset {
  long seconds;  // east of UTC
  bool summer;
};

LocalOffset offset_at(time_t t) {
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return {0, false};
  return {local.tm_gmtoff, local.tm_isdst > 0};
}

}  // namespace

// The local wall-clock time as an instant. Where the clock is set back and
// shows the time twice, it is the instant in standard time; where the clock
// is set forward and skips the time, it is read with standard time's offset
// (02:30 in a skipped hour is 03:30 summer time). The C library's mktime is
// not used: C libraries differ there, and one even by the calls made before.
time_t local_stamp(uint16_t time, uint16_t date) {
  const int64_t day = days_to_month(1980 + (date >> 9), ((date >> 5) & 0x0F) - 1) + (date & 0x1F) - 1;
  const time_t wall = static_cast<time_t>(day * 86400 + (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 +
                                          (time & 0x1F) * 2);
  // A day either side holds the offsets before and after any change near it.
  const LocalOffset sides[2] = {offset_at(wall - 86400), offset_at(wall + 86400)};
  bool found = false;
  time_t best = 0;
  bool best_summer = false;
  for (const LocalOffset& side : sides) {
    const time_t t = wall - side.seconds;
    const LocalOffset there = offset_at(t);
    if (there.seconds == side.seconds && (!found || (best_summer && !there.summer))) {
      found = true;
      best = t;
      best_summer = there.summer;
    }
  }
  if (found) return best;
  return wall - (sides[0].summer && !sides[1].summer ? sides[1] : sides[0]).seconds;
}

FarAddress get_disk_transfer_address() { return reinterpret_cast<FarAddress>(current_dta); }
void set_disk_transfer_address(FarAddress address) { current_dta = reinterpret_cast<uint8_t*>(address); }
FarAddress near_address(void* area) { return reinterpret_cast<FarAddress>(area); }

Result find_first(const char* path, uint16_t attributes) {
  HostPath p;
  uint16_t error;
  if (!host_path(path, p, error)) return fail(error);
  Place at;
  place_of(p, at);
  if (strpbrk(p, "*?") == nullptr && !known_names.may_exist(at)) return fail(ERROR_FILE_NOT_FOUND);
  struct stat st;
  if (lstat(p, &st) != 0) return fail(dos_error_from_errno(errno, ERROR_FILE_NOT_FOUND));
  if (S_ISDIR(st.st_mode) && !(attributes & 0x10)) return fail(ERROR_NO_MORE_FILES);
  // The search record: attribute, time, date, size and name, as DOS leaves it.
  uint8_t* dta = current_dta;
  memset(dta, 0, 43);
  dta[21] = S_ISDIR(st.st_mode) ? 0x10 : ((st.st_mode & S_IWUSR) ? 0x20 : 0x21);
  uint32_t size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  memcpy(dta + 26, &size, 4);
  const char* name = strrchr(p, '/');
  name = name ? name + 1 : p;
  const size_t name_length = strlen(name);
  memcpy(dta + 30, name, name_length < 12 ? name_length : 12);  // NUL-padded: the record was cleared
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
  exit(code);
}

}  // namespace dos
