// The run record: everything the stub keeps from start to end, owned by the
// entry point and passed down by reference. On DOS it is one near instance.
#pragma once

#include <cstdint>

#include "archive/dos_file.h"
#include "archive/walker.h"
#include "decoders/decoder_context.h"
#include "decoders/run_length.h"

// Any target prefix the command line can give (its path token, a separator
// and the NUL), and room for it, a stored name and the NUL.
constexpr uint16_t TARGET_PREFIX_SIZE = 130;
constexpr uint16_t OUTPUT_PATH_SIZE = 144;
static_assert(TARGET_PREFIX_SIZE - 1 + 13 <= OUTPUT_PATH_SIZE, "any prefix and name fit");

#if defined(SFX_DOS16)
constexpr uint16_t OWN_PATH_SIZE = 160;
#else
constexpr uint16_t OWN_PATH_SIZE = 4200;
#endif

struct ExtractorState {
  // Set by the entry point: where the archive begins in the stub's own file
  // (from the configuration block in its image), and the decoders' context
  // (on DOS the workspace's tail, which method 11's look-up takes).
  uint32_t archive_offset;
  DecoderContext* decoder_context;

  // The process's return code: 0 at start; raised to 1 and 2, set to 7.
  uint8_t exit_status;

  // Set by the tool's extract to take some members only, by stored name;
  // null takes every member (the stub itself).
  bool (*wanted)(const void* selection, const char* name);
  const void* selection;

  // The start-up's: the environment block's segment, the command line's
  // target prefix (empty, or ending in a backslash or a colon) and /W, and
  // the path by which the stub opens its own file.
  uint16_t environment_segment;
  char target_prefix[TARGET_PREFIX_SIZE];
  uint8_t overwrite_all;
  char own_path[OWN_PATH_SIZE];

  // The memory plan's blocks: the decoders' one workspace, compressed input
  // (which also carries comment text), and expanded output.
  uint8_t* workspace;
  uint16_t workspace_segment;
  uint16_t input_segment;
  uint16_t input_size;
  uint16_t output_segment;
  uint16_t output_size;

  // Method 3's decoder state: its last literal carries from one method-3
  // member to the next.
  RunLengthState run_length;

  // The stub's own file, opened twice: the member loop reads headers and
  // data through `entries`, the comment list its records and text through
  // `records`.
  DosFile entries;
  DosFile records;
  CommentList<DosFile> comments;
};
