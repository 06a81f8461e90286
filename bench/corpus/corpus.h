// The benchmark corpus that bench/corpus/make.sh writes, for the benchmarks
// built with Google Benchmark: the folder named by SFX86_CORPUS, its kinds
// in the order of its MANIFEST.
//
//   bench/corpus/make.sh /dev/shm/corpus && SFX86_CORPUS=/dev/shm/corpus build/bin/bench_lz_huffman
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench_corpus {

using Bytes = std::vector<uint8_t>;

// stdio, not iostreams: a driver's start-up stays as short as gzip's.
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

// The corpus files, name and bytes; none, with a word on stderr, when
// SFX86_CORPUS is not set or holds no corpus.
inline std::vector<std::pair<std::string, Bytes>> load() {
  std::vector<std::pair<std::string, Bytes>> files;
  const char* dir = std::getenv("SFX86_CORPUS");
  FILE* manifest = dir ? std::fopen((std::string(dir) + "/MANIFEST").c_str(), "r") : nullptr;
  if (!manifest) {
    std::fprintf(stderr, "no corpus: run bench/corpus/make.sh DIR and set SFX86_CORPUS=DIR\n");
    return files;
  }
  char line[512], name[128];
  while (std::fgets(line, sizeof line, manifest)) {
    if (line[0] == '#' || std::sscanf(line, "%127s", name) != 1) continue;
    Bytes data = read_file(std::string(dir) + "/" + name);
    if (data.empty()) {
      std::fprintf(stderr, "corpus file %s/%s is missing or empty\n", dir, name);
      continue;
    }
    files.emplace_back(name, std::move(data));
  }
  std::fclose(manifest);
  return files;
}

}  // namespace bench_corpus
