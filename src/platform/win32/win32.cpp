// DOS services over the Win32 API, for the Windows build of the stub.
//
// Paths: drive letters are the system's drives and both separators are
// accepted, as Windows itself accepts them. Path bytes are code page 437 and
// reach the file system as the Unicode characters they stand for; the own
// file is opened by its exact name, whatever characters it holds.
// Memory: the same 640 KB conventional-memory arena as on Linux, so both
// buffers come out at 65,024 bytes and the memory plan runs unchanged.
// Console: on a console window every byte shows its code page 437 glyph,
// whatever the console's code page; redirected, the bytes go out as they
// are, exactly as DOS writes them.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/arena.h"
#include "platform/dos.h"
#include "platform/host/cp437.h"
#include "platform/win32/win32.h"

// The DOS error codes under names of their own: windows.h defines the
// system's codes of the same names as macros.
namespace {
constexpr uint16_t DOS_INVALID_FUNCTION = dos::ERROR_INVALID_FUNCTION;
constexpr uint16_t DOS_FILE_NOT_FOUND = dos::ERROR_FILE_NOT_FOUND;
constexpr uint16_t DOS_PATH_NOT_FOUND = dos::ERROR_PATH_NOT_FOUND;
constexpr uint16_t DOS_TOO_MANY_OPEN_FILES = dos::ERROR_TOO_MANY_OPEN_FILES;
constexpr uint16_t DOS_ACCESS_DENIED = dos::ERROR_ACCESS_DENIED;
constexpr uint16_t DOS_INVALID_HANDLE = dos::ERROR_INVALID_HANDLE;
constexpr uint16_t DOS_NOT_ENOUGH_MEMORY = dos::ERROR_NOT_ENOUGH_MEMORY;
constexpr uint16_t DOS_INVALID_DRIVE = dos::ERROR_INVALID_DRIVE;
constexpr uint16_t DOS_NO_MORE_FILES = dos::ERROR_NO_MORE_FILES;
constexpr uint16_t DOS_READ_FAULT = dos::ERROR_READ_FAULT;
}  // namespace

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr uint16_t GENERAL_FAILURE = 31;
constexpr uint16_t WRITE_FAULT = 29;
constexpr uint16_t TAIL_MAX = 126;


// ---- code page 437 --------------------------------------------------------

wchar_t glyph[256];  // what the console shows for each byte

void build_glyphs() {
  for (int b = 0; b < 256; ++b) {
    const auto* s = reinterpret_cast<const uint8_t*>(cp437_glyph(static_cast<uint8_t>(b)));
    uint32_t c = s[0];
    if (c >= 0xE0) {
      c = ((c & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    } else if (c >= 0xC0) {
      c = ((c & 0x1F) << 6) | (s[1] & 0x3Fu);
    }
    glyph[b] = static_cast<wchar_t>(c);
  }
}

// A path or text byte as the file system should see it: ASCII as it stands,
// the upper half as its code page 437 character.
wchar_t path_char(uint8_t b) { return b < 0x80 ? static_cast<wchar_t>(b) : glyph[b]; }

// The code page 437 byte of a character; false when the code page has none.
bool cp437_byte(wchar_t c, uint8_t& out) {
  if (c < 0x80) {
    out = static_cast<uint8_t>(c);
    return true;
  }
  for (int b = 0x80; b < 256; ++b) {
    if (glyph[b] == c) {
      out = static_cast<uint8_t>(b);
      return true;
    }
  }
  return false;
}

// ---- console ----------------------------------------------------------------

HANDLE console_out = INVALID_HANDLE_VALUE;
bool out_is_console = false;
constexpr size_t CONSOLE_BUFFER = 65536;
uint8_t console_buffer[CONSOLE_BUFFER];
size_t console_used = 0;
ULONGLONG last_flush = 0;

void write_all(HANDLE h, const void* data, DWORD size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(h, p, size, &n, nullptr) || n == 0) return;  // output gone: dropped, as DOS would
    p += n;
    size -= n;
  }
}

