#include "encoders/lz_huffman_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "encoders/bit_writer.h"
#include "encoders/large_array.h"
#include "encoders/work_threads.h"

namespace lz_huffman_encoding {

unsigned low_bits(size_t produced) {
  return lz_huffman_codes::low_bits_after(static_cast<uint32_t>(std::min<size_t>(produced, 65536)));
}

unsigned max_distance(size_t produced) {
  return lz_huffman_codes::max_distance_after(static_cast<uint32_t>(std::min<size_t>(produced, 65536)));
}

std::vector<uint8_t> limited_code_lengths(const std::vector<uint64_t>& weight, unsigned limit) {
  // Leaves by weight; each list of the next level merges them with the
  // packages of pairs of the list below. An item is a leaf (its index among
  // the leaves) or a package (-1) of the next two unused items below.
  struct Item {
    uint64_t w;
    int32_t leaf;
  };
  std::vector<uint16_t> symbol;
  std::vector<Item> leaves;
  for (size_t s = 0; s < weight.size(); ++s)
    if (weight[s]) {
      leaves.push_back({weight[s], 0});
      symbol.push_back(static_cast<uint16_t>(s));
    }
  std::vector<uint32_t> order(leaves.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return leaves[a].w < leaves[b].w; });
  std::vector<Item> sorted(leaves.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = {leaves[order[i]].w, static_cast<int32_t>(order[i])};

  std::vector<std::vector<Item>> list(limit);
  list[0] = sorted;
  for (unsigned level = 1; level < limit; ++level) {
    const std::vector<Item>& below = list[level - 1];
    std::vector<Item>& merged = list[level];
    merged.reserve(sorted.size() + below.size() / 2);
    size_t a = 0, b = 0;
    const size_t packages = below.size() / 2;
    while (a < sorted.size() || b < packages) {
      uint64_t pw = b < packages ? below[2 * b].w + below[2 * b + 1].w : 0;
      if (b >= packages || (a < sorted.size() && sorted[a].w <= pw)) {
        merged.push_back(sorted[a++]);
      } else {
        merged.push_back({pw, -1});
        ++b;
      }
    }
  }
  // The first 2n - 2 items of the top list; each time a leaf is taken in a
  // list its code grows by a bit, and the packages taken take the first
  // items of the list below.
  std::vector<uint8_t> length(weight.size(), 0);
  size_t take = 2 * sorted.size() - 2;
  for (unsigned level = limit; level-- > 0;) {
    size_t packages = 0;
    for (size_t k = 0; k < take; ++k) {
      const Item& it = list[level][k];
      if (it.leaf >= 0)
        ++length[symbol[static_cast<size_t>(it.leaf)]];
      else
        ++packages;
    }
    take = 2 * packages;
  }
  return length;
}

}  // namespace lz_huffman_encoding

