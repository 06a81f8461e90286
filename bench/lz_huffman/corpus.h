// The method-11 benchmarks' corpus: the one bench/corpus/make.sh writes
// (see bench/corpus/corpus.h), under the names these benchmarks use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../corpus/corpus.h"

namespace lz_huffman_bench {

using Bytes = bench_corpus::Bytes;

inline Bytes read_file(const std::string& path) { return bench_corpus::read_file(path); }

inline std::vector<std::pair<std::string, Bytes>> corpus() { return bench_corpus::load(); }

}  // namespace lz_huffman_bench
