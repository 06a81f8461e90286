/*
 * Expands one archive member into an open output file while a bar fills on the console.
 * expand_member lends the member driver the extractor's buffers and three callbacks, which find
 * the archive handle, the output file and the bar's state through the driver's context. What is
 * still buffered at the end is written only once the CRC has matched.
 */
#include "extract/pipeline.h"

#include "console/console.h"
#include "extract/member_driver.h"
#include "platform/dos.h"

namespace {

constexpr uint8_t EMPTY_CELL = 0xB0;
constexpr uint8_t FULL_CELL = 0xDB;
constexpr uint8_t BACKSPACE = 0x08;

// The member being expanded: what the member driver's callbacks reach
// through its context.
struct Expansion {
  ExtractorState& s;
  uint16_t output_handle;
  uint16_t segment_in_use;  // of the output buffer in use
  uint32_t bar_total;       // the expanded size the bar counts towards
  uint16_t cells_drawn;
};

Expansion& of(MemberDriver& d) { return *static_cast<Expansion*>(d.context); }

uint16_t read_chunk(MemberDriver& d, uint16_t want) {
  Expansion& e = of(d);
  dos::Result r = dos::read_file_far(e.s.entries.handle, e.s.input_segment, want);
  // A count of 0 passes through as the end of the input.
  if (r.ok) return r.value;
  report_dos_error(e.s.exit_status, r.value);
  return READ_FAILED;
}

bool write_out(MemberDriver& d, uint16_t count) {
  Expansion& e = of(d);
  dos::Result r = dos::write_file_far(e.output_handle, e.segment_in_use, count);
  // DOS reports a full disk as a successful write of fewer bytes than asked, so a short count
  // becomes an error of its own.
  const uint16_t error = !r.ok ? r.value : r.value < count ? WRITE_SHORT_CODE : 0;
  if (error != 0) report_dos_error(e.s.exit_status, error);
  return error == 0;
}

void show_bar(MemberDriver& d) {
  Expansion& e = of(d);
  show_progress(d.produced, e.bar_total, PROGRESS_CELLS, e.cells_drawn);
}

void member_damaged(uint8_t& exit_status) {
  print_line("CRC mismatch, file damaged.");
  raise_exit_status(exit_status, 1);
}

}  // namespace

void show_progress(uint32_t produced, uint32_t total, uint16_t cells, uint16_t& cells_drawn) {
  // Halving both until they fit 16 bits keeps produced * cells within 32 bits. For 100,000 of
  // 200,000 bytes two rounds leave 25,000 of 50,000, and with 10 cells that gives 5.
  while ((produced >> 16) != 0 || (total >> 16) != 0) {
    produced >>= 1;
    total >>= 1;
  }
  uint32_t q = total == 0 ? cells : produced * cells / total;
  // The total comes from the header, and the output may pass it when the member is damaged.
  if (q > cells) q = cells;
  if (q > cells_drawn) print_repeated(FULL_CELL, static_cast<uint16_t>(q - cells_drawn));
  cells_drawn = static_cast<uint16_t>(q);
}

uint8_t expand_member(ExtractorState& s, const EntryHeader& header, uint16_t output_handle) {
  const uint8_t method = header.method;

  print_text("Expanding ");
  print_text(header.name);
  print_char(' ');
  print_repeated(EMPTY_CELL, PROGRESS_CELLS);
  print_repeated(BACKSPACE, PROGRESS_CELLS);

  // A stored member is written straight from the input buffer.
  Expansion e = {s, output_handle, method == Stored ? s.input_segment : s.output_segment,
                 get_u32(header.expanded_size), 0};
  MemberDriver d;
  d.context = &e;
  d.read = read_chunk;
  d.write = write_out;
  d.progress = show_bar;
  d.input = dos::far_input(s.input_segment);
  d.input_size = s.input_size;
  d.output = dos::far_output(e.segment_in_use);
  d.output_size = method == Stored ? s.input_size : s.output_size;
  d.workspace = s.workspace;
  d.run_length = &s.run_length;
  d.decoder_context = s.decoder_context;
  d.compressed_size = get_u32(header.compressed_size);

  switch (drive_member(d, method)) {
    // The callback that failed has already printed the reason.
    case MemberEnd::Failed:
      return 0;
    case MemberEnd::NoWidth:
      member_damaged(s.exit_status);
      return 0;
    case MemberEnd::TooWide:
      print_text("Packed with too many bits (");
      print_number(d.width);
      print_char(')');
      print_text(LINE_END);
      raise_exit_status(s.exit_status, 1);
      return 0;
    default:
      break;  // complete, or a decoder that broke off: the CRC decides
  }

  print_repeated(BACKSPACE, e.cells_drawn);
  // Chunks flushed earlier are already in the file; on 0 the caller discards it.
  if (d.crc != get_u16(header.crc16)) {
    member_damaged(s.exit_status);
    return 0;
  }
  if (!flush_output(d)) return 0;
  return 1;
}
