// A reproducible corpus for the whole-job benchmarks: the same bytes on
// every machine. Usage: bench_corpus DIR KIND
//   mix    ~64 MB of text, source-like and binary-like files of 4 KB to 2 MB
//   small  10,000 files of 1 KB
//   one N  a single file of N bytes of mixed content
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The order matters: zipf favours the front of the list. Adding, removing or moving a word changes
// the generated text and source.
const char* const WORDS[] = {
    "the", "of", "and", "a", "to", "in", "is", "you", "that", "it", "he", "was", "for", "on",
    "are", "as", "with", "his", "they", "at", "be", "this", "have", "from", "or", "one", "had",
    "by", "word", "but", "not", "what", "all", "were", "we", "when", "your", "can", "said",
    "there", "use", "an", "each", "which", "she", "do", "how", "their", "if", "will", "up",
    "other", "about", "out", "many", "then", "them", "these", "so", "some", "her", "would",
    "make", "like", "him", "into", "time", "has", "look", "two", "more", "write", "go", "see",
    "number", "no", "way", "could", "people", "my", "than", "first", "water", "been", "call",
    "who", "oil", "its", "now", "find", "long", "down", "day", "did", "get", "come", "made",
    "may", "part", "archive", "member", "window", "dictionary", "expand", "compress", "disk"};
constexpr size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];

// Zipf-like choice: low indices far more often.
size_t zipf(std::mt19937& rng) {
  // Cubing u crowds the draws towards 0: with 106 words, u = 0.5 gives 13.25, so half of all draws
  // fall on the first 14 words. The remainder keeps the index in range should rounding bring the
  // product up to 106.
  double u = std::uniform_real_distribution<double>(0, 1)(rng);
  return static_cast<size_t>(WORD_COUNT * u * u * u) % WORD_COUNT;
}

Bytes text(std::mt19937& rng, size_t size) {
  std::string s;
  while (s.size() < size) {
    // 6 to 19 words a sentence; about one sentence in five also ends its paragraph, with CR LF
    // line ends.
    int n = 6 + static_cast<int>(rng() % 14);
    std::string sentence;
    for (int i = 0; i < n; ++i) sentence += std::string(i ? " " : "") + WORDS[zipf(rng)];
    sentence[0] = static_cast<char>(toupper(sentence[0]));
    s += sentence + (rng() % 5 == 0 ? ".\r\n\r\n" : ". ");
  }
  // The loop stops at or past the size, so the cut may fall inside a word.
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

Bytes source(std::mt19937& rng, size_t size) {
  static const char* const LINES[] = {
      "  for (int i = 0; i < count; ++i) {", "    total += table[i] * weight;", "  }",
      "  if (result != 0) return result;", "static int %s(const char* name, int flags) {",
      "  /* keep the order of the entries */", "  buffer[length++] = (char)value;", "}",
      "#include <stdio.h>", "  switch (state) {", "    case %s: break;", "  return %s(data, size);"};
  std::string s;
  while (s.size() < size) {
    // The 12 must equal the number of entries in LINES. An entry has at most one %s, and only the
    // first would be replaced, by a name such as "window_of".
    std::string line = LINES[rng() % 12];
    size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, std::string(WORDS[zipf(rng)]) + "_" + WORDS[zipf(rng)]);
    s += std::string((rng() % 3) * 2, ' ') + line + "\n";
  }
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

// Code and tables: short repeated opcodes, little-endian integers, zero runs.
Bytes binary(std::mt19937& rng, size_t size) {
  // Blocks of four kinds are appended whole, in random order, and the excess is cut at the end:
  // 160 bytes of opcodes, 256 of integers, 32 to 531 zeros, or 100 random bytes.
  Bytes b;
  static const uint8_t OPS[][3] = {{0x55, 0x89, 0xE5}, {0x8B, 0x45, 0x08}, {0x83, 0xEC, 0x10},
                                   {0xE8, 0x00, 0x00}, {0xC3, 0x90, 0x90}, {0x31, 0xC0, 0x5D}};
  while (b.size() < size) {
    switch (rng() % 4) {
      case 0:
        for (int i = 0; i < 40; ++i) {
          const uint8_t* op = OPS[rng() % 6];
          b.insert(b.end(), op, op + 3);
          b.push_back(static_cast<uint8_t>(rng() % 16));
        }
        break;
      case 1:
        for (int i = 0; i < 64; ++i) {
          uint32_t v = static_cast<uint32_t>(rng() % 4096);
          // Low byte first whatever the host's byte order; values stay below 4096, so the upper
          // two bytes are zero: 0xABC becomes BC 0A 00 00.
          for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        break;
      case 2:
        b.insert(b.end(), 32 + rng() % 500, 0);
        break;
      default:
        for (int i = 0; i < 100; ++i) b.push_back(static_cast<uint8_t>(rng()));
    }
  }
  b.resize(size);
  return b;
}

void save(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_corpus DIR mix|small|one N\n");
    return 2;
  }
  std::string dir = argv[1], kind = argv[2];
  // The result is ignored because the folder may already exist; if it could not be made, save
  // stops the program at the first file.
  mkdir(dir.c_str(), 0755);
  // One generator with a fixed seed serves every draw, so an extra draw anywhere changes all the
  // content after it.
  std::mt19937 rng(1986);
  char name[32];
  if (kind == "small") {
    for (int i = 0; i < 10000; ++i) {
      std::snprintf(name, sizeof name, "/F%05d.TXT", i);
      save(dir + name, text(rng, 1024));
    }
  } else if (kind == "one") {
    size_t size = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1 << 20;
    Bytes b;
    // Pieces of 64 KB, on average one binary to two of text, joined and then cut to the exact
    // size.
    while (b.size() < size) {
      Bytes part = (rng() % 3 == 0) ? binary(rng, 65536) : text(rng, 65536);
      b.insert(b.end(), part.begin(), part.end());
    }
    b.resize(size);
    save(dir + "/ONE.DAT", b);
  } else {
    size_t total = 0;
    // The total is checked before each file, so the last one may carry it past 64 MB by just under
    // 2 MB.
    for (int i = 0; total < (64u << 20); ++i) {
      size_t size = 4096u << (rng() % 10);  // 4 KB .. 2 MB
      int k = static_cast<int>(rng() % 3);
      // k picks the letter, the extension and the generator together: 0 gives T and .TXT, 1 gives
      // S and .C, 2 gives B and .BIN. The running number keeps the names distinct.
      std::snprintf(name, sizeof name, "/%c%06d.%s", "TSB"[k], i, k == 0 ? "TXT" : k == 1 ? "C" : "BIN");
      save(dir + name, k == 0 ? text(rng, size) : k == 1 ? source(rng, size) : binary(rng, size));
      total += size;
    }
  }
  return 0;
}
