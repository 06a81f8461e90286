// Console output, DOS error messages, the yes/no question and the exit
// status. Texts are NUL-terminated byte strings written byte for byte.
#pragma once

#include <cstdint>

#include "platform/dos.h"

extern const char LINE_END[];

// The process's return code is the run record's exit_status, which the
// operations below are given. It never decreases during a run: 1 and 2 are
// raised to, 7 is set.

constexpr uint16_t WRITE_SHORT_CODE = dos::ERROR_WRITE_SHORT;  // a write that stored fewer bytes than given
constexpr uint16_t DECIMAL_BUFFER_SIZE = 11;

void print_text(const char* text);
void print_far_text(const uint8_t SFX_OUT* text);
void print_line(const char* text);
void print_char(uint8_t c);
void print_repeated(uint8_t c, uint16_t count);
void format_decimal(uint32_t value, char* buffer);
void print_number(uint32_t value);

// Sets exit_status to 7 and prints the table's text for the code.
void report_dos_error(uint8_t& exit_status, uint16_t code);
// "Insufficient Memory"; exit_status raised to at least 2.
void report_out_of_memory(uint8_t& exit_status);
// exit_status raised to at least level.
void raise_exit_status(uint8_t& exit_status, uint8_t level);
// "Warning!  Encountered bad archive header!"; exit_status raised to at
// least 1, since members behind the damage may be lost.
void warn_bad_header(uint8_t& exit_status);

// Open read-only / create with attribute 0; a failure is reported and gives
// dos::INVALID_HANDLE. DOS error codes 1 to 5 print "Could not open " and the
// path and raise exit_status to at least 1; higher codes go through
// report_dos_error.
uint16_t open_for_reading(uint8_t& exit_status, const char* path);
uint16_t create_file(uint8_t& exit_status, const char* path);
uint16_t check_open_result(uint8_t& exit_status, const char* path, dos::Result outcome);

// " [Y/N]:", a key until Y or N (either case), then a line end. 1 for yes.
// When no key can ever come the answer is no.
uint8_t ask_yes_no();
