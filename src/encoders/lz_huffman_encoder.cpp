#include "encoders/lz_huffman_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace lz_huffman_encoding {

unsigned low_bits(size_t produced) {
  size_t t = std::min<size_t>(60 + produced, 65535);
  if (t >= 8192) return 7;
  unsigned n = 0;
  for (t >>= 6; t != 0; t >>= 1) ++n;
  return n;
}

unsigned max_distance(size_t produced) { return std::min<unsigned>(WINDOW, 64u << low_bits(produced)); }

}  // namespace lz_huffman_encoding

namespace {

using namespace lz_huffman_encoding;

constexpr unsigned END_OF_STREAM = 256;
constexpr unsigned LENGTH_BIAS = 254;
constexpr unsigned SYMBOLS = 510;

// The fixed distance code: codeword (first bit in bit 0) and length by code.
constexpr uint8_t DISTANCE_CODEWORD[64] = {
    0,   2,   4,   12,  1,   6,   10,  14,  17,  22,  26,  30,  5,   9,   13,  21,  25,  29,  37,  41,  45,  53,
    57,  61,  3,   7,   11,  19,  23,  27,  35,  39,  43,  51,  55,  59,  67,  71,  75,  83,  87,  91,  99,  103,
    107, 115, 119, 123, 15,  31,  47,  63,  79,  95,  111, 127, 143, 159, 175, 191, 207, 223, 239, 255};
constexpr unsigned distance_code_bits(unsigned c) {
  return c < 1 ? 3 : c < 4 ? 4 : c < 12 ? 5 : c < 24 ? 6 : c < 48 ? 7 : 8;
}

// Bits of a distance after `produced` bytes.
inline unsigned distance_cost(unsigned distance, unsigned n) {
  return distance_code_bits((distance - 1) >> n) + n;
}

class BitWriter {
 public:
  void put(uint32_t value, unsigned width) {  // least significant bit first
    acc_ |= static_cast<uint64_t>(value) << held_;
    held_ += width;
    while (held_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      held_ -= 8;
    }
  }
  std::vector<uint8_t> finish() {
    if (held_) out_.push_back(static_cast<uint8_t>(acc_));
    held_ = 0;
    acc_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint64_t acc_ = 0;
  unsigned held_ = 0;
};

// Code lengths of at most `limit` bits minimising the total (package-merge).
// Every symbol with a nonzero weight gets a code; there must be at least two.
std::vector<uint8_t> limited_code_lengths(const std::vector<uint64_t>& weight, unsigned limit) {
  struct Item {
    uint64_t w;
    std::vector<uint16_t> symbols;
  };
  std::vector<Item> leaves;
  for (size_t s = 0; s < weight.size(); ++s)
    if (weight[s]) leaves.push_back({weight[s], {static_cast<uint16_t>(s)}});
  std::stable_sort(leaves.begin(), leaves.end(), [](const Item& a, const Item& b) { return a.w < b.w; });
  std::vector<Item> list = leaves;
  for (unsigned level = 1; level < limit; ++level) {
    std::vector<Item> packages;
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      Item p{list[i].w + list[i + 1].w, list[i].symbols};
      p.symbols.insert(p.symbols.end(), list[i + 1].symbols.begin(), list[i + 1].symbols.end());
      packages.push_back(std::move(p));
    }
    std::vector<Item> merged;
    merged.reserve(leaves.size() + packages.size());
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(), std::back_inserter(merged),
               [](const Item& a, const Item& b) { return a.w < b.w; });
    list = std::move(merged);
  }
  std::vector<uint8_t> length(weight.size(), 0);
  for (size_t i = 0; i < 2 * leaves.size() - 2; ++i)
    for (uint16_t s : list[i].symbols) ++length[s];
  return length;
}

struct Token {
  uint16_t length;  // 0 for a literal
  uint16_t value;   // the literal, or the distance
};