namespace {

using namespace lz_huffman_encoding;
using lz_huffman_codes::distance_code_bits;
using lz_huffman_codes::DISTANCE_CODEWORD;
using lz_huffman_codes::END_OF_STREAM;
using lz_huffman_codes::LENGTH_BIAS;
using lz_huffman_codes::SYMBOLS;

constexpr uint32_t INF = std::numeric_limits<uint32_t>::max() / 4;

// Data of SAMPLED_FROM bytes or more takes its first prices from parses of
// every sample_stride-th segment.
constexpr size_t SAMPLED_FROM = size_t{1} << 18;

struct Settings {
  unsigned depth;          // tree nodes visited per position
  unsigned order;          // bytes the tree sorts by: a match this long ends the search, then grows alone
  unsigned nice;           // a match this long is taken whole, the positions it covers not searched
  unsigned sample_parses;  // of long data, before the whole parses
  unsigned sample_stride;  // segments: one parsed in each so many
  unsigned passes;         // whole parses at most, after the first
  bool until_no_gain;      // stop parsing once a parse comes out no smaller
};

Settings settings_for(LzHuffmanLevel level) {
  switch (level) {
    case LzHuffmanLevel::Fast: return {4, 16, 16, 0, 8, 1, true};
    case LzHuffmanLevel::Best: return {512, MAX_MATCH, MAX_MATCH + 1, 2, 4, 7, false};
    default: return {24, MAX_MATCH, MAX_MATCH + 1, 2, 8, 1, true};
  }
}

// Bits of each of the 64 distance codes, looked up rather than worked out:
// the parses ask for every match, and the comparisons mispredict.
struct CodeBits {
  uint8_t bits[64];
  constexpr CodeBits() : bits() {
    for (unsigned c = 0; c < 64; ++c) bits[c] = static_cast<uint8_t>(distance_code_bits(c));
  }
};
constexpr CodeBits CODE_BITS;

// Bits of a distance after `produced` bytes, n = low_bits(produced).
inline unsigned distance_cost(unsigned distance, unsigned n) { return CODE_BITS.bits[(distance - 1) >> n] + n; }

// A token: the length in the low byte (0 for a literal), the distance above.
inline uint32_t token(unsigned length, unsigned distance) { return length | distance << 8; }
inline unsigned token_length(uint32_t t) { return t & 0xFF; }
inline unsigned token_distance(uint32_t t) { return t >> 8; }

// The data goes in segments: the parses take them one by one, each with
// matches cut at its end, so that their work stays in the cache (the seams
// cost next to nothing); long data is split in two halves of whole
// segments, searched and parsed on two threads.
constexpr size_t SEGMENT = size_t{1} << 15;
constexpr size_t SPLIT_FROM = 4 * SEGMENT;  // shorter data stays on one thread

// Runs part(0) on this thread and, when `two`, part(1) on another while a
// core is idle; one after the other otherwise. What either throws reaches
// the caller once both are done.
template <typename Part>
void in_halves(bool two, Part part) {
  work_threads::Helper other;
  const bool beside = two && other.start([&] { part(1); });
  try {
    part(0);
  } catch (...) {
    try {
      other.join();
    } catch (...) {
    }
    throw;
  }
  other.join();
  if (two && !beside) part(1);
}

// Every position's useful matches, found once: a binary tree of the strings
// in the window (nearest first along every path, so a walk meets longer
// matches at growing distances), and of those only the longest of each
// distance price, since a shorter one at the same price is a prefix of it.
class MatchTable {
 public:
  MatchTable(const uint8_t* data, size_t size, const Settings& s) : size_(size), count_(size, 0) {
    // Spaces stand before the first byte; distances never reach further
    // back than 4,156 bytes there, and the nearest spaces serve every match.
    // Zeros behind the end let every comparison run a full match length;
    // lengths are cut at the end.
    buf_.assign(PREFIX, ' ');
    buf_.insert(buf_.end(), data, data + size);
    buf_.resize(buf_.size() + MAX_MATCH + 16, 0);
    const size_t segments = (size + SEGMENT - 1) / SEGMENT;
    split_ = size >= SPLIT_FROM ? segments / 2 * SEGMENT : size;
    in_halves(split_ < size, [&](int half) {
      const size_t begin = half ? split_ : 0, end = half ? size : split_;
      Finder finder(buf_.data(), size, s);
      finder.find(begin, end, count_.data(), half ? second_ : first_);
    });
    // Where each segment's matches start.
    segment_start_.resize(segments + 1);
    const uint32_t* m = first_.data();
    for (size_t seg = 0; seg < segments; ++seg) {
      if (seg * SEGMENT == split_) m = second_.data();
      segment_start_[seg] = m;
      for (size_t i = seg * SEGMENT, end = std::min(size, i + SEGMENT); i < end; ++i) m += count_[i];
    }
  }

  size_t size() const { return size_; }
  uint8_t byte(size_t i) const { return buf_[PREFIX + i]; }
  const uint8_t* count() const { return count_.data(); }
  // The matches of the positions from segment `seg` on, position by position.
  const uint32_t* segment_matches(size_t seg) const { return segment_start_[seg]; }
  bool split() const { return split_ < size_; }

  static constexpr size_t PREFIX = WINDOW;

 private:
  // One thread's tree over its stretch of the data.
  class Finder {
   public:
    Finder(const uint8_t* buf, size_t size, const Settings& s)
        : buf_(buf),
          size_(size),
          depth_(s.depth),
          order_(s.order),
          nice_(s.nice),
          head_(HASH_SIZE, NIL),
          son_(2 * CYCLE, NIL) {}