void flush_console() {
  if (console_used == 0) return;
  if (out_is_console) {
    static wchar_t wide[CONSOLE_BUFFER];
    for (size_t i = 0; i < console_used; ++i) {
      const uint8_t c = console_buffer[i];
      // Bell, backspace, tab, CR and LF keep their meaning; every other
      // byte shows its glyph, so archive text cannot drive the console.
      const bool control = c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D;
      wide[i] = control ? static_cast<wchar_t>(c) : glyph[c];
    }
    const wchar_t* p = wide;
    DWORD left = static_cast<DWORD>(console_used);
    while (left > 0) {
      DWORD n = 0;
      if (!WriteConsoleW(console_out, p, left, &n, nullptr) || n == 0) break;
      p += n;
      left -= n;
    }
  } else {
    write_all(console_out, console_buffer, static_cast<DWORD>(console_used));
  }
  console_used = 0;
  last_flush = GetTickCount64();
}

// Output appears live (the bar moves) without a system call per byte.
void flush_if_due() {
  if (GetTickCount64() - last_flush >= 40) flush_console();
}

// Messages of the start-up itself, on standard error: UTF-8 when it is
// redirected, as the Linux stub writes them.
void error_message(const wchar_t* before, const wchar_t* middle, const wchar_t* after) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  const bool console = GetConsoleMode(err, &mode) != 0;
  for (const wchar_t* part : {before, middle, after}) {
    const int length = static_cast<int>(wcslen(part));
    if (length == 0) continue;
    if (console) {
      DWORD n;
      WriteConsoleW(err, part, static_cast<DWORD>(length), &n, nullptr);
    } else {
      static char utf8[4 * 32768];
      const int n = WideCharToMultiByte(CP_UTF8, 0, part, length, utf8, sizeof utf8, nullptr, nullptr);
      if (n > 0) write_all(err, utf8, static_cast<DWORD>(n));
    }
  }
}

// ---- keys -------------------------------------------------------------------

HANDLE console_in = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;
volatile LONG input_mode_changed = 0;

void restore_input_mode() {
  if (InterlockedExchange(&input_mode_changed, 0) != 0) SetConsoleMode(console_in, saved_input_mode);
}

// Ctrl-C and Ctrl-Break end the run as the system's default does; the
// console gets its line mode back first.
BOOL WINAPI on_console_event(DWORD) {
  restore_input_mode();
  return FALSE;
}

// ---- paths -------------------------------------------------------------------

// The own file: its exact name, and the code page 437 form the environment
// block carries. open_file maps the one back to the other, so a name the code
// page cannot spell still opens.
wchar_t own_wide[32768];
char own_dos[32768];

constexpr size_t WIDE_PATH = 32768;

// A DOS path as the file system's path; false when it does not fit.
bool wide_path(const char* path, wchar_t* out) {
  if (std::strcmp(path, own_dos) == 0 && own_dos[0] != 0) {
    std::memcpy(out, own_wide, sizeof own_wide);
    return true;
  }
  size_t i = 0;
  for (; path[i] != 0; ++i) {
    if (i + 1 >= WIDE_PATH) return false;
    out[i] = path_char(static_cast<uint8_t>(path[i]));
  }
  out[i] = 0;
  return true;
}

// A path that names a drive the system does not have.
bool on_missing_drive(const wchar_t* path) {
  const wchar_t d = path[0];
  if (!(((d | 0x20) >= L'a' && (d | 0x20) <= L'z') && path[1] == L':')) return false;
  const wchar_t root[4] = {d, L':', L'\\', 0};
  return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

uint16_t dos_error(DWORD e, const wchar_t* path) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return on_missing_drive(path) ? DOS_INVALID_DRIVE : static_cast<uint16_t>(e);
    case ERROR_INVALID_DRIVE:
      return DOS_INVALID_DRIVE;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
      return static_cast<uint16_t>(e);
    // A file another program holds open, or one that is in the way: the
    // member cannot be written, as for a read-only file.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANT_ACCESS_FILE:
      return DOS_ACCESS_DENIED;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_PARAMETER:
      return DOS_PATH_NOT_FOUND;
    default:
      return e <= 0x58 ? static_cast<uint16_t>(e) : GENERAL_FAILURE;
  }
}

