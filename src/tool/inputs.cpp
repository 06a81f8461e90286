#include "tool/inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "format/archive.h"
#include "tool/names.h"

namespace tool {
namespace {

// The stored names given out so far. Two inputs never share one: a later
// input whose name is taken gets NAME~N.EXT for the smallest N that is free.
// Names are only ever added, so a number found taken stays taken, and the
// search for a name goes on where the last search for it stopped: many
// inputs of one name cost no more per input than a few.
class StoredNames {
 public:
  std::string claim(const std::string& wanted) {
    if (taken_.insert(wanted).second) return wanted;
    const size_t dot = wanted.find('.');
    const std::string base = wanted.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : wanted.substr(dot);
    for (unsigned& n = next_[wanted];;) {
      const std::string suffix = "~" + std::to_string(++n);
      const std::string candidate = base.substr(0, 8 - std::min<size_t>(8, suffix.size())) + suffix + ext;
      if (taken_.insert(candidate).second) return candidate;
    }
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, unsigned> next_;
};

}  // namespace

std::vector<Input> gather_inputs(const std::vector<std::string>& args, const std::optional<FileId>& output,
                                 std::vector<std::string>& problems, std::vector<std::string>& notes) {
  std::vector<Input> inputs;
  StoredNames stored_names;
  auto add = [&](const std::string& path, const struct stat& st) {
    std::string base = base_name(path);
    if (static_cast<uint64_t>(st.st_size) > MAX_EXPANDED_SIZE) {
      problems.push_back(path + ": too large for an archive member (" +
                         std::to_string(st.st_size) + " bytes, at most " +
                         std::to_string(MAX_EXPANDED_SIZE) + ")");
      return;
    }
    // A name DOS cannot hold is mapped to its closest 8.3 form; two inputs
    // never share a stored name: the later one gets a ~N ending.
    const std::string stored = stored_names.claim(is_valid_83(base) ? stored_name(base) : best_83(base));
    if (stored != stored_name(base)) notes.push_back(path + ": stored as " + stored);
    inputs.push_back({path, stored, static_cast<uint64_t>(st.st_size)});
  };
  auto is_output = [&](const struct stat& st) { return output && FileId{st.st_dev, st.st_ino} == *output; };
  for (const std::string& arg : args) {
    // Standard input, as zip takes it: a member named "-", of a size known
    // once it is read.
    if (arg == STANDARD_STREAM) {
      inputs.push_back({arg, stored_names.claim(arg), 0});
      continue;
    }
    struct stat st {};
    if (stat(arg.c_str(), &st) != 0) {
      problems.push_back(arg + ": " + std::strerror(errno));
      continue;
    }
    if (is_output(st)) {
      problems.push_back(arg + ": is also the output; nothing written (give another -o)");
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      add(arg, st);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      problems.push_back(arg + ": not a regular file");
      continue;
    }
    DIR* dir = opendir(arg.c_str());
    if (!dir) {
      problems.push_back(arg + ": " + std::strerror(errno));
      continue;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::string prefix = arg.back() == '/' ? arg : arg + "/";
    for (const std::string& n : names) {
      std::string path = prefix + n;
      struct stat sub {};
      if (stat(path.c_str(), &sub) != 0)
        problems.push_back(path + ": " + std::strerror(errno));
      else if (S_ISDIR(sub.st_mode))
        problems.push_back(path + ": is a subdirectory; only the files directly inside " + arg +
                           " can be added");
      else if (!S_ISREG(sub.st_mode))
        problems.push_back(path + ": not a regular file");
      else if (is_output(sub))
        notes.push_back(path + ": is the output file; skipped");
      else
        add(path, sub);
    }
  }
  return inputs;
}

}  // namespace tool
