/*
 * Loads the next entry header from entries_handle into the shared archive_reader and tells the
 * caller whether it is a member, the end marker or an error. The header is first tried at the
 * current position; if it fails the test, a search by single bytes tries each marker until one
 * starts a header that passes. The handle's own position carries the walk from call to call, so
 * the caller must have moved past a member's data before asking for the next header.
 */
#include "archive/entry_header.h"

#include "archive/archive_state.h"
#include "console/console.h"
#include "platform/dos.h"

ArchiveReaderState archive_reader;

namespace {

uint32_t current_position(uint16_t handle) {
  uint32_t position = 0;
  dos::seek_file(handle, dos::SEEK_FROM_CURRENT, 0, position);
  return position;
}

HeaderReadResult accepted() {
  return archive_reader.header.method == END_OF_ARCHIVE_METHOD ? HeaderReadResult::End
                                                          : HeaderReadResult::Entry;
}

}  // namespace

// The reads below don't check for a short count; they rely on this fill. Bytes the file could not
// supply stay 0xFF, and a marker never read stays 0, so stale fields of the previous header can't
// complete a truncated one.
void clear_entry_header() {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&archive_reader.header);
  bytes[0] = 0;
  for (uint16_t i = 1; i < ENTRY_HEADER_SIZE; ++i) bytes[i] = 0xFF;
}

bool validate_entry_header() { return entry_header_passes(archive_reader.header); }

HeaderReadResult read_entry_header() {
  const uint16_t handle = archive_reader.entries_handle;
  archive_reader.resync_position = current_position(handle) + 1;
  clear_entry_header();
  dos::Result r = dos::read_file(handle, &archive_reader.header, ENTRY_HEADER_SIZE);
  if (!r.ok) {
    report_dos_error(r.value);
    return HeaderReadResult::Error;
  }
  if (validate_entry_header()) return accepted();

  // A quiet scan holds back this warning and the skip count, but read errors are still reported.
  if (!archive_reader.quiet_scan) warn_bad_header();
  const uint32_t skip_start = archive_reader.resync_position;
  uint32_t ignored;
  dos::seek_file(handle, dos::SEEK_FROM_START, archive_reader.resync_position, ignored);
  for (;;) {
    // One byte per request, so every 0x1A is tried as a header's start,
    // also those inside a rejected candidate.
    uint8_t byte = 0;
    r = dos::read_file(handle, &byte, 1);
    if (!r.ok) {
      report_dos_error(r.value);
      return HeaderReadResult::Error;
    }
    // The end of the file gives Error without a DOS message, unlike a failed read.
    if (r.value == 0) return HeaderReadResult::Error;
    if (byte != ENTRY_MARKER) continue;

    archive_reader.resync_position = current_position(handle);
    clear_entry_header();
    // The search has already consumed the marker, and clearing has zeroed it, so it is put back by
    // hand before the other 28 bytes are read.
    archive_reader.header.marker = ENTRY_MARKER;
    r = dos::read_file(handle, reinterpret_cast<uint8_t*>(&archive_reader.header) + 1,
                       ENTRY_HEADER_SIZE - 1);
    if (!r.ok) {
      report_dos_error(r.value);
      return HeaderReadResult::Error;
    }
    if (validate_entry_header()) break;
    dos::seek_file(handle, dos::SEEK_FROM_START, archive_reader.resync_position, ignored);
  }
  if (!archive_reader.quiet_scan) {
    print_text("Skipped ");
    // Both positions lie one byte behind a header's start, so the difference is exact: a bad
    // header at 100 and a good one at 140 give 141 - 101 = 40.
    print_number(archive_reader.resync_position - skip_start);
    print_line(" bytes.");
  }
  return accepted();
}
