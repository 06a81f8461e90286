// What the archive reader keeps for the whole run: the two handles on the
// stub's own file, the header walk and the comment list.
#pragma once

#include <cstdint>

#include "format/archive.h"

struct ArchiveReaderState {
  // Read-only handles on the stub's own file, each with its own position:
  // entries_handle for headers and member data, records_handle for the
  // extended records behind the end marker.
  uint16_t entries_handle;
  uint16_t records_handle;

  // Header walk: one byte behind the first byte of the header being read,
  // and whether the warnings on damage are held back (the pre-scan).
  uint32_t resync_position;
  uint8_t quiet_scan;
  EntryHeader header;  // the one last read

  // Record list: the record last read, the comment pending (if any) and the
  // number of the entry whose turn it is.
  uint16_t entry_counter;
  ExtendedRecord record;
  uint16_t pending_entry;   // entry number of the pending comment
  uint32_t pending_length;  // its text bytes still to be read
  uint8_t comment_pending;  // 0 once the list has ended

  // Where comment text is read: the input buffer, lent by the memory plan.
  uint16_t text_segment;
  uint16_t text_size;
};

extern ArchiveReaderState archive_reader;
