/*
 * Checks names against the DOS 8.3 form and bends those that do not fit into it. The rules stand
 * in why_not_83 alone: is_valid_83 asks whether it found a fault, and best_83 repairs a name only
 * when it did. Both share one character test and one device test, and no state is kept between
 * calls.
 */
#include "tool/names.h"

#include <cctype>
#include <cstring>

#include "format/member_name.h"

namespace tool {
namespace {

bool is_name_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // isalnum follows the locale, so letters above ASCII are shut out explicitly.
  if (std::isalnum(u) && u < 0x80) return true;
  // strchr also finds the terminating zero of its string, so a NUL must be excluded by hand.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A device answers to its name under any extension, so no file of that
// name can be created.
bool is_device(const std::string& base) { return is_device_name(base.c_str()); }

}  // namespace

// Splits at the first dot, so "a.b.c" leaves "b.c" as extension and is refused for its second dot.
// Only the first fault found is reported.
std::string why_not_83(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty()) return "the name part before the dot is empty";
  if (base.size() > 8) return "more than 8 characters before the dot";
  if (dot != std::string::npos) {
    if (ext.find('.') != std::string::npos) return "more than one dot";
    if (ext.empty()) return "nothing after the dot";
    if (ext.size() > 3) return "more than 3 characters after the dot";
  }
  for (char c : base + ext)
    if (!is_name_char(c)) return std::string("the character '") + c + "' is not allowed";
  if (is_device(base)) return "it is a DOS device name";
  return "";
}

bool is_valid_83(const std::string& name) { return why_not_83(name).empty(); }

std::string stored_name(const std::string& name) { return upper(name); }

std::string best_83(const std::string& name) {
  if (is_valid_83(name)) return upper(name);
  // Splits at the last dot here; earlier ones become '_': "archive.tar.gz" gives "ARCHIVE_.GZ".
  size_t dot = name.rfind('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  auto clean = [](std::string s, size_t limit) {
    if (s.size() > limit) s.resize(limit);
    for (char& c : s)
      if (!is_name_char(c)) c = '_';
    return upper(s);
  };
  base = clean(base, 8);
  ext = clean(ext, 3);
  if (base.empty()) base = "_";
  // Tested after the cut, which can itself leave a device name; "con.text" becomes "_ON.TEX".
  if (is_device(base)) base[0] = '_';
  return ext.empty() ? base : base + "." + ext;
}

std::string base_name(const std::string& path) {
  // Trailing slashes go first, so "dir/sub/" gives "sub"; a lone "/" gives an empty name.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace tool