class Parser {
 public:
  Parser(const uint8_t* data, size_t size) : size_(size) {
    // Spaces stand before the first byte; distances never reach further
    // back than 4,156 bytes there, and the nearest spaces serve every match.
    buf_.assign(PREFIX, ' ');
    buf_.insert(buf_.end(), data, data + size);
    buf_.resize(buf_.size() + 16, 0);
    head_.assign(HASH_SIZE, -1);
    prev_.assign(PREFIX + size, -1);
  }

  // Cheapest parse for the given prices (bits); a price of INF forbids.
  std::vector<Token> parse(const std::vector<uint32_t>& price) {
    std::fill(head_.begin(), head_.end(), -1);
    for (size_t p = PREFIX - 258; p < PREFIX; ++p) insert(p);
    std::vector<uint32_t> cost(size_ + 1, INF);
    std::vector<Token> from(size_ + 1, Token{0, 0});
    cost[0] = 0;
    std::vector<std::pair<unsigned, unsigned>> found;  // (length, distance), lengths rising
    size_t skip_until = 0;
    for (size_t i = 0; i < size_; ++i) {
      const size_t at = PREFIX + i;
      if (i < skip_until) {  // inside a long match: taken whole, as gzip does
        insert(at);
        continue;
      }
      const uint32_t here = cost[i];
      uint8_t b = buf_[at];
      if (price[b] != INF && here + price[b] < cost[i + 1]) {
        cost[i + 1] = here + price[b];
        from[i + 1] = {0, b};
      }
      unsigned max_len = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, size_ - i));
      if (max_len >= MIN_MATCH) {
        find(at, max_len, max_distance(i), found);
        unsigned n = low_bits(i), done_len = MIN_MATCH - 1;
        if (!found.empty() && found.back().first >= NICE_LENGTH &&
            price[LENGTH_BIAS + found.back().first] != INF) {
          done_len = found.back().first - 1;  // only the longest
          skip_until = i + found.back().first;
        }
        for (auto [len, dist] : found) {
          if (len <= done_len) continue;
          uint32_t base = here + distance_cost(dist, n);
          for (unsigned l = done_len + 1; l <= len; ++l) {
            uint32_t p = price[LENGTH_BIAS + l];
            if (p != INF && base + p < cost[i + l]) {
              cost[i + l] = base + p;
              from[i + l] = {static_cast<uint16_t>(l), static_cast<uint16_t>(dist)};
            }
          }
          done_len = len;
        }
      }
      insert(at);
    }
    std::vector<Token> tokens;
    for (size_t i = size_; i > 0;) {
      Token t = from[i];
      tokens.push_back(t);
      i -= t.length ? t.length : 1;
    }
    std::reverse(tokens.begin(), tokens.end());
    return tokens;
  }

  static constexpr uint32_t INF = std::numeric_limits<uint32_t>::max() / 4;

 private:
  static constexpr size_t PREFIX = WINDOW;
  static constexpr unsigned HASH_BITS = 16;
  static constexpr size_t HASH_SIZE = size_t{1} << HASH_BITS;
  static constexpr unsigned MAX_CHAIN = 256;
  static constexpr unsigned NICE_LENGTH = 128;

  uint32_t hash(size_t p) const {
    uint32_t v = buf_[p] | (buf_[p + 1] << 8) | (buf_[p + 2] << 16);
    return (v * 2654435761u) >> (32 - HASH_BITS);
  }
  void insert(size_t p) {
    uint32_t h = hash(p);
    prev_[p] = head_[h];
    head_[h] = static_cast<int32_t>(p);
  }
  unsigned common(size_t a, size_t b, unsigned max_len) const {
    unsigned len = 0;
    while (len + 8 <= max_len) {
      uint64_t x, y;
      std::memcpy(&x, &buf_[a + len], 8);
      std::memcpy(&y, &buf_[b + len], 8);
      if (x != y) return len + static_cast<unsigned>(__builtin_ctzll(x ^ y) >> 3);
      len += 8;
    }
    while (len < max_len && buf_[a + len] == buf_[b + len]) ++len;
    return len;
  }
  // Matches at `at`, each longer than the one before, nearest first.
  void find(size_t at, unsigned max_len, unsigned max_dist, std::vector<std::pair<unsigned, unsigned>>& found) {
    found.clear();
    unsigned best = MIN_MATCH - 1;
    int32_t cand = head_[hash(at)];
    for (unsigned chain = MAX_CHAIN; cand >= 0 && chain != 0; --chain, cand = prev_[static_cast<size_t>(cand)]) {
      size_t c = static_cast<size_t>(cand);
      size_t dist = at - c;
      if (dist > max_dist) break;
      if (buf_[c + best] != buf_[at + best]) continue;
      unsigned len = common(c, at, max_len);
      if (len > best) {
        best = len;
        found.push_back({len, static_cast<unsigned>(dist)});
        if (len == max_len) break;
      }
    }
  }

  size_t size_;
  std::vector<uint8_t> buf_;
  std::vector<int32_t> head_, prev_;
};

