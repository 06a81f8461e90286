// Self-extracting files made by the tool with every method, run as a user
// runs them: every member must come out byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e_support.h"

using namespace e2e;

namespace {

struct Corpus {
  std::string name;
  Bytes data;
};

// Must give the same bytes on every call: the test calls it once to write the sources and again to
// check the results.
std::vector<Corpus> corpus() {
  std::string prose;
  const char* words[] = {"archive", "member", "the", "expands", "window", "code", "table", "of", "a", "DOS"};
  // The i / 13 term shifts the word cycle every 13 words: i = 13 gives (91 + 1) % 10 = 2, "the".
  // Every 17th word, from the first, ends a line.
  for (int i = 0; i < 40000; ++i) prose += std::string(words[(i * 7 + i / 13) % 10]) + (i % 17 ? " " : "\r\n");
  Bytes runs;
  // Of every 900 bytes the first 300 are 0x90 and the rest follow i / 1000: bytes 900 to 1199 are
  // 0x90, 1200 to 1799 are 1.
  for (int i = 0; i < 250000; ++i) runs.push_back(static_cast<uint8_t>((i / 300) % 3 == 0 ? 0x90 : (i / 1000) & 0xFF));
  Bytes mixed = random_bytes(70000, 5);
  // Every third byte becomes a value from 0 to 15, such as 2 at i = 18, between random neighbours.
  for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = static_cast<uint8_t>(i & 0x0F);
  return {{"PROSE.TXT", Bytes(prose.begin(), prose.end())},
          {"RUNS.DAT", runs},
          {"MIXED.BIN", mixed},
          {"RANDOM.BIN", random_bytes(5000, 9)},
          {"ONE.TXT", text("x")},
          {"EMPTY.TXT", {}}};
}

}  // namespace

class MethodsEndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(MethodsEndToEnd, EveryMemberComesOutExactly) {
  TempDir src, out;
  std::vector<std::string> argv = {SFX86_TOOL, "create", "-m", GetParam(), "-o", out.path + "/SETUP.EXE"};
  for (const Corpus& c : corpus()) {
    write_file(src.path + "/" + c.name, c.data);
    argv.push_back(src.path + "/" + c.name);
  }
  RunResult made = run(argv, src.path);
  // Only a method the tool reports as not available skips the test; other failures reach the
  // assertion below.
  if (made.status != 0 && made.err.find("not available") != std::string::npos)
    GTEST_SKIP() << made.err;
  ASSERT_EQ(made.status, 0) << made.err;

  RunResult r = run({out.path + "/SETUP.EXE"}, out.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("CRC mismatch"), std::string::npos) << r.out;
  for (const Corpus& c : corpus()) EXPECT_EQ(read_file(out.path + "/" + c.name), c.data) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodsEndToEnd,
                         ::testing::Values("2", "3", "8", "9", "10", "11", "auto"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return "method_" + p.param; });
