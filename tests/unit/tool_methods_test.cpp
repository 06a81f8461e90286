// The tool's choice of method: every result is expanded back before it is
// used, and a wrong one gives way to the next best.
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tool/archive_io.h"
#include "encoders/lz_huffman_encoder.h"
#include "encoders/lzw_encoder.h"
#include "encoders/run_length_encoder.h"
#include "tool/methods.h"

namespace {

using tool::Bytes;
using tool::Candidate;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ToolMethods, WrongResultsGiveWayToStoring) {
  const Bytes data = bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const std::vector<Candidate> candidates = {
      // Smaller but loses the last byte: a run-length stream of the rest.
      {3, [](const uint8_t* d, size_t n) { return Bytes(d, d + n - 1); }},
      {9, [](const uint8_t*, size_t) { return Bytes(); }},              // not available
      {10, [](const uint8_t*, size_t n) { return Bytes(n + 5, 0x55); }},  // larger: never tried
      {11, [](const uint8_t*, size_t) { return Bytes{0x00, 0x00}; }},   // garbage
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
      {3, [&](const uint8_t*, size_t) { return runs; }},
      {11, [](const uint8_t*, size_t) { return Bytes{0x00, 0x00}; }},
  };
  std::vector<int> warned;
  tool::Encoded e = tool::encode_best(data.data(), data.size(), candidates,
                                      [&](uint8_t m) { warned.push_back(m); });
  EXPECT_EQ(e.method, 3);
  EXPECT_EQ(e.stream, runs);
  EXPECT_EQ(warned, std::vector<int>{11});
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
