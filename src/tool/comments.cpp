/*
 * Converts comment text between UTF-8 and code page 437 and packs it into records. Both directions
 * rest on cp437_glyph: output calls it for each byte, input looks characters up in a reversed
 * table built on first use. comment_records copies text as it stands and stores its length in
 * bytes, so conversion has to come first.
 */
#include "tool/comments.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/host/cp437.h"

namespace tool {

namespace {

// Bytes that the DOS console treats as controls rather than glyphs.
bool is_console_control(uint8_t b) { return b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D || b == 0x1B; }

const std::map<uint32_t, uint8_t>& unicode_to_cp437() {
  static const std::map<uint32_t, uint8_t> table = [] {
    std::map<uint32_t, uint8_t> t;
    for (int b = 1; b < 256; ++b) {
      if (is_console_control(static_cast<uint8_t>(b))) continue;
      const unsigned char* g = reinterpret_cast<const unsigned char*>(cp437_glyph(static_cast<uint8_t>(b)));
      uint32_t cp;
      // Glyphs are UTF-8 of one to three bytes: é, bytes C3 A9, gives (3 << 6) | 0x29 = U+00E9.
      if (g[0] < 0x80) cp = g[0];
      else if (g[0] < 0xE0) cp = ((g[0] & 0x1Fu) << 6) | (g[1] & 0x3Fu);
      else cp = ((g[0] & 0x0Fu) << 12) | ((g[1] & 0x3Fu) << 6) | (g[2] & 0x3Fu);
      t.emplace(cp, static_cast<uint8_t>(b));
    }
    t[0x20] = 0x20;  // the glyph table shows 0x00 as a blank too
    // The keys are code points of glyphs, so a tab in the text needs an entry of its own.
    t[0x09] = 0x09;
    t[0xA0] = 0xFF;  // no-break space
    return t;
  }();
  return table;
}

// Decodes UTF-8; false if text is not valid UTF-8.
bool decode_utf8(const std::string& text, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > text.size()) return false;
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
    for (int k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // Refuses a character written longer than needed, such as C0 AF for '/'. On failure out may
    // already hold the characters before it.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return true;
}

}  // namespace

std::string comment_to_cp437(const std::string& text, const std::string& what) {
  std::vector<uint32_t> cps;
  if (!decode_utf8(text, cps)) return text;
  const auto& table = unicode_to_cp437();
  std::string out;
  int line = 1;
  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t cp = cps[i];
    if (cp == '\n') {
      // The check keeps CR LF from becoming CR CR LF.
      if (out.empty() || out.back() != '\r') out += '\r';
      out += '\n';
      ++line;
      continue;
    }
    // Only a CR right before LF passes here; a lone one goes to the table, which leaves that
    // control byte out, and is refused.
    if (cp == '\r' && i + 1 < cps.size() && cps[i + 1] == '\n') {
      out += '\r';
      continue;
    }
    auto it = table.find(cp);
    if (it == table.end()) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", cp);
      throw ToolError(what + ": line " + std::to_string(line) + ": the character " + code +
                      " cannot be shown in code page 437");
    }
    out += static_cast<char>(it->second);
  }
  return out;
}

std::string cp437_to_terminal(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    // Drops the CR of a CR LF pair; a lone CR is shown as its glyph.
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (b == '\n' || b == '\t') out += static_cast<char>(b);
    else out += cp437_glyph(b);
  }
  return out;
}

Bytes comment_records(std::vector<Comment> comments) {
  Bytes out;
  // Without comments there is no end record either, so nothing follows the archive's end marker.
  if (comments.empty()) return out;
  // Entry 0, the archive's own comment, sorts first; comments on the same member keep the order
  // they were given in.
  std::stable_sort(comments.begin(), comments.end(),
                   [](const Comment& a, const Comment& b) { return a.entry < b.entry; });
  for (const Comment& c : comments) {
    ExtendedRecord record{};
    record.marker = RECORD_MARKER;
    record.record_type = RECORD_COMMENT;
    put_u16(record.entry_number, c.entry);
    put_u32(record.data_length, static_cast<uint32_t>(c.text.size()));
    // The struct is copied out byte for byte, so its layout in memory is the layout in the file.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), bytes, bytes + sizeof record);
    out.insert(out.end(), c.text.begin(), c.text.end());
  }
  // The end record is these two bytes alone, with no entry number or length.
  out.push_back(RECORD_MARKER);
  out.push_back(RECORD_END);
  return out;
}

}  // namespace tool