dos::Result fail(uint16_t code) { return {false, code}; }

// Windows opens these names as devices in any directory, with any
// extension. The stub refuses the DOS ones before it gets here; these are
// the ones DOS did not have.
bool is_windows_device(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p != 0; ++p)
    if (*p == L'\\' || *p == L'/' || *p == L':') name = p + 1;
  wchar_t base[8];
  int n = 0;
  for (; name[n] != 0 && name[n] != L'.' && name[n] != L' '; ++n) {
    if (n == 7) return false;
    base[n] = static_cast<wchar_t>(name[n] >= L'a' && name[n] <= L'z' ? name[n] - 0x20 : name[n]);
  }
  base[n] = 0;
  if (n == 4 && (wcsncmp(base, L"COM", 3) == 0 || wcsncmp(base, L"LPT", 3) == 0))
    return (base[3] >= L'0' && base[3] <= L'9') || base[3] == 0xB9 || base[3] == 0xB2 || base[3] == 0xB3;
  return wcscmp(base, L"CONIN$") == 0 || wcscmp(base, L"CONOUT$") == 0;
}

// ---- handles ----------------------------------------------------------------

// DOS handles 0 to 4 are the standard devices; files get 5 and up.
constexpr int FIRST_FILE = 5;
constexpr int MAX_FILES = 256;
HANDLE files[MAX_FILES];

HANDLE file_of(dos::Handle h) { return h < MAX_FILES ? files[h] : nullptr; }

dos::Result keep(HANDLE h) {
  for (int i = FIRST_FILE; i < MAX_FILES; ++i) {
    if (files[i] == nullptr) {
      files[i] = h;
      return {true, static_cast<uint16_t>(i)};
    }
  }
  CloseHandle(h);
  return fail(DOS_TOO_MANY_OPEN_FILES);
}

uint8_t* current_dta = nullptr;

// ---- the member being written ----------------------------------------------

// A member is written to a temporary file beside the file it is to become,
// and takes that name only once it is whole and has its date (close_file).
// Until then a file of that name stays as it was. The temporary is marked for
// deletion while it is written, so that the system removes it however the
// process ends; close_file takes the mark off just before the move. Its name
// says whose it is: .NAME.sfx86-PID-N.
struct MemberFile {
  dos::Handle handle = 0;  // 0: none being written
  wchar_t temporary[WIDE_PATH];
  wchar_t target[WIDE_PATH];
};
MemberFile member;

