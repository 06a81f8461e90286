// The one process-wide record of the stub.
#pragma once

#include <cstdint>

#include "archive/entry_header.h"
#include "archive/records.h"

struct ExtractorState {
  // The two read-only handles on the stub's own file.
  uint16_t entries_handle;
  uint16_t records_handle;

  // Header walk.
  uint32_t resync_position;
  uint8_t quiet_scan;
  EntryHeader header;

  // Record list: the record last read, the comment pending (if any) and the
  // number of the entry whose turn it is.
  uint16_t entry_counter;
  ExtendedRecord record;
  uint16_t pending_entry;     // entry number of the pending comment
  uint32_t pending_length;    // its text bytes still to be read
  uint8_t comment_pending;    // 0 once the list has ended

  // Memory plan.
  uint16_t workspace_segment;
  uint8_t* workspace;
  uint16_t input_segment;
  uint16_t input_size;
  uint16_t output_segment;
  uint16_t output_size;

  uint16_t output_handle;
  uint8_t exit_status;
};

extern ExtractorState extractor;

// The command line's result.
constexpr uint16_t TARGET_PREFIX_SIZE = 130;  // any path token of the tail, its separator and NUL
extern char target_prefix[TARGET_PREFIX_SIZE];
extern uint8_t overwrite_all;