    // Matches of positions begin to end; the tree first takes in the
    // window before them.
    void find(size_t begin, size_t end, uint8_t* count, LargeArray<uint32_t>& matches) {
      matches.reserve(2 * (end - begin));  // seldom needed in full, and untouched room costs nothing
      const size_t warm = begin ? PREFIX + begin - WINDOW : PREFIX - MAX_MATCH - 3;
      for (size_t p = warm; p < PREFIX + begin; ++p) walk(p, 0, nullptr);
      Found found[MAX_MATCH];
      size_t skip_until = 0;
      for (size_t i = begin; i < end; ++i) {
        if (i < skip_until) {
          walk(PREFIX + i, 0, nullptr);
          continue;
        }
        const unsigned limit = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, size_ - i));
        unsigned n = walk(PREFIX + i, max_distance(i), found);
        // Cut at the end, drop what the cut makes no longer, keep the longest per price.
        const unsigned low = low_bits(i);
        unsigned kept = 0, last_len = MIN_MATCH - 1, last_price = 0;
        for (unsigned k = 0; k < n; ++k) {
          unsigned len = std::min(found[k].length, limit);
          if (len <= last_len) continue;
          unsigned price = distance_cost(found[k].distance, low);
          if (kept && price == last_price) --kept, matches.pop_back();
          matches.push_back(token(len, found[k].distance));
          ++kept;
          last_len = len;
          last_price = price;
        }
        count[i] = static_cast<uint8_t>(kept);
        if (last_len >= nice_) skip_until = i + last_len;
      }
    }

   private:
    struct Found {
      unsigned length, distance;
    };
    static constexpr unsigned HASH_BITS = 16;
    static constexpr size_t HASH_SIZE = size_t{1} << HASH_BITS;
    static constexpr uint32_t CYCLE = 2 * WINDOW;  // tree slots, by position modulo CYCLE
    static constexpr uint32_t NIL = 0;             // position 0 never enters the tree

    uint32_t hash(size_t p) const {
      uint32_t v = buf_[p] | (buf_[p + 1] << 8) | (buf_[p + 2] << 16);
      return (v * 2654435761u) >> (32 - HASH_BITS);
    }

    // Puts position `at` at the root of its tree and re-hangs the old nodes
    // around it; on the way, matches within `reach` that are longer than
    // all before go to `found`. Returns how many.
    unsigned walk(size_t at, unsigned reach, Found* found) {
      unsigned depth = depth_;
      const uint8_t* cur = &buf_[at];
      uint32_t& head = head_[hash(at)];
      // The heads (256 KB) miss the first-level cache: the next position's
      // is fetched while this one walks, which saves about a tenth of the walk.
      __builtin_prefetch(&head_[hash(at + 1)]);
      uint32_t candidate = head;
      head = static_cast<uint32_t>(at);
      uint32_t* smaller = &son_[2 * (at & (CYCLE - 1))];  // where the next smaller string hangs
      uint32_t* larger = smaller + 1;
      unsigned len_smaller = 0, len_larger = 0, best = MIN_MATCH - 1, n = 0;
      for (;;) {
        const size_t distance = at - candidate;
        if (candidate == NIL || distance > WINDOW || depth-- == 0) {
          *smaller = *larger = NIL;
          return n;
        }
        uint32_t* pair = &son_[2 * (candidate & (CYCLE - 1))];
        const uint8_t* old = cur - distance;
        unsigned len = std::min(len_smaller, len_larger);
        if (old[len] == cur[len]) {
          len = common(old, cur, len, order_);
          if (len > best && found && distance <= reach) {
            best = len;
            found[n++] = {len == order_ ? common(old, cur, len, MAX_MATCH) : len, static_cast<unsigned>(distance)};
          }
          if (len == order_) {  // the same string as far as the tree sorts: the new node takes its place
            *smaller = pair[0];
            *larger = pair[1];
            return n;
          }
        }
        if (old[len] < cur[len]) {
          *smaller = candidate;
          smaller = pair + 1;
          candidate = *smaller;
          len_smaller = len;
        } else {
          *larger = candidate;
          larger = pair;
          candidate = *larger;
          len_larger = len;
        }
      }
    }

