#include "extract/pipeline.h"

#include "archive/archive_state.h"
#include "console/console.h"
#include "extract/extraction_state.h"
#include "extract/member_driver.h"
#include "platform/dos.h"

namespace {

constexpr uint8_t EMPTY_CELL = 0xB0;
constexpr uint8_t FULL_CELL = 0xDB;
constexpr uint8_t BACKSPACE = 0x08;

// The member being expanded.
uint16_t segment_in_use;  // of the output buffer in use
uint16_t bar_cells_drawn;
uint32_t bar_total;       // its expanded size
// Method 3's state: its last literal carries from one method-3 member to the next.
RunLengthState run_length_state;

uint16_t read_chunk(MemberDriver&, uint16_t want) {
  dos::Result r = dos::read_file_far(archive_reader.entries_handle, extraction.input_segment, want);
  if (r.ok) return r.value;
  report_dos_error(r.value);
  return READ_FAILED;
}

bool write_out(MemberDriver&, uint16_t count) {
  dos::Result r = dos::write_file_far(extraction.output_handle, segment_in_use, count);
  const uint16_t error = !r.ok ? r.value : r.value < count ? WRITE_SHORT_CODE : 0;
  if (error != 0) report_dos_error(error);
  return error == 0;
}

void show_bar(MemberDriver& d) {
  show_progress(d.produced, bar_total, PROGRESS_CELLS, bar_cells_drawn);
}

void member_damaged() {
  print_line("CRC mismatch, file damaged.");
  raise_exit_status(1);
}

}  // namespace

void show_progress(uint32_t produced, uint32_t total, uint16_t cells, uint16_t& cells_drawn) {
  while ((produced >> 16) != 0 || (total >> 16) != 0) {
    produced >>= 1;
    total >>= 1;
  }
  uint32_t q = total == 0 ? cells : produced * cells / total;
  if (q > cells) q = cells;
  if (q > cells_drawn) print_repeated(FULL_CELL, static_cast<uint16_t>(q - cells_drawn));
  cells_drawn = static_cast<uint16_t>(q);
}

uint8_t expand_member() {
  EntryHeader& header = archive_reader.header;
  const uint8_t method = header.method;

  print_text("Expanding ");
  print_text(header.name);
  print_char(' ');
  print_repeated(EMPTY_CELL, PROGRESS_CELLS);
  print_repeated(BACKSPACE, PROGRESS_CELLS);

  // A stored member is written straight from the input buffer.
  segment_in_use = method == Stored ? extraction.input_segment : extraction.output_segment;
  bar_cells_drawn = 0;
  bar_total = get_u32(header.expanded_size);
  MemberDriver d;
  d.read = read_chunk;
  d.write = write_out;
  d.progress = show_bar;
  d.input = dos::far_input(extraction.input_segment);
  d.input_size = extraction.input_size;
  d.output = dos::far_output(segment_in_use);
  d.output_size = method == Stored ? extraction.input_size : extraction.output_size;
  d.workspace = extraction.workspace;
  d.run_length = &run_length_state;
  d.decoder_context = extraction.decoder_context;
  d.compressed_size = get_u32(header.compressed_size);

  switch (drive_member(d, method)) {
    case MemberEnd::Failed:
      return 0;
    case MemberEnd::NoWidth:
      member_damaged();
      return 0;
    case MemberEnd::TooWide:
      print_text("Packed with too many bits (");
      print_number(d.width);
      print_char(')');
      print_text(LINE_END);
      raise_exit_status(1);
      return 0;
    default:
      break;  // complete, or a decoder that broke off: the CRC decides
  }

  print_repeated(BACKSPACE, bar_cells_drawn);
  if (d.crc != get_u16(header.crc16)) {
    member_damaged();
    return 0;
  }
  if (!flush_output(d)) return 0;
  print_line("Finished. ");
  return 1;
}
