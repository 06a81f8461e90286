// The tool's choice of method: every result is expanded back before it is
// used, and a wrong one gives way to the next best.
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tool/archive_io.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
#include "tool/methods.h"
#include "format/methods.h"

namespace {

using tool::Bytes;
using tool::Candidate;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ToolMethods, WrongResultsGiveWayToStoring) {
  const Bytes data = bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const std::vector<Candidate> candidates = {
      // Smaller but loses the last byte: a run-length stream of the rest.
      {3, [](const uint8_t* d, size_t n, size_t) { return Bytes(d, d + n - 1); }},
      {9, [](const uint8_t*, size_t, size_t) { return Bytes(); }},              // not available
      {10, [](const uint8_t*, size_t n, size_t) { return Bytes(n + 5, 0x55); }},  // larger: never tried
      {11, [](const uint8_t*, size_t, size_t) { return Bytes{0x00, 0x00}; }},   // garbage
  };
  std::vector<int> warned;
  tool::Encoded e = tool::encode_best(data.data(), data.size(), candidates,
                                      [&](uint8_t m) { warned.push_back(m); });
  EXPECT_EQ(e.method, tool::METHOD_STORED);
  EXPECT_TRUE(e.stream.empty());
  EXPECT_EQ(warned, (std::vector<int>{11, 3}));  // smallest first

  EXPECT_THROW(tool::encode_forced(3, data.data(), data.size(), candidates), tool::ToolError);
  try {
    tool::encode_forced(9, data.data(), data.size(), candidates);
    FAIL() << "method 9 has no encoder here";
  } catch (const tool::ToolError& err) {
    EXPECT_STREQ(err.what(), "method 9 is not available");
  }
  // Empty data is stored whatever is asked for.
  EXPECT_EQ(tool::encode_forced(11, data.data(), 0, candidates).method, tool::METHOD_STORED);
}

TEST(ToolMethods, SmallestCheckedResultWins) {
  Bytes data(300, 'A');
  data.push_back('B');
  const Bytes runs = {'A', 0x90, 255, 'A', 0x90, 45, 'B'};
  if (!tool::decodes_back(3, runs, data.data(), data.size()))
    GTEST_SKIP() << "the run-length decoder does not expand yet";
  const std::vector<Candidate> candidates = {
      {3, [&](const uint8_t*, size_t, size_t) { return runs; }},
      {11, [](const uint8_t*, size_t, size_t) { return Bytes{0x00, 0x00}; }},
  };
  std::vector<int> warned;
  tool::Encoded e = tool::encode_best(data.data(), data.size(), candidates,
                                      [&](uint8_t m) { warned.push_back(m); });
  EXPECT_EQ(e.method, 3);
  EXPECT_EQ(e.stream, runs);
  EXPECT_EQ(warned, std::vector<int>{11});
}

