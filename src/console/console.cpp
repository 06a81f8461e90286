/*
 * Writes text to the DOS console one byte at a time, turns DOS error codes into messages and keeps
 * the run's exit status in step with them. The printing functions end in dos::write_char, and the
 * reporting functions build on them, taking the status by reference from the caller. Opening and
 * creating share one check, which yields either a usable handle or a reported failure.
 */
#include "console/console.h"

const char LINE_END[] = "\r\n";

namespace {

// Code byte, then its text; code 0 ends the table and is the default.
const char DOS_ERROR_TABLE[] =
    "\x0F" "Invalid drive\0"
    "\x64" "Disk read error\0"
    "\x65" "Disk full or write error\0"
    "\x00" "Disk Error";

}  // namespace

void print_char(uint8_t c) { dos::write_char(c); }

void print_repeated(uint8_t c, uint16_t count) {
  while (count-- > 0) dos::write_char(c);
}

void print_text(const char* text) {
  for (; *text != 0; ++text) dos::write_char(static_cast<uint8_t>(*text));
}

void print_far_text(const uint8_t SFX_OUT* text) {
  for (; *text != 0; ++text) dos::write_char(*text);
}

void print_line(const char* text) {
  print_text(text);
  print_text(LINE_END);
}

// Digits come out lowest first and are then reversed: 120 is stored as "021" and turned round. The
// do loop runs at least once, so 0 gives "0" and n - 1 can't wrap. The largest value, 4294967295,
// needs ten digits and the NUL, which fills DECIMAL_BUFFER_SIZE exactly.
void format_decimal(uint32_t value, char* buffer) {
  uint16_t n = 0;
  do {
    buffer[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  buffer[n] = 0;
  for (uint16_t i = 0, j = static_cast<uint16_t>(n - 1); i < j; ++i, --j) {
    char t = buffer[i];
    buffer[i] = buffer[j];
    buffer[j] = t;
  }
}

void print_number(uint32_t value) {
  char buffer[DECIMAL_BUFFER_SIZE];
  format_decimal(value, buffer);
  print_text(buffer);
}

// Acts as a maximum, so a later warning of level 1 can't hide an earlier 7.
void raise_exit_status(uint8_t& exit_status, uint8_t level) {
  if (exit_status < level) exit_status = level;
}

void warn_bad_header(uint8_t& exit_status) {
  print_line("Warning!  Encountered bad archive header!");
  raise_exit_status(exit_status, 1);
}

void report_dos_error(uint8_t& exit_status, uint16_t code) {
  exit_status = 7;
  const char* entry = DOS_ERROR_TABLE;
  for (;;) {
    uint8_t entry_code = static_cast<uint8_t>(*entry);
    const char* text = entry + 1;
    // Only the low byte of the code is compared. Code 0x65 stops at the third entry; a code not
    // listed, such as 6, runs on to the 0 entry and prints "Disk Error". That last entry must
    // stay, as nothing else ends the loop.
    if (entry_code == (code & 0xFF) || entry_code == 0) {
      print_line(text);
      return;
    }
    while (*text != 0) ++text;
    // Steps over the text's NUL to the next code byte.
    entry = text + 1;
  }
}

void report_out_of_memory(uint8_t& exit_status) {
  print_line("Insufficient Memory");
  raise_exit_status(exit_status, 2);
}

// The outcome's value is a handle on success and an error code on failure, so ok must be tested
// first.
uint16_t check_open_result(uint8_t& exit_status, const char* path, dos::Result outcome) {
  if (outcome.ok) return outcome.value;
  if (outcome.value < 6) {
    // Nothing was written where the caller meant to: the run goes on, but it
    // did not go well, and a script that checks the status must see it.
    print_text("Could not open ");
    print_line(path);
    raise_exit_status(exit_status, 1);
  } else {
    report_dos_error(exit_status, outcome.value);
  }
  return dos::INVALID_HANDLE;
}

uint16_t open_for_reading(uint8_t& exit_status, const char* path) {
  return check_open_result(exit_status, path, dos::open_file(path, 0));
}

uint16_t create_file(uint8_t& exit_status, const char* path) {
  return check_open_result(exit_status, path, dos::create_file(path, 0));
}

uint8_t ask_yes_no() {
  print_text(" [Y/N]:");
  uint8_t answer = 0;
  for (;;) {
    uint16_t key = dos::read_key_with_echo();
    // Tested on the full 16 bits, before the cast below drops the high byte. Without this exit the
    // loop would go on asking after input has ended.
    if (key == dos::NO_KEY) break;  // input has ended: nothing is replaced
    uint8_t c = static_cast<uint8_t>(key);
    if (c == 'Y' || c == 'y') {
      answer = 1;
      break;
    }
    // Any other key is ignored and the next one is read, without printing the question again.
    if (c == 'N' || c == 'n') break;
  }
  print_text(LINE_END);
  return answer;
}
