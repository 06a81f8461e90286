#include "archive/records.h"

#include "console/console.h"
#include "platform/dos.h"
#include "startup/extractor_state.h"

namespace {

void end_of_list() { extractor.comment_pending = 0; }

uint32_t position_of(uint16_t handle, uint8_t origin, uint32_t offset) {
  uint32_t position = 0;
  dos::seek_file(handle, origin, offset, position);
  return position;
}

// After a record that does not begin with the marker: look for the next
// marker byte by byte. A record found this way is not trusted, so none is
// taken; the search only runs on to the end of the file, reporting a read
// error if it meets one.
void search_after_bad_record(uint16_t handle) {
  position_of(handle, dos::SEEK_FROM_START, extractor.resync_position);
  for (;;) {
    uint8_t byte = 0;
    dos::Result r = dos::read_file(handle, &byte, 1);
    if (!r.ok) {
      report_dos_error(r.value);
      return;
    }
    if (r.value == 0) return;
    if (byte != RECORD_MARKER) continue;
    extractor.resync_position = position_of(handle, dos::SEEK_FROM_CURRENT, 0);
    r = dos::read_file(handle, &extractor.record.record_type, 7);
    if (!r.ok) {
      report_dos_error(r.value);
      return;
    }
    if (r.value < 7) return;
    position_of(handle, dos::SEEK_FROM_START, extractor.resync_position);
  }
}

}  // namespace

void read_next_comment_record() {
  const uint16_t handle = extractor.records_handle;
  end_of_list();
  for (;;) {
    extractor.resync_position = position_of(handle, dos::SEEK_FROM_CURRENT, 0) + 1;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&extractor.record);
    bytes[2] = bytes[3] = 0xFF;
    dos::Result r = dos::read_file(handle, &extractor.record, sizeof(ExtendedRecord));
    if (!r.ok) {
      report_dos_error(r.value);
      return;
    }
    if (r.value < sizeof(ExtendedRecord)) return;
    if (extractor.record.marker != RECORD_MARKER) {
      print_line("Warning!  Encountered bad archive header!");
      search_after_bad_record(handle);
      return;
    }
    const uint8_t type = extractor.record.record_type;
    if (type == RECORD_END) return;
    const uint32_t length = get_u32(extractor.record.data_length);
    if (type == RECORD_COMMENT) {
      extractor.pending_entry = get_u16(extractor.record.entry_number);
      extractor.pending_length = length;
      extractor.comment_pending = 1;
      return;
    }
    // Another kind of record: skipped by its length, forward only and never
    // past the end of the file.
    const uint32_t here = extractor.resync_position + sizeof(ExtendedRecord) - 1;
    const uint32_t next = here + length;
    const uint32_t file_end = position_of(handle, dos::SEEK_FROM_END, 0);
    if (next < here || next > file_end) return;
    position_of(handle, dos::SEEK_FROM_START, next);
  }
}

void show_pending_comment() {
  const uint16_t taken = extractor.entry_counter++;
  if (!extractor.comment_pending || taken != extractor.pending_entry) return;
  const uint16_t handle = extractor.records_handle;
  uint8_t SFX_OUT* text = dos::far_output(extractor.input_segment);
  while (extractor.pending_length != 0) {
    // One byte of the buffer stays free for the NUL behind the chunk.
    const uint16_t room = static_cast<uint16_t>(extractor.input_size - 1);
    const uint16_t chunk =
        extractor.pending_length < room ? static_cast<uint16_t>(extractor.pending_length) : room;
    dos::Result r = dos::read_file_far(handle, extractor.input_segment, chunk);
    if (!r.ok) {
      report_dos_error(r.value);
      end_of_list();
      return;
    }
    if (r.value == 0) break;
    text[r.value] = 0;
    extractor.pending_length -= r.value;
    print_far_text(text);
  }
  print_text(LINE_END);
  read_next_comment_record();
}