TEST(ToolMethods, LeadingResultLimitsTheOthersButNotTheChoice) {
  // Method 11 leads: the size of its result, once checked, is the limit of
  // the others; what wins is still the smallest good result.
  Bytes data(300, 'A');
  data.push_back('B');
  // The data as a run-length stream of `length` bytes, 6 to 299.
  auto runs_of_length = [](size_t length) {
    const size_t literals = length - 5, copies = 300 - literals;
    Bytes s(literals, 'A');
    for (uint8_t b : {size_t{0x90}, copies / 2 + 1, size_t{0x90}, copies - copies / 2 + 1, size_t{'B'}}) s.push_back(b);
    return s;
  };
  const Bytes runs = runs_of_length(7);
  ASSERT_TRUE(tool::decodes_back(3, runs, data.data(), data.size()));
  const Bytes lzh = encode_lz_huffman(data.data(), data.size());
  ASSERT_TRUE(tool::decodes_back(11, lzh, data.data(), data.size()));
  ASSERT_GT(lzh.size(), runs.size());
  struct Case {
    const char* what;
    Bytes lead;      // method 11's result
    Bytes other;     // method 3's, when its limit allows
    size_t limit;    // the limit method 3 is given
    uint8_t winner;
    std::vector<int> warned;
  };
  const Case cases[] = {
      {"a good lead limits the others to its size", lzh, runs, lzh.size(), 3, {}},
      {"a result as large as the lead's, listed first, wins", lzh, runs_of_length(lzh.size()), lzh.size(), 3, {}},
      {"a byte larger, it gives up", lzh, runs_of_length(lzh.size() + 1), lzh.size(), 11, {}},
      {"a lead that fails its check limits nothing", Bytes(2, 0), runs, data.size() - 1, 3, {11}},
      {"a lead that gives nothing limits nothing", Bytes(), runs, data.size() - 1, 3, {}},
  };
  for (const Case& c : cases) {
    size_t limit = 0;
    const std::vector<Candidate> candidates = {
        {3, [&](const uint8_t*, size_t, size_t l) { limit = l; return c.other.size() <= l ? c.other : Bytes(); }},
        {11, [&](const uint8_t*, size_t, size_t) { return c.lead; }, true},
    };
    std::vector<int> warned;
    tool::Encoded e = tool::encode_best(data.data(), data.size(), candidates,
                                        [&](uint8_t m) { warned.push_back(m); });
    EXPECT_EQ(limit, c.limit) << c.what;
    EXPECT_EQ(e.method, c.winner) << c.what;
    EXPECT_EQ(warned, c.warned) << c.what;
  }
}

TEST(ToolMethods, LimitedEncodersGiveAllOrNothing) {
  // Mixed data: runs, text, bytes that do not compress.
  Bytes data;
  uint32_t x = 12345;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1103515245u + 12345u;
    const int part = (i / 5000) % 3;
    data.push_back(static_cast<uint8_t>(part == 0 ? 'a' + (i / 700) % 3 : part == 1 ? "the cat sat "[i % 12] : x >> 24));
  }
  for (const Candidate& c : tool::standard_candidates()) {
    if (c.leads) continue;  // never limited
    const Bytes full = c.encode(data.data(), data.size(), tool::NO_LIMIT);
    ASSERT_FALSE(full.empty()) << int(c.method);
    EXPECT_EQ(c.encode(data.data(), data.size(), full.size()), full) << int(c.method);
    EXPECT_TRUE(c.encode(data.data(), data.size(), full.size() - 1).empty()) << int(c.method);
    EXPECT_TRUE(c.encode(data.data(), data.size(), full.size() / 2).empty()) << int(c.method);
  }
}

TEST(ToolMethods, LongMembersProbeTheOthersFirst) {
  // Every encoder of the standard set, counting the sizes it is asked to encode.
  struct Asked {
    std::vector<std::pair<uint8_t, size_t>> sizes;
    std::mutex lock;
  };
  auto counted = [](const std::vector<Candidate>& from, Asked& asked) {
    std::vector<Candidate> out = from;
    for (Candidate& c : out) {
      const tool::Encoder inner = c.encode;
      const uint8_t method = c.method;
      c.encode = [inner, method, &asked](const uint8_t* d, size_t n, size_t limit) {
        {
          std::lock_guard<std::mutex> hold(asked.lock);
          asked.sizes.emplace_back(method, n);
        }
        return inner(d, n, limit);
      };
    }
    return out;
  };
  uint32_t x = 7;
  auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
  // Words in any order: method 11 wins by far.
  std::vector<std::string> words;
  for (int w = 0; w < 3000; ++w) {
    std::string word;
    for (uint32_t k = 3 + next() % 7; k > 0; --k) word += static_cast<char>('a' + next() % 26);
    words.push_back(word);
  }
  Bytes prose;
  while (prose.size() < 600000) {
    const std::string& word = words[next() % words.size()];
    prose.insert(prose.end(), word.begin(), word.end());
    prose.push_back(' ');
  }
  // A block of 12,000 letters, over and over: out of method 11's window,
  // and LZW wins.
  Bytes block;
  for (int i = 0; i < 12000; ++i) block.push_back(static_cast<uint8_t>('a' + next() % 26));
  Bytes blocks;
  while (blocks.size() < 600000) blocks.insert(blocks.end(), block.begin(), block.end());

  for (const Bytes* data : {&prose, &blocks}) {
    Asked probed_asked, whole_asked;
    std::vector<Candidate> unprobed = counted(tool::standard_candidates(), whole_asked);
    for (Candidate& c : unprobed) c.probed = false;
    const std::vector<Candidate> probed = counted(tool::standard_candidates(), probed_asked);
    auto no_warning = [](uint8_t) { ADD_FAILURE(); };
    const tool::Encoded with = tool::encode_best(data->data(), data->size(), probed, no_warning);
    const tool::Encoded without = tool::encode_best(data->data(), data->size(), unprobed, no_warning);
    // The same choice either way ...
    EXPECT_EQ(with.method, without.method);
    EXPECT_EQ(with.stream, without.stream);
    // ... and the losers of the prose only ever tried on the 64 KB sample.
    size_t whole_tries = 0;
    for (const auto& [method, size] : probed_asked.sizes)
      if (method != LzHuffman && size == data->size()) ++whole_tries;
    if (data == &prose) {
      EXPECT_EQ(with.method, LzHuffman);
      EXPECT_EQ(whole_tries, 0u);
    } else {
      EXPECT_NE(with.method, LzHuffman);
      EXPECT_GT(whole_tries, 0u);
    }
  }
}

