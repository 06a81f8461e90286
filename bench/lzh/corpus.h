// The benchmark corpus, built the same way on every machine of this kind
// from files the build needs anyway, plus generated repetitive data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <utility>
#include <vector>

namespace lzh_bench {

using Bytes = std::vector<uint8_t>;

// stdio, not iostreams: the driver's start-up stays as short as gzip's.
inline Bytes read_file(const std::string& path) {
  Bytes out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

// The regular files of a folder whose names end in `suffix`, in name order,
// joined.
inline Bytes join_folder(const std::string& dir, const std::string& suffix, size_t cap) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // Regular files only: symbolic links would repeat whole files.
      if (e->d_type == DT_REG && n.size() >= suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  Bytes out;
  for (const auto& n : names) {
    Bytes b = read_file(dir + "/" + n);
    out.insert(out.end(), b.begin(), b.end());
    if (out.size() >= cap) break;
  }
  if (out.size() > cap) out.resize(cap);
  return out;
}

// Log-like lines with counters: long repeats at short and medium distances.
inline Bytes repetitive(size_t size) {
  Bytes out;
  char line[160];
  uint32_t x = 12345;
  for (unsigned i = 0; out.size() < size; ++i) {
    x = x * 1103515245u + 12345u;
    int n = std::snprintf(line, sizeof line, "2026-12-16 12:%02u:%02u INFO worker-%u handled request %u in %u ms status=%s\n",
                          (i / 60) % 60, i % 60, (x >> 16) % 8, i, (x >> 8) % 300, (x >> 4) % 17 ? "ok" : "retry");
    out.insert(out.end(), line, line + n);
  }
  out.resize(size);
  return out;
}

inline std::vector<std::pair<std::string, Bytes>> corpus() {
  std::vector<std::pair<std::string, Bytes>> c;
  // The license texts, four times over: about 1 MB, so that timing a whole
  // process measures expansion more than start-up. The copies lie too far
  // apart for either window.
  Bytes licenses = join_folder("/usr/share/common-licenses", "", 4u << 20), text;
  for (int i = 0; i < 4; ++i) text.insert(text.end(), licenses.begin(), licenses.end());
  c.push_back({"text", text});
  c.push_back({"source", join_folder("/usr/include/c++/12/bits", ".h", 4u << 20)});
  c.push_back({"executable", read_file("/usr/bin/cmake")});
  c.push_back({"repetitive", repetitive(4u << 20)});
  c.erase(std::remove_if(c.begin(), c.end(), [](const auto& e) { return e.second.empty(); }), c.end());
  return c;
}

}  // namespace lzh_bench
