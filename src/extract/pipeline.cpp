#include "extract/pipeline.h"

#include "archive/archive_state.h"
#include "console/console.h"
#include "decoders/adaptive_lzw.h"
#include "decoders/lz_huffman.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "extract/crc16.h"
#include "extract/extraction_state.h"
#include "platform/dos.h"

namespace {

constexpr uint8_t EMPTY_CELL = 0xB0;
constexpr uint8_t FULL_CELL = 0xDB;
constexpr uint8_t BACKSPACE = 0x08;

struct OutputBufferInUse {
  uint16_t segment;
  uint16_t size;
  uint16_t fill;  // bytes at its start not yet written
};

// Writes the filled part; 0 on success, else the error code.
uint16_t flush_output(OutputBufferInUse& out) {
  if (out.fill == 0) return 0;
  dos::Result r = dos::write_file_far(extraction.output_handle, out.segment, out.fill);
  if (!r.ok) {
    out.fill = 0;
    return r.value;
  }
  if (r.value < out.fill) return WRITE_SHORT_CODE;
  out.fill = 0;
  return 0;
}

uint8_t expand_step(uint8_t method, const uint8_t SFX_IN* input, uint16_t& available,
                    uint8_t SFX_OUT* output, uint16_t& room, uint16_t final) {
  uint8_t* workspace = extraction.workspace;
  switch (method) {
    case RunLength:
      return RunLengthDecoder::expand(input, available, output, room, final);
    case LzwRle:
    case Lzw13:
      return LzwDecoder::expand(input, available, output, room, workspace, final);
    case AdaptiveLzw:
      return AdaptiveLzwDecoder::expand(input, available, output, room, workspace, final);
    default:
      return LzHuffmanDecoder::expand(input, available, output, room, workspace, final);
  }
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

  uint16_t running_crc = 0;
  uint32_t total_read = 0;
  uint32_t total_produced = 0;
  uint16_t cells_drawn = 0;
  OutputBufferInUse out = {extraction.output_segment, extraction.output_size, 0};

  switch (method) {
    case Stored:
      out.segment = extraction.input_segment;
      out.size = extraction.input_size;
      break;
    case RunLength:
      RunLengthDecoder::reset();
      break;
    case LzwRle: {
      uint8_t width = 0;
      dos::Result r = dos::read_file(archive_reader.entries_handle, &width, 1);
      if (!r.ok) {
        report_dos_error(r.value);
        return 0;
      }
      if (r.value == 0) {
        member_damaged();
        return 0;
      }
      if (width > LARGEST_METHOD8_WIDTH) {
        print_text("Packed with too many bits (");
        print_number(width);
        print_char(')');
        print_text(LINE_END);
        raise_exit_status(1);
        return 0;
      }
      LzwDecoder::reset(extraction.workspace, width, 1);
      put_u32(header.compressed_size, get_u32(header.compressed_size) - 1);
      break;
    }
    case Lzw13:
      LzwDecoder::reset(extraction.workspace, 13, 0);
      break;
    case AdaptiveLzw:
      AdaptiveLzwDecoder::reset(extraction.workspace);
      break;
    default:
      LzHuffmanDecoder::reset(extraction.workspace);
      break;
  }

  const uint32_t compressed_size = get_u32(header.compressed_size);
  const uint32_t expanded_size = get_u32(header.expanded_size);
  const uint8_t SFX_IN* input = dos::far_input(extraction.input_segment);
  uint8_t SFX_OUT* output = dos::far_output(out.segment);
  uint8_t done = 0;
  uint8_t idle_calls = 0;
  while (done != 1) {
    // Read the next chunk.
    const uint32_t left = compressed_size - total_read;
    const uint16_t want = left < extraction.input_size ? static_cast<uint16_t>(left) : extraction.input_size;
    dos::Result r = dos::read_file_far(archive_reader.entries_handle, extraction.input_segment, want);
    if (!r.ok) {
      report_dos_error(r.value);
      return 0;
    }
    uint16_t chunk_left = r.value;
    uint16_t input_pos = 0;
    total_read += chunk_left;
    const uint16_t final = (chunk_left == 0 || total_read == compressed_size) ? 1 : 0;

    for (;;) {
      uint16_t produced, consumed, stretch_start;
      if (method == Stored) {
        out.fill = chunk_left;
        stretch_start = 0;
        produced = consumed = chunk_left;
        if (uint16_t error = flush_output(out)) {
          report_dos_error(error);
          return 0;
        }
        done = static_cast<uint8_t>(final);
      } else {
        uint16_t free = static_cast<uint16_t>(out.size - out.fill);
        if (free <= FLUSH_THRESHOLD) {
          if (uint16_t error = flush_output(out)) {
            report_dos_error(error);
            return 0;
          }
          free = out.size;
        }
        produced = free < MAX_ROOM ? free : MAX_ROOM;
        consumed = chunk_left;
        stretch_start = out.fill;
        done = expand_step(method, input + input_pos, consumed, output + out.fill, produced, final);
        out.fill = static_cast<uint16_t>(out.fill + produced);
        input_pos = static_cast<uint16_t>(input_pos + consumed);
        // A decoder that, with all input read, neither consumes nor produces
        // would be called forever: its member ends here and the CRC decides.
        idle_calls = (final && consumed == 0 && produced == 0) ? idle_calls + 1 : 0;
        if (idle_calls > 2) done = 1;
      }
      running_crc = crc16_update(running_crc, produced, output + stretch_start);
      total_produced += produced;
      show_progress(total_produced, expanded_size, PROGRESS_CELLS, cells_drawn);
      if (done == 1) break;
      chunk_left = static_cast<uint16_t>(chunk_left - consumed);
      if (chunk_left == 0) break;
    }
  }

  print_repeated(BACKSPACE, cells_drawn);
  if (running_crc != get_u16(header.crc16)) {
    member_damaged();
    return 0;
  }
  if (uint16_t error = flush_output(out)) {
    report_dos_error(error);
    return 0;
  }
  print_line("Finished. ");
  return 1;
}
