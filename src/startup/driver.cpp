#include "archive/archive_state.h"
#include "archive/entry_header.h"
#include "archive/records.h"
#include "console/console.h"
#include "decoders/adaptive_lzw.h"
#include "extract/extraction_state.h"
#include "extract/output_file.h"
#include "platform/dos.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"
#if defined(SFX_DOS16)
#include "platform/dos16/workspace.h"

static_assert(DECODER_WORKSPACE_BYTES <= dos16::WORKSPACE_BYTES, "every decoder fits the workspace");
#endif

static_assert(TARGET_PREFIX_SIZE - 1 + 13 <= OUTPUT_PATH_SIZE, "any prefix and name fit");


namespace {

void seek_to(uint16_t handle, uint32_t position) {
  uint32_t ignored;
  dos::seek_file(handle, dos::SEEK_FROM_START, position, ignored);
}

}  // namespace

void prescan_archive() {
  archive_reader.quiet_scan = 1;
  while (read_entry_header() == HeaderReadResult::Entry) {
    const uint32_t header_start = archive_reader.resync_position - 1;
    const uint32_t next = archive_reader.resync_position + get_u32(archive_reader.header.compressed_size) + 28;
    if (next <= header_start) break;  // past 4 GB: the walk may only go forward
    seek_to(archive_reader.entries_handle, next);
  }
  archive_reader.quiet_scan = 0;
  archive_reader.records_handle = archive_reader.entries_handle;
  seek_to(archive_reader.records_handle, archive_reader.resync_position + 1);
  archive_reader.entry_counter = 0;
  read_next_comment_record();
  show_pending_comment();
}

void extract_all(const char* prefix) {
#if defined(SFX_DOS16)
  // The decoders reach the workspace as near data: it is part of the data segment.
  extraction.workspace = dos16::decoder_workspace();
#else
  uint16_t largest = 0;
  const uint16_t workspace_paragraphs =
      static_cast<uint16_t>((AdaptiveLzwDecoder::workspace_size() + 15u) / 16u);
  dos::Result r = dos::allocate_memory(workspace_paragraphs, largest);
  if (!r.ok) {
    report_out_of_memory();
    return;
  }
  extraction.workspace_segment = r.value;
  extraction.workspace = dos::near_block(r.value);
#endif

  BufferBlock input = allocate_buffer(2);
  if (input.size == 0) return;
  extraction.input_segment = input.segment;
  extraction.input_size = input.size;
  archive_reader.text_segment = input.segment;  // comments and compressed input take turns
  archive_reader.text_size = input.size;
  BufferBlock output = allocate_buffer(1);
  if (output.size == 0) return;
  extraction.output_segment = output.segment;
  extraction.output_size = output.size;

  const char* own_path = locate_own_file();
  uint16_t handle = open_for_reading(own_path);
  if (handle == dos::INVALID_HANDLE) return;
  archive_reader.entries_handle = handle;
  seek_to(handle, archive_offset());
  prescan_archive();

  handle = open_for_reading(own_path);
  if (handle == dos::INVALID_HANDLE) return;
  archive_reader.entries_handle = handle;

  uint32_t next_entry_position = archive_offset();
  for (;;) {
    seek_to(archive_reader.entries_handle, next_entry_position);
    if (read_entry_header() != HeaderReadResult::Entry) return;
    show_pending_comment();
    uint32_t here = 0;
    dos::seek_file(archive_reader.entries_handle, dos::SEEK_FROM_CURRENT, 0, here);
    const uint32_t next = here + get_u32(archive_reader.header.compressed_size);
    extract_entry(prefix);
    if (exit_status >= 2) return;
    if (next < here) return;  // past 4 GB: the walk may only go forward
    next_entry_position = next;
  }
}

uint8_t run_stub() {
  const uint16_t psp = dos::psp_segment();
  set_environment_segment(
      static_cast<uint16_t>(dos::peek_byte(psp, 0x2C) | (dos::peek_byte(psp, 0x2D) << 8)));
  overwrite_all = 0;
  parse_command_tail();
  dos::resize_memory(psp, OWN_BLOCK_PARAGRAPHS);
  exit_status = 0;
  extract_all(target_prefix);
  return exit_status;
}

void stub_main() { dos::exit_process(run_stub()); }