std::vector<uint64_t> symbol_counts(const std::vector<Token>& tokens) {
  std::vector<uint64_t> f(SYMBOLS, 0);
  for (const Token& t : tokens) ++f[t.length ? LENGTH_BIAS + t.length : t.value];
  ++f[END_OF_STREAM];
  return f;
}

size_t distinct(const std::vector<uint64_t>& f) {
  return static_cast<size_t>(std::count_if(f.begin(), f.end(), [](uint64_t x) { return x != 0; }));
}

// Prices for the next parse: code lengths where known, a guess elsewhere.
std::vector<uint32_t> prices_from(const std::vector<uint64_t>& f, const std::vector<bool>& allowed) {
  std::vector<uint64_t> w = f;
  if (distinct(w) < 2) w[w[0] ? 1 : 0] = 1;
  std::vector<uint8_t> len = limited_code_lengths(w, MAX_CODE_LENGTH);
  std::vector<uint32_t> price(SYMBOLS);
  for (unsigned s = 0; s < SYMBOLS; ++s)
    price[s] = !allowed[s] ? Parser::INF : len[s] ? len[s] : MAX_CODE_LENGTH + 1;
  return price;
}

}  // namespace

std::vector<uint8_t> encode_lz_huffman(const uint8_t* data, size_t size) {
  Parser parser(data, size);
  std::vector<bool> allowed(SYMBOLS, true);

  // First prices: literals by their share of the data, lengths by a guess.
  std::vector<uint32_t> price(SYMBOLS);
  {
    std::vector<uint64_t> hist(256, 0);
    for (size_t i = 0; i < size; ++i) ++hist[data[i]];
    for (unsigned s = 0; s < 256; ++s)
      price[s] = hist[s] ? static_cast<uint32_t>(std::clamp(std::lround(-std::log2(double(hist[s]) / double(size))),
                                                            1l, long(MAX_CODE_LENGTH)))
                         : MAX_CODE_LENGTH;
    for (unsigned l = MIN_MATCH; l <= MAX_MATCH; ++l)
      price[LENGTH_BIAS + l] = l < 8 ? 6 + (l - MIN_MATCH) / 2 : l < 32 ? 9 : 10;
  }

  // Each parse prices symbols by the code the previous parse would get. A
  // tree holds at most 315 leaves: when a parse used more symbols, only the
  // lengths that cover the most bytes stay allowed in the next one.
  std::vector<Token> tokens = parser.parse(price);
  std::vector<uint64_t> f = symbol_counts(tokens);
  for (int pass = 1; pass < 3 || distinct(f) > MAX_LEAVES; ++pass) {
    if (distinct(f) > MAX_LEAVES) {
      size_t literals = 0;
      for (unsigned s = 0; s < 256; ++s) literals += f[s] != 0;
      // Literals the next parse may add still need room: reserve a few.
      size_t spare = pass < 2 ? 4 : 0;
      size_t budget = MAX_LEAVES - 1 - std::min<size_t>(256, literals + spare);
      std::vector<unsigned> lengths;
      for (unsigned l = MIN_MATCH; l <= MAX_MATCH; ++l)
        if (f[LENGTH_BIAS + l] && allowed[LENGTH_BIAS + l]) lengths.push_back(l);
      std::stable_sort(lengths.begin(), lengths.end(), [&](unsigned a, unsigned b) {
        return f[LENGTH_BIAS + a] * a > f[LENGTH_BIAS + b] * b;
      });
      if (lengths.size() > budget) lengths.resize(budget);
      std::fill(allowed.begin() + LENGTH_BIAS + MIN_MATCH, allowed.end(), false);
      for (unsigned l : lengths) allowed[LENGTH_BIAS + l] = true;
    }
    price = prices_from(f, allowed);
    tokens = parser.parse(price);
    f = symbol_counts(tokens);
  }

  // The tree: canonical codes for the lengths, first bit taken as the high bit.
  std::vector<uint64_t> w = f;
  if (distinct(w) < 2) w[w[0] ? 1 : 0] = 1;
  std::vector<uint8_t> len = limited_code_lengths(w, MAX_CODE_LENGTH);
  std::vector<uint32_t> code(SYMBOLS, 0);  // bit-reversed: first bit in bit 0
  {
    unsigned count[MAX_CODE_LENGTH + 2] = {}, next[MAX_CODE_LENGTH + 2] = {};
    for (unsigned s = 0; s < SYMBOLS; ++s) ++count[len[s]];
    count[0] = 0;
    for (unsigned l = 1; l <= MAX_CODE_LENGTH; ++l) next[l] = (next[l - 1] + count[l - 1]) << 1;
    for (unsigned s = 0; s < SYMBOLS; ++s)
      if (len[s]) {
        uint32_t c = next[len[s]]++, r = 0;
        for (unsigned b = 0; b < len[s]; ++b) r |= ((c >> b) & 1u) << (len[s] - 1 - b);
        code[s] = r;
      }
  }
  // Trie of the codes, then the table: children's pairs first, the root's last.
  struct Node {
    int child[2] = {-1, -1};
    int symbol = -1;
  };
  std::vector<Node> trie(1);
  for (unsigned s = 0; s < SYMBOLS; ++s) {
    if (!len[s]) continue;
    int at = 0;
    for (unsigned b = 0; b < len[s]; ++b) {
      unsigned bit = (code[s] >> b) & 1u;
      if (trie[static_cast<size_t>(at)].child[bit] < 0) {
        trie[static_cast<size_t>(at)].child[bit] = static_cast<int>(trie.size());
        trie.emplace_back();
      }
      at = trie[static_cast<size_t>(at)].child[bit];
    }
    trie[static_cast<size_t>(at)].symbol = static_cast<int>(s);
  }
  const size_t leaves = distinct(w);
  const unsigned node_count = static_cast<unsigned>(2 * (leaves - 1));
  std::vector<uint32_t> table(node_count);
  size_t next_pair = 0;
  auto value_of = [&](auto&& self, int node) -> uint32_t {
    const Node& nd = trie[static_cast<size_t>(node)];
    if (nd.symbol >= 0) return node_count + static_cast<unsigned>(nd.symbol);
    uint32_t zero = self(self, nd.child[0]), one = self(self, nd.child[1]);
    size_t at = next_pair;
    next_pair += 2;
    table[at] = zero;
    table[at + 1] = one;
    return static_cast<uint32_t>(at);
  };
  value_of(value_of, 0);  // the root's pair lands last

  unsigned width = 1;
  for (uint32_t v : table)
    while ((1u << width) <= v) ++width;

  BitWriter out;
  out.put(node_count, 16);
  out.put(width, 8);
  for (uint32_t v : table) out.put(v, width);
  size_t produced = 0;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      out.put(code[t.value], len[t.value]);
      ++produced;
      continue;
    }
    unsigned s = LENGTH_BIAS + t.length, n = low_bits(produced), d = t.value - 1u;
    out.put(code[s], len[s]);
    out.put(DISTANCE_CODEWORD[d >> n], distance_code_bits(d >> n));
    out.put(d & ((1u << n) - 1), n);
    produced += t.length;
  }
  out.put(code[END_OF_STREAM], len[END_OF_STREAM]);
  return out.finish();
}