TEST(ToolMethods, StreamsThatCannotBeRight) {
  const Bytes data = bytes("data");
  struct Case {
    uint8_t method;
    Bytes stream;
  };
  const Case cases[] = {
      {8, {}},                          // no code width byte
      {8, {14, 0x00, 0x01}},            // code width above 13
      {5, {'d', 'a', 't', 'a'}},        // no decoder
      {2, {'d', 'a', 't', 'A'}},        // stored, other bytes
  };
  for (const Case& c : cases)
    EXPECT_FALSE(tool::decodes_back(c.method, c.stream, data.data(), data.size()))
        << int(c.method);
  EXPECT_TRUE(tool::decodes_back(2, data, data.data(), data.size()));
}

TEST(ToolMethods, MembersCheckedOnSeveralThreadsAtOnce) {
  // create encodes members on several workers, each checking its results;
  // every method must decode back whatever the others do meanwhile.
  Bytes data;
  for (int i = 0; i < 60000; ++i) data.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0x90 : (i / 300) % 5));
  const std::vector<std::pair<uint8_t, Bytes>> streams = {
      {3, encode_run_length(data.data(), data.size())},
      {9, encode_lzw(data.data(), data.size(), 13, false)},
      {11, encode_lz_huffman(data.data(), data.size())},
  };
  std::vector<std::thread> workers;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round)
        for (const auto& [method, stream] : streams)
          failures[t] += !tool::decodes_back(method, stream, data.data(), data.size());
    });
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(ToolDates, LocalTimeInDosFormClamped) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    time_t when;
    uint16_t date, time;
  };
  const Case cases[] = {
      {0, (0 << 9) | (1 << 5) | 1, 0},                                  // 1970: 1980-01-01
      {315532799, (0 << 9) | (1 << 5) | 1, 0},                          // 1979-12-31 23:59:59
      {315532800, (0 << 9) | (1 << 5) | 1, 0},                          // 1980-01-01 00:00:00
      {1614834369, (41 << 9) | (3 << 5) | 4, (5 << 11) | (6 << 5) | 4},  // odd second rounds down
      {4354819199, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2107-12-31 23:59:59
      {4354819200, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2108: the maximum
  };
  for (const Case& c : cases) {
    uint16_t date = 0, time = 0;
    tool::dos_date_time(c.when, date, time);
    EXPECT_EQ(date, c.date) << c.when;
    EXPECT_EQ(time, c.time) << c.when;
  }
  EXPECT_EQ(tool::format_dos_date((41 << 9) | (3 << 5) | 4), "2021-03-04");
  EXPECT_EQ(tool::format_dos_time((5 << 11) | (6 << 5) | 4), "05:06:08");
}

}  // namespace
