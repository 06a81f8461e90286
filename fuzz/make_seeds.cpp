// Writes seed corpora for the fuzz targets: encoder output for a few kinds
// of data, with the 5-byte prefix the decoder targets expect.
#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "encoders/adaptive_lzw_encoder.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Each mkdir makes one level only and its result is ignored, so an existing directory is no
// obstacle but the parent must already exist. A file that can't be opened is passed over silently;
// one that exists is overwritten.
void save(const std::string& dir, const std::string& name, const Bytes& data) {
  mkdir(dir.c_str(), 0755);
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

std::vector<Bytes> samples() {
  // The fixed seed makes each run draw the same numbers, so the corpus can be reproduced.
  std::mt19937 rng(11);
  std::string prose;
  const char* words[] = {"data ", "fuzz ", "window ", "code ", "\r\n", "the ", "a "};
  for (int i = 0; i < 3000; ++i) prose += words[rng() % 7];
  Bytes runs;
  // Blocks of 97 equal bytes alternate between i / 500 and 0x90. For example, i = 100 is in block
  // 1 and gives 0x90, while i = 600 is in block 6 and gives 1. A block that crosses a multiple of
  // 500 changes value inside.
  for (int i = 0; i < 5000; ++i) runs.push_back(static_cast<uint8_t>((i / 97) % 2 ? 0x90 : i / 500));
  Bytes noise(3000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  return {Bytes(prose.begin(), prose.end()), runs, noise, Bytes{'x'}, Bytes{}};
}
}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : "seeds";
  mkdir(root.c_str(), 0755);
  int n = 0;
  for (const Bytes& s : samples()) {
    std::string name = "seed" + std::to_string(n++);
    // Puts four fixed bytes and the parameter before the stream; an empty stream still yields a
    // five-byte seed.
    auto with_prefix = [](uint8_t parameter, const Bytes& stream) {
      Bytes b = {1, 2, 3, 4, parameter};
      b.insert(b.end(), stream.begin(), stream.end());
      return b;
    };
    save(root + "/decoder_3", name, with_prefix(0, encode_run_length(s.data(), s.size())));
    Bytes lzw8 = encode_lzw(s.data(), s.size(), 13, true);
    // The width byte leaves the stream and moves into the parameter, where 0x10 marks method 8: a
    // width of 13 gives 0x1D. The method 9 seed below has the plain 13, without that bit.
    if (!lzw8.empty()) save(root + "/decoder_8", name + "a", with_prefix(0x10 | lzw8[0], Bytes(lzw8.begin() + 1, lzw8.end())));
    save(root + "/decoder_8", name + "b", with_prefix(13, encode_lzw(s.data(), s.size(), 13, false)));
    save(root + "/decoder_10", name, with_prefix(0, encode_adaptive_lzw(s.data(), s.size())));
    save(root + "/decoder_11", name, with_prefix(0, encode_lz_huffman(s.data(), s.size())));
    // The differential target: the parameter's low bits pick 8, 9, 10, 11.
    if (!lzw8.empty())
      save(root + "/differential", name + "a",
           with_prefix(static_cast<uint8_t>((lzw8[0] - 9) << 2), Bytes(lzw8.begin() + 1, lzw8.end())));
    // In the seeds from here on the bits above the low two are zero. In the "a" seed they hold the
    // width less 9, so 13 gives 4 << 2 = 16, whose low two bits are 0 and pick method 8.
    save(root + "/differential", name + "b", with_prefix(1, encode_lzw(s.data(), s.size(), 13, false)));
    save(root + "/differential", name + "c", with_prefix(2, encode_adaptive_lzw(s.data(), s.size())));
    save(root + "/differential", name + "d", with_prefix(3, encode_lz_huffman(s.data(), s.size())));
    // The encoder targets compress their whole input themselves, so they get the raw sample
    // without a prefix.
    for (const char* m : {"3", "8", "9", "10", "11"}) save(root + "/encoder_" + m, name, s);
  }
  return 0;
}