    // Length of the common start of a and b, known to share `len` bytes, at most `most`.
    static unsigned common(const uint8_t* a, const uint8_t* b, unsigned len, unsigned most) {
      while (len + 8 <= most) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + static_cast<unsigned>(__builtin_ctzll(x ^ y) >> 3);
        len += 8;
      }
      while (len < most && a[len] == b[len]) ++len;
      return len;
    }

    const uint8_t* buf_;  // the spaces, the data, room behind it
    size_t size_;         // of the data: matches end there, also the first half's
    unsigned depth_, order_, nice_;
    std::vector<uint32_t> head_, son_;
  };

  size_t size_, split_;
  LargeArray<uint8_t> buf_;
  LargeArray<uint8_t> count_;
  LargeArray<uint32_t> first_, second_;  // the halves' matches
  std::vector<const uint32_t*> segment_start_;
};

struct Parse {
  LargeArray<uint32_t> tokens;
  std::vector<uint64_t> f;  // uses of each symbol, the end code included
  uint64_t distance_bits = 0;
};

// The longest match wherever there is one: a quick parse whose counts give
// the first prices. Its tokens are seldom wanted, only when no later parse
// beats it: they are kept only when asked for.
Parse longest_first(const MatchTable& table, bool keep_tokens) {
  Parse p;
  p.f.assign(SYMBOLS, 0);
  const uint8_t* count = table.count();
  const uint32_t* m = nullptr;
  auto step_over = [&](size_t k) {  // the matches of position k
    if (k % SEGMENT == 0) m = table.segment_matches(k / SEGMENT);
    m += count[k];
  };
  for (size_t i = 0; i < table.size();) {
    step_over(i);
    const uint32_t best = count[i] ? m[-1] : token(0, 0);  // the longest comes last
    if (keep_tokens) p.tokens.push_back(best);
    if (!best) {
      ++p.f[table.byte(i++)];
      continue;
    }
    const unsigned len = token_length(best);
    ++p.f[LENGTH_BIAS + len];
    p.distance_bits += distance_cost(token_distance(best), low_bits(i));
    for (size_t k = i + 1; k < i + len; ++k) step_over(k);
    i += len;
  }
  ++p.f[END_OF_STREAM];
  return p;
}

// Cheapest parses of the matches for given prices (bits); INF forbids a
// symbol.
class Parser {
 public:
  explicit Parser(const MatchTable& table) : table_(table) {
    for (int half = 0; half < (table.split() ? 2 : 1); ++half) step_[half].resize(SEGMENT + 1);
  }

  // With a stride above 1 only every stride-th segment is parsed, for
  // counts alone: a cheap look at what a whole parse would use.
  Parse parse(const std::vector<uint32_t>& price, size_t stride) {
    const size_t segments = (table_.size() + SEGMENT - 1) / SEGMENT;
    const size_t middle = table_.split() ? segments / 2 : segments;
    Parse p, later;
    p.tokens.reserve(stride == 1 ? table_.size() / 4 : 0);
    p.f.assign(SYMBOLS, 0);
    later.f.assign(SYMBOLS, 0);
    in_halves(table_.split(), [&](int half) {
      Parse& out = half ? later : p;
      for (size_t seg = half ? middle : 0; seg < (half ? segments : middle); ++seg)
        if (seg % stride == 0)
          parse_segment(seg * SEGMENT, std::min(table_.size(), (seg + 1) * SEGMENT), table_.segment_matches(seg), price,
                        step_[half], out, stride == 1);
    });
    p.tokens.insert(p.tokens.end(), later.tokens.begin(), later.tokens.end());
    for (unsigned s = 0; s < SYMBOLS; ++s) p.f[s] += later.f[s];
    p.distance_bits += later.distance_bits;
    ++p.f[END_OF_STREAM];
    return p;
  }

 private:
  struct Step {
    uint32_t cost;  // bits to get here
    uint32_t from;  // the token that gets here so cheaply
  };

