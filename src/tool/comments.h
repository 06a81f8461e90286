// Comments: converting text to code page 437 and writing comment records
// behind the end marker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/archive_io.h"

namespace tool {

// Text as the DOS screen shows it. Valid UTF-8 is converted (LF alone
// becomes CR LF); a character code page 437 cannot show, or one that would
// act as a control byte there, is refused with a ToolError naming it and its
// line. Text that is not UTF-8 is taken as code page 437 bytes already.
std::string comment_to_cp437(const std::string& text, const std::string& what);

// Code page 437 text for a UTF-8 terminal: CR LF and LF end lines, every
// other byte shows as its glyph (so no escape sequence gets through).
std::string cp437_to_terminal(const std::string& text);

struct Comment {
  uint16_t entry = 0;  // 0 for the archive
  std::string text;    // code page 437
};

// Comment records in ascending entry order and the list's end record.
Bytes comment_records(std::vector<Comment> comments);

}  // namespace tool