bool mark_for_deletion(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Creates the temporary for target; INVALID_HANDLE_VALUE with the error set
// when it cannot be made.
HANDLE create_temporary(const wchar_t* target, wchar_t* name) {
  size_t dir = 0;
  for (size_t i = 0; target[i] != 0; ++i)
    if (target[i] == L'\\' || target[i] == L'/' || target[i] == L':') dir = i + 1;
  static unsigned serial = 0;
  for (int tries = 0; tries < 100; ++tries) {
    wchar_t suffix[48];
    wsprintfW(suffix, L".sfx86-%lu-%u", GetCurrentProcessId(), serial++);
    const size_t base = wcslen(target + dir), extra = wcslen(suffix);
    if (dir + 1 + base + extra + 1 > WIDE_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    std::memcpy(name, target, dir * sizeof(wchar_t));
    name[dir] = L'.';
    std::memcpy(name + dir + 1, target + dir, base * sizeof(wchar_t));
    std::memcpy(name + dir + 1 + base, suffix, (extra + 1) * sizeof(wchar_t));
    HANDLE h = CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}


// ---- the command line ----------------------------------------------------------

// The next argument of a command line by the C runtime's rules (quotes group,
// backslashes escape a quote); p is moved past it. False at the end.
bool next_argument(const wchar_t*& p, wchar_t* arg) {
  while (*p == L' ' || *p == L'\t') ++p;
  if (*p == 0) return false;
  bool quoted = false;
  size_t n = 0;
  while (*p != 0 && (quoted || (*p != L' ' && *p != L'\t'))) {
    if (*p == L'\\') {
      size_t slashes = 0;
      while (p[slashes] == L'\\') ++slashes;
      if (p[slashes] == L'"') {
        for (size_t i = 0; i < slashes / 2; ++i) arg[n++] = L'\\';
        p += slashes;
        if (slashes % 2 == 1) arg[n++] = *p++;  // an escaped quote
      } else {
        for (size_t i = 0; i < slashes; ++i) arg[n++] = L'\\';
        p += slashes;
      }
    } else if (*p == L'"') {
      if (quoted && p[1] == L'"') {
        arg[n++] = L'"';
        p += 2;
      } else {
        quoted = !quoted;
        ++p;
      }
    } else {
      arg[n++] = *p++;
    }
  }
  arg[n] = 0;
  return true;
}

// The command tail from the arguments, each in code page 437, joined by
// single spaces. An argument that DOS would split, or that the code page
// cannot spell, cannot be given; nor can a tail longer than DOS's.
int build_command_tail(char* tail, size_t& length) {
  const wchar_t* p = GetCommandLineW();
  // The program's name ends at its closing quote or at the first blank.
  if (*p == L'"') {
    ++p;
    while (*p != 0 && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != 0 && *p != L' ' && *p != L'\t') ++p;
  }
  static wchar_t arg[32768];
  length = 0;
  size_t total = 0;  // what the tail would need, for the message
  while (next_argument(p, arg)) {
    for (const wchar_t* c = arg; *c != 0; ++c) {
      if (*c <= 0x20) {
        error_message(L"sfx86: argument \"", arg,
                      L"\" holds a space or control character; such a path cannot be given\n");
        return 1;
      }
    }
    for (const wchar_t* c = arg; *c != 0; ++c) {
      uint8_t b;
      if (!cp437_byte(*c, b)) {
        error_message(L"sfx86: argument \"", arg,
                      L"\" holds a character code page 437 does not have; such a path cannot be given\n");
        return 1;
      }
      if (c == arg && total > 0) {
        if (length < TAIL_MAX) tail[length++] = ' ';
        ++total;
      }
      if (length < TAIL_MAX) tail[length++] = static_cast<char>(b);
      ++total;
    }
  }
  if (total > TAIL_MAX) {
    wchar_t count[24];
    wchar_t* c = count + 23;
    *c = 0;
    do *--c = static_cast<wchar_t>(L'0' + total % 10);
    while ((total /= 10) != 0);
    error_message(L"sfx86: command line too long (", c, L" bytes, at most 126)\n");
    return 1;
  }
  return 0;
}

}  // namespace

namespace win32 {

int start() {
  build_glyphs();
  console_out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  out_is_console = GetConsoleMode(console_out, &mode) != 0;
  console_in = GetStdHandle(STD_INPUT_HANDLE);

  char tail[TAIL_MAX + 1];
  size_t tail_length = 0;
  if (int status = build_command_tail(tail, tail_length)) return status;

  // The own file's name, however long.
  const DWORD n = GetModuleFileNameW(nullptr, own_wide, WIDE_PATH);
  if (n == 0 || n >= WIDE_PATH) {
    error_message(L"sfx86-stub: cannot find the program's own file\n", L"", L"");
    return 1;
  }
  for (DWORD i = 0; i <= n; ++i) {
    uint8_t b;
    own_dos[i] = own_wide[i] == 0 ? 0 : static_cast<char>(cp437_byte(own_wide[i], b) ? b : '?');
  }

  static const char STRINGS[] = "COMSPEC=CMD.EXE\0";  // ends with the empty string
  if (!arena::build_process(STRINGS, sizeof STRINGS, own_dos, reinterpret_cast<const char*>(tail), tail_length)) {
    error_message(L"sfx86: the path ", own_wide, L" is too long\n");
    return 1;
  }
  current_dta = arena::at(arena::PSP_SEGMENT) + 0x80;
  // Hard errors come back as error codes rather than as dialog boxes.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  return 0;
}

}  // namespace win32

namespace dos {

uint16_t read_key_with_echo() {
  flush_console();
  uint8_t key = 0;
  DWORD mode;
  if (GetConsoleMode(console_in, &mode)) {
    // One key without Enter and without the console's own echo; Ctrl-C
    // stays the system's.
    static const BOOL handler_set = SetConsoleCtrlHandler(on_console_event, TRUE);
    (void)handler_set;
    saved_input_mode = mode;
    InterlockedExchange(&input_mode_changed, 1);
    SetConsoleMode(console_in, (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                                   ENABLE_PROCESSED_INPUT);
    wchar_t c = 0;
    DWORD got = 0;
    const BOOL ok = ReadConsoleW(console_in, &c, 1, &got, nullptr);
    restore_input_mode();
    if (!ok || got != 1) return NO_KEY;
    if (!cp437_byte(c, key)) key = '?';
  } else {
    DWORD got = 0;
    if (!ReadFile(console_in, &key, 1, &got, nullptr) || got != 1) return NO_KEY;
  }
  write_char(key);
  flush_console();
  return key;
}

void write_char(uint8_t c) {
  console_buffer[console_used++] = c;
  if (c == 0x08 || c == 0x0A || c == 0xDB) flush_if_due();
  if (console_used == CONSOLE_BUFFER) flush_console();
}

uint16_t get_version() { return 0x0005; }

Result allocate_memory(uint16_t paragraphs, uint16_t& largest_free) {
  uint16_t segment = 0;
  if (!arena::allocate(paragraphs, segment, largest_free)) return fail(DOS_NOT_ENOUGH_MEMORY);
  return {true, segment};
}

Result resize_memory(uint16_t segment, uint16_t paragraphs) {
  bool invalid_block = false;
  if (arena::resize(segment, paragraphs, invalid_block)) return {true, segment};
  return fail(invalid_block ? 9 : DOS_NOT_ENOUGH_MEMORY);  // 9: invalid memory block address
}

Result open_file(const char* path, uint8_t) {
  static wchar_t p[WIDE_PATH];
  if (!wide_path(path, p)) return fail(DOS_PATH_NOT_FOUND);
  // A directory cannot be opened this way: access denied, as DOS says.
  HANDLE h = CreateFileW(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(dos_error(GetLastError(), p));
  return keep(h);
}

Result create_file(const char* path, uint16_t) {
  static wchar_t p[WIDE_PATH];
  if (!wide_path(path, p)) return fail(DOS_PATH_NOT_FOUND);
  if (is_windows_device(p)) return fail(DOS_ACCESS_DENIED);
  const DWORD attributes = GetFileAttributesW(p);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND) return fail(dos_error(e, p));
  } else if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    // Read-only refuses the create, also where the system would let an
    // administrator (or Wine's root) in; a link planted where the member
    // goes is never followed; a directory is no file.
    return fail(DOS_ACCESS_DENIED);
  }
  MemberFile m;
  HANDLE h = create_temporary(p, m.temporary);
  if (h == INVALID_HANDLE_VALUE) return fail(dos_error(GetLastError(), p));
  mark_for_deletion(h, true);
  Result r = keep(h);
  if (!r.ok) return r;
  m.handle = r.value;
  std::memcpy(m.target, p, sizeof p);
  member = m;
  return r;
}

Result close_file(Handle handle) {
  HANDLE h = file_of(handle);
  if (h == nullptr) return fail(DOS_INVALID_HANDLE);
  files[handle] = nullptr;
  if (handle != member.handle) {
    CloseHandle(h);
    return {true, 0};
  }
  member.handle = 0;
  const bool kept = mark_for_deletion(h, false);
  CloseHandle(h);
  if (!kept) return fail(DOS_ACCESS_DENIED);  // closed, the temporary is gone
  // DOS's create makes a hidden or system file a plain one; Windows will
  // not replace it unless the attributes go first.
  const DWORD old = GetFileAttributesW(member.target);
  if (old != INVALID_FILE_ATTRIBUTES && (old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
    SetFileAttributesW(member.target, FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExW(member.temporary, member.target, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD e = GetLastError();
    DeleteFileW(member.temporary);
    return fail(dos_error(e, member.target));
  }
  return {true, 0};
}

Result delete_file(const char* path) {
  static wchar_t p[WIDE_PATH];
  if (!wide_path(path, p)) return fail(DOS_PATH_NOT_FOUND);
  if (!DeleteFileW(p)) return fail(dos_error(GetLastError(), p));
  return {true, 0};
}

void discard_file(Handle handle, const char* path) {
  if (handle != member.handle) {
    close_file(handle);
    delete_file(path);
    return;
  }
  // Marked for deletion since it was made: closing it removes it, and a
  // file of that name stays as it was.
  member.handle = 0;
  HANDLE h = file_of(handle);
  if (h == nullptr) return;
  files[handle] = nullptr;
  CloseHandle(h);
  DeleteFileW(member.temporary);  // in case the mark was not taken
}

namespace {
Result read_into(Handle handle, void* buffer, uint16_t count) {
  HANDLE h = file_of(handle);
  if (h == nullptr) return fail(DOS_INVALID_HANDLE);
  DWORD got = 0;
  if (!ReadFile(h, buffer, count, &got, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return {true, 0};
    return fail(DOS_READ_FAULT);
  }
  return {true, static_cast<uint16_t>(got)};
}
}  // namespace

Result read_file(Handle handle, void* buffer, uint16_t count) { return read_into(handle, buffer, count); }

Result read_file_far(Handle handle, uint16_t segment, uint16_t count) {
  return read_into(handle, arena::at(segment), count);
}

Result write_file_far(Handle handle, uint16_t segment, uint16_t count) {
  HANDLE h = file_of(handle);
  if (h == nullptr) return fail(DOS_INVALID_HANDLE);
  const uint8_t* data = arena::at(segment);
  DWORD done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!WriteFile(h, data + done, count - done, &n, nullptr)) {
      const DWORD e = GetLastError();
      if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL || done > 0) break;  // short: the disk is full
      return fail(WRITE_FAULT);
    }
    if (n == 0) break;
    done += n;
  }
  return {true, static_cast<uint16_t>(done)};
}

Result seek_file(Handle handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  HANDLE h = file_of(handle);
  if (h == nullptr) return fail(DOS_INVALID_HANDLE);
  LARGE_INTEGER distance;
  distance.QuadPart = origin == SEEK_FROM_START ? static_cast<LONGLONG>(offset)
                                                : static_cast<LONGLONG>(static_cast<int32_t>(offset));
  const DWORD method = origin == SEEK_FROM_START ? FILE_BEGIN : origin == SEEK_FROM_CURRENT ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER now;
  if (!SetFilePointerEx(h, distance, &now, method)) return fail(DOS_INVALID_FUNCTION);
  position = static_cast<uint32_t>(now.QuadPart);
  return {true, static_cast<uint16_t>(position)};
}

Result set_file_date_time(Handle handle, uint16_t time, uint16_t date) {
  HANDLE h = file_of(handle);
  if (h == nullptr) return fail(DOS_INVALID_HANDLE);
  // Local time of that day, with the zone's rules for that day (summer time
  // or not), as the Linux stub's mktime takes it.
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(1980 + (date >> 9));
  local.wMonth = static_cast<WORD>((date >> 5) & 0x0F);
  local.wDay = static_cast<WORD>(date & 0x1F);
  local.wHour = static_cast<WORD>(time >> 11);
  local.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((time & 0x1F) * 2);
  SYSTEMTIME utc;
  FILETIME stamp;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &stamp))
    return fail(DOS_INVALID_FUNCTION);  // no such day or hour: the file keeps its time
  if (!SetFileTime(h, nullptr, nullptr, &stamp)) return fail(DOS_ACCESS_DENIED);
  return {true, 0};
}

FarAddress get_disk_transfer_address() { return reinterpret_cast<FarAddress>(current_dta); }
void set_disk_transfer_address(FarAddress address) { current_dta = reinterpret_cast<uint8_t*>(address); }
FarAddress near_address(void* area) { return reinterpret_cast<FarAddress>(area); }

Result find_first(const char* path, uint16_t attributes) {
  static wchar_t p[WIDE_PATH];
  if (!wide_path(path, p)) return fail(DOS_PATH_NOT_FOUND);
  if (is_windows_device(p)) return fail(DOS_FILE_NOT_FOUND);  // no file: nothing to ask about
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(p, &found);
  if (search == INVALID_HANDLE_VALUE) return fail(dos_error(GetLastError(), p));
  // DOS's rule: normal files always match; hidden, system and directory
  // entries only when the mask asks for them.
  const DWORD special = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  bool match = false;
  do {
    match = (found.dwFileAttributes & special & ~static_cast<DWORD>(attributes)) == 0;
  } while (!match && FindNextFileW(search, &found));
  FindClose(search);
  if (!match) return fail(DOS_NO_MORE_FILES);
  // The search record: attribute, time, date, size and name, as DOS leaves it.
  uint8_t* dta = current_dta;
  std::memset(dta, 0, 43);
  dta[21] = static_cast<uint8_t>(found.dwFileAttributes & 0x3F);
  FILETIME local;
  WORD dos_date = 0, dos_time = 0;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local)) FileTimeToDosDateTime(&local, &dos_date, &dos_time);
  dta[22] = static_cast<uint8_t>(dos_time);
  dta[23] = static_cast<uint8_t>(dos_time >> 8);
  dta[24] = static_cast<uint8_t>(dos_date);
  dta[25] = static_cast<uint8_t>(dos_date >> 8);
  const uint32_t size = found.nFileSizeHigh != 0 ? 0xFFFFFFFFu : found.nFileSizeLow;
  std::memcpy(dta + 26, &size, 4);
  const wchar_t* name = found.cAlternateFileName[0] != 0 ? found.cAlternateFileName : found.cFileName;
  for (int i = 0; i < 12 && name[i] != 0; ++i) {
    uint8_t b;
    dta[30 + i] = cp437_byte(name[i], b) ? b : '?';
  }
  return {true, 0};
}

uint16_t psp_segment() { return arena::PSP_SEGMENT; }

uint8_t peek_byte(uint16_t segment, uint16_t offset) {
  const uint32_t at = segment * 16u + offset;
  return at < sizeof arena::memory ? arena::memory[at] : 0;
}

const uint8_t* far_input(uint16_t segment) { return arena::at(segment); }
uint8_t* far_output(uint16_t segment) { return arena::at(segment); }
uint8_t* near_block(uint16_t segment) { return arena::at(segment); }

void exit_process(uint8_t code) {
  flush_console();
  restore_input_mode();
  ExitProcess(code);
}

}  // namespace dos