  void parse_segment(size_t start, size_t end, const uint32_t* m, const std::vector<uint32_t>& price,
                     std::vector<Step>& step, Parse& out, bool keep_tokens) const {
    const size_t size = end - start;
    const uint8_t* count = table_.count() + start;
    const uint32_t* length_price = price.data() + LENGTH_BIAS;
    for (size_t i = 0; i <= size; ++i) step[i].cost = INF;
    step[0].cost = 0;
    for (size_t i = 0; i < size; ++i) {
      const uint32_t here = step[i].cost;
      const uint8_t b = table_.byte(start + i);
      if (here + price[b] < step[i + 1].cost) step[i + 1] = {here + price[b], token(0, 0)};
      if (!count[i]) continue;
      const unsigned n = low_bits(start + i);
      const unsigned limit = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, size - i));
      Step* at = &step[i];
      unsigned done = MIN_MATCH - 1;
      for (const uint32_t* last = m + count[i]; m != last; ++m) {
        const unsigned len = std::min(token_length(*m), limit), dist = token_distance(*m);
        const uint32_t base = here + distance_cost(dist, n);
        for (unsigned l = done + 1; l <= len; ++l) {
          const uint32_t total = base + length_price[l];
          if (total < at[l].cost) at[l] = {total, token(l, dist)};
        }
        done = std::max(done, len);
      }
    }
    const size_t first = out.tokens.size();
    for (size_t i = size; i > 0;) {
      const uint32_t t = step[i].from;
      if (keep_tokens) out.tokens.push_back(t);
      const unsigned len = token_length(t);
      if (len) {
        i -= len;
        ++out.f[LENGTH_BIAS + len];
        out.distance_bits += distance_cost(token_distance(t), low_bits(start + i));
      } else {
        --i;
        ++out.f[table_.byte(start + i)];
      }
    }
    std::reverse(out.tokens.begin() + static_cast<std::ptrdiff_t>(first), out.tokens.end());
  }

  const MatchTable& table_;
  std::vector<Step> step_[2];  // one for each half
};

size_t distinct(const std::vector<uint64_t>& f) {
  return static_cast<size_t>(std::count_if(f.begin(), f.end(), [](uint64_t x) { return x != 0; }));
}

// Code lengths for the counts; a lone symbol gets a partner, as a tree needs two leaves.
std::vector<uint8_t> code_lengths(std::vector<uint64_t> w) {
  if (distinct(w) < 2) w[w[0] ? 1 : 0] = 1;
  return limited_code_lengths(w, MAX_CODE_LENGTH);
}

unsigned bit_width(uint32_t v) {
  unsigned width = 1;
  while ((1u << width) <= v) ++width;
  return width;
}

// Size in bits of the stream a parse makes with the given code lengths.
uint64_t stream_bits(const Parse& p, const std::vector<uint8_t>& len) {
  uint64_t bits = p.distance_bits;
  unsigned leaves = 0, highest = 0;
  for (unsigned s = 0; s < SYMBOLS; ++s)
    if (len[s]) {
      bits += p.f[s] * len[s];
      ++leaves;
      highest = s;
    }
  const unsigned node_count = 2 * (leaves - 1);
  return bits + 24 + uint64_t{node_count} * bit_width(node_count + highest);
}

// Prices for the next parse: code lengths where known, a guess elsewhere.
std::vector<uint32_t> prices_from(const std::vector<uint8_t>& len, const std::vector<bool>& allowed) {
  std::vector<uint32_t> price(SYMBOLS);
  for (unsigned s = 0; s < SYMBOLS; ++s) price[s] = !allowed[s] ? INF : len[s] ? len[s] : MAX_CODE_LENGTH + 1;
  return price;
}

std::vector<uint8_t> write_stream(const Parse& p, const std::vector<uint8_t>& len, const uint8_t* data) {
  // The tree: canonical codes for the lengths, first bit taken as the high bit.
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
  size_t leaves = 0;
  for (unsigned s = 0; s < SYMBOLS; ++s) {
    if (!len[s]) continue;
    ++leaves;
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
  for (uint32_t v : table) width = std::max(width, bit_width(v));

  LsbBitWriter out;
  out.reserve(stream_bits(p, len) / 8 + 1);
  out.put(node_count, 16);
  out.put(width, 8);
  for (uint32_t v : table) out.put(v, width);
  size_t produced = 0;
  for (uint32_t t : p.tokens) {
    const unsigned length = token_length(t);
    if (length == 0) {
      const uint8_t b = data[produced++];
      out.put(code[b], len[b]);
      continue;
    }
    unsigned s = LENGTH_BIAS + length, n = low_bits(produced), d = token_distance(t) - 1u;
    out.put(code[s], len[s]);
    out.put(DISTANCE_CODEWORD[d >> n], distance_code_bits(d >> n));
    out.put(d & ((1u << n) - 1), n);
    produced += length;
  }
  out.put(code[END_OF_STREAM], len[END_OF_STREAM]);
  return out.finish();
}

}  // namespace

