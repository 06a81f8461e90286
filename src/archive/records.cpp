#include "archive/records.h"

#include "archive/archive_state.h"
#include "console/console.h"
#include "platform/dos.h"

namespace {

void end_of_list() { archive_reader.comment_pending = 0; }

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
  position_of(handle, dos::SEEK_FROM_START, archive_reader.resync_position);
  for (;;) {
    uint8_t byte = 0;
    dos::Result r = dos::read_file(handle, &byte, 1);
    if (!r.ok) {
      report_dos_error(r.value);
      return;
    }
    if (r.value == 0) return;
    if (byte != RECORD_MARKER) continue;
    archive_reader.resync_position = position_of(handle, dos::SEEK_FROM_CURRENT, 0);
    r = dos::read_file(handle, &archive_reader.record.record_type, 7);
    if (!r.ok) {
      report_dos_error(r.value);
      return;
    }
    if (r.value < 7) return;
    position_of(handle, dos::SEEK_FROM_START, archive_reader.resync_position);
  }
}

}  // namespace

void read_next_comment_record() {
  const uint16_t handle = archive_reader.records_handle;
  end_of_list();
  for (;;) {
    archive_reader.resync_position = position_of(handle, dos::SEEK_FROM_CURRENT, 0) + 1;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&archive_reader.record);
    bytes[2] = bytes[3] = 0xFF;
    dos::Result r = dos::read_file(handle, &archive_reader.record, sizeof(ExtendedRecord));
    if (!r.ok) {
      report_dos_error(r.value);
      return;
    }
    if (r.value < sizeof(ExtendedRecord)) return;
    if (archive_reader.record.marker != RECORD_MARKER) {
      warn_bad_header();
      search_after_bad_record(handle);
      return;
    }
    const uint8_t type = archive_reader.record.record_type;
    if (type == RECORD_END) return;
    const uint32_t length = get_u32(archive_reader.record.data_length);
    if (type == RECORD_COMMENT) {
      archive_reader.pending_entry = get_u16(archive_reader.record.entry_number);
      archive_reader.pending_length = length;
      archive_reader.comment_pending = 1;
      return;
    }
    // Another kind of record: skipped by its length, forward only and never
    // past the end of the file.
    const uint32_t here = archive_reader.resync_position + sizeof(ExtendedRecord) - 1;
    const uint32_t next = here + length;
    const uint32_t file_end = position_of(handle, dos::SEEK_FROM_END, 0);
    if (next < here || next > file_end) return;
    position_of(handle, dos::SEEK_FROM_START, next);
  }
}

void show_pending_comment() {
  const uint16_t taken = archive_reader.entry_counter++;
  if (!archive_reader.comment_pending || taken != archive_reader.pending_entry) return;
  const uint16_t handle = archive_reader.records_handle;
  uint8_t SFX_OUT* text = dos::far_output(archive_reader.text_segment);
  while (archive_reader.pending_length != 0) {
    // One byte of the buffer stays free for the NUL behind the chunk.
    const uint16_t room = static_cast<uint16_t>(archive_reader.text_size - 1);
    const uint16_t chunk =
        archive_reader.pending_length < room ? static_cast<uint16_t>(archive_reader.pending_length) : room;
    dos::Result r = dos::read_file_far(handle, archive_reader.text_segment, chunk);
    if (!r.ok) {
      report_dos_error(r.value);
      end_of_list();
      return;
    }
    if (r.value == 0) break;
    text[r.value] = 0;
    archive_reader.pending_length -= r.value;
    print_far_text(text);
  }
  print_text(LINE_END);
  read_next_comment_record();
}
