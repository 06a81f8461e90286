// The main driver: the memory plan, the pre-scan, and the member loop, which
// print and expand from what the walk over the archive meets.
#include "archive/walker.h"
#include "console/console.h"
#include "decoders/adaptive_lzw.h"
#include "extract/output_file.h"
#include "platform/dos.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"
#if defined(SFX_DOS16)
#include "platform/dos16/workspace.h"

static_assert(DECODER_WORKSPACE_BYTES <= dos16::WORKSPACE_BYTES, "every decoder fits the workspace");
#endif

namespace {

// Reads comment records until one is pending or the list has ended: a
// record without its marker is damage, warned about before the search
// behind it.
void read_next_comment_record(ExtractorState& s) {
  for (;;) {
    switch (s.comments.read_next()) {
      case RecordEvent::BadRecord:
        warn_bad_header(s.exit_status);
        continue;
      case RecordEvent::ReadError:
        report_dos_error(s.exit_status, s.comments.error);
        return;
      default:
        return;
    }
  }
}

// Takes the next entry's turn in the comment list, and shows the comment
// pending for it, if any, in chunks as large as the input buffer allows; for
// a member that is not wanted it passes over the comment unshown.
void show_pending_comment(ExtractorState& s, bool shown) {
  if (!s.comments.turn()) return;
  if (shown) {
    uint8_t SFX_OUT* text = dos::far_output(s.input_segment);
    // One byte of the buffer stays free for the NUL behind each chunk.
    const uint16_t room = static_cast<uint16_t>(s.input_size - 1);
    while (s.comments.data_length != 0) {
      const dos::Result r = s.comments.read_text(room);
      if (!r.ok) {
        report_dos_error(s.exit_status, r.value);
        return;  // no line end, and no later comment
      }
      if (r.value == 0) break;
      text[r.value] = 0;
      print_far_text(text);
    }
    print_text(LINE_END);
  } else {
    s.comments.skip_text();
  }
  read_next_comment_record(s);
}

}  // namespace

// A quiet walk over every header to the end marker (or the end of the walk),
// so that the records behind the archive are found; then the archive comment.
void prescan_archive(ExtractorState& s) {
  HeaderWalk<DosFile> walk(s.entries, s.archive_offset);
  for (;;) {
    const WalkEvent e = walk.next();
    if (e == WalkEvent::Entry || e == WalkEvent::BadHeader || e == WalkEvent::Skipped) continue;
    if (e == WalkEvent::ReadError) report_dos_error(s.exit_status, walk.error);
    break;
  }
  s.records = s.entries;
  s.comments.start(s.records, walk.records_position());
  read_next_comment_record(s);
  show_pending_comment(s, true);
}

void extract_all(ExtractorState& s) {
#if defined(SFX_DOS16)
  // The decoders reach the workspace as near data: it is part of the data segment.
  s.workspace = dos16::decoder_workspace();
#else
  uint16_t largest = 0;
  const uint16_t workspace_paragraphs =
      static_cast<uint16_t>((AdaptiveLzwDecoder::workspace_size() + 15u) / 16u);
  dos::Result r = dos::allocate_memory(workspace_paragraphs, largest);
  if (!r.ok) {
    report_out_of_memory(s.exit_status);
    return;
  }
  s.workspace_segment = r.value;
  s.workspace = dos::near_block(r.value);
#endif

  BufferBlock input = allocate_buffer(s.exit_status, 2);
  if (input.size == 0) return;
  s.input_segment = input.segment;
  s.input_size = input.size;
  BufferBlock output = allocate_buffer(s.exit_status, 1);
  if (output.size == 0) return;
  s.output_segment = output.segment;
  s.output_size = output.size;

  const char* own_path = locate_own_file(s);
  s.entries.handle = open_for_reading(s.exit_status, own_path);
  if (s.entries.handle == dos::INVALID_HANDLE) return;
  s.entries.text_segment = s.input_segment;  // comments and compressed input take turns
  prescan_archive(s);

  s.entries.handle = open_for_reading(s.exit_status, own_path);
  if (s.entries.handle == dos::INVALID_HANDLE) return;

  HeaderWalk<DosFile> walk(s.entries, s.archive_offset);
  for (;;) {
    switch (walk.next()) {
      case WalkEvent::BadHeader:
        warn_bad_header(s.exit_status);
        continue;
      case WalkEvent::Skipped:
        print_text("Skipped ");
        print_number(walk.skipped);
        print_line(" bytes.");
        continue;
      case WalkEvent::ReadError:
        report_dos_error(s.exit_status, walk.error);
        return;
      case WalkEvent::Entry: {
        const bool wanted = s.wanted == nullptr || s.wanted(s.selection, walk.header.name);
        show_pending_comment(s, wanted);
        if (wanted) extract_entry(s, walk.header);
        if (s.exit_status >= 2) return;
        continue;
      }
      default:
        return;  // the end marker, or the end of the walk
    }
  }
}

uint8_t run_stub(ExtractorState& s) {
  const uint16_t psp = dos::psp_segment();
  s.environment_segment = static_cast<uint16_t>(dos::peek_byte(psp, 0x2C) | (dos::peek_byte(psp, 0x2D) << 8));
  s.overwrite_all = 0;
  parse_command_tail(s);
  dos::resize_memory(psp, OWN_BLOCK_PARAGRAPHS);
  s.exit_status = 0;
  extract_all(s);
  return s.exit_status;
}

void stub_main(ExtractorState& s) { dos::exit_process(run_stub(s)); }