std::vector<uint8_t> encode_lz_huffman(const uint8_t* data, size_t size) {
  return encode_lz_huffman(data, size, LzHuffmanLevel::Default);
}

std::vector<uint8_t> encode_lz_huffman(const uint8_t* data, size_t size, LzHuffmanLevel level) {
  const work_threads::AtWork at_work;
  const Settings settings = settings_for(level);
  const MatchTable table(data, size, settings);
  std::vector<bool> allowed(SYMBOLS, true);

  std::vector<uint64_t> hist(256, 0);  // bytes of the data
  for (size_t i = 0; i < size; ++i) ++hist[data[i]];
  std::vector<uint32_t> price;

  // The first parse takes the longest match wherever there is one; each
  // parse after it prices symbols by the code the previous one gets. Long
  // data first has a few parses of a sample of its segments, whose counts
  // set the prices of the whole parses. The smallest whole stream wins. A
  // tree holds at most 315 leaves: when a parse uses more symbols, only the
  // lengths that cover the most bytes stay allowed in the next one.
  const size_t stride = size >= SAMPLED_FROM ? settings.sample_stride : 1;
  Parse best;
  std::vector<uint8_t> best_len;
  uint64_t best_bits = std::numeric_limits<uint64_t>::max();
  // Short data is parsed whole throughout.
  const unsigned whole_limit = settings.passes + (stride > 1 ? 0 : settings.sample_parses);
  unsigned parses = 0, whole_parses = 0, narrowings = 0;
  bool best_is_first = false;  // the longest-first parse, whose tokens are not kept
  Parser parser(table);
  for (;;) {
    const bool sample = parses > 0 && parses <= settings.sample_parses && stride > 1;
    Parse p = parses == 0 ? longest_first(table, false) : parser.parse(price, sample ? stride : 1);
    ++parses;
    if (distinct(p.f) > MAX_LEAVES) {
      // Literals the next parse may add still need room: the first time a
      // few are set aside, from the third time every byte of the data.
      size_t literals = 0;
      for (unsigned s = 0; s < 256; ++s) literals += (narrowings < 2 ? p.f[s] : hist[s]) != 0;
      size_t spare = narrowings == 0 ? 4 : 0;
      size_t budget = MAX_LEAVES - 1 - std::min<size_t>(256, literals + spare);
      std::vector<unsigned> lengths;
      for (unsigned l = MIN_MATCH; l <= MAX_MATCH; ++l)
        if (p.f[LENGTH_BIAS + l] && allowed[LENGTH_BIAS + l]) lengths.push_back(l);
      std::stable_sort(lengths.begin(), lengths.end(), [&](unsigned a, unsigned b) {
        return p.f[LENGTH_BIAS + a] * a > p.f[LENGTH_BIAS + b] * b;
      });
      if (lengths.size() > budget) lengths.resize(budget);
      std::fill(allowed.begin() + LENGTH_BIAS + MIN_MATCH, allowed.end(), false);
      for (unsigned l : lengths) allowed[LENGTH_BIAS + l] = true;
      ++narrowings;
      price = prices_from(code_lengths(p.f), allowed);
      continue;
    }
    std::vector<uint8_t> len = code_lengths(p.f);
    if (!sample) {
      const uint64_t bits = stream_bits(p, len);
      const bool smaller = bits < best_bits;
      if (smaller) {
        best_bits = bits;
        best = std::move(p);
        best_len = len;
        best_is_first = parses == 1;
      }
      if (parses > 1 && (++whole_parses >= whole_limit || (settings.until_no_gain && !smaller))) break;
    }
    price = prices_from(len, allowed);
  }
  if (best_is_first) best = longest_first(table, true);
  return write_stream(best, best_len, data);
}
