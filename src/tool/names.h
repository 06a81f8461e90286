// Member names and the stub's own name: the 8.3 form that DOS accepts.
#pragma once

#include <string>

namespace tool {

// True when name is a plain DOS 8.3 file name: 1 to 8 name characters,
// optionally a dot and 1 to 3 more, and not a device name.
bool is_valid_83(const std::string& name);

// The reason name is not a valid 8.3 name, or "" when it is.
std::string why_not_83(const std::string& name);

// The uppercase form of a valid 8.3 name, as stored in the archive.
std::string stored_name(const std::string& name);

// The closest 8.3 form of any name: the part before the last dot cut to 8
// characters, the extension cut to 3, other characters replaced by '_', all
// in uppercase. A valid 8.3 name comes back uppercased and otherwise as is.
std::string best_83(const std::string& name);

// The last component of a path ("dir/a.txt" -> "a.txt").
std::string base_name(const std::string& path);

}  // namespace tool
