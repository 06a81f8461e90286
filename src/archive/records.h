// Extended records behind the end marker; the stub shows comment records.
#pragma once

#include <cstdint>

constexpr uint8_t RECORD_MARKER = 0xFE;
constexpr uint8_t RECORD_END = 0;
constexpr uint8_t RECORD_COMMENT = 1;

struct ExtendedRecord {
  uint8_t marker;
  uint8_t record_type;
  uint8_t entry_number[2];
  uint8_t data_length[4];
};
static_assert(sizeof(ExtendedRecord) == 8, "extended record is 8 bytes");

void read_next_comment_record();
void show_pending_comment();
