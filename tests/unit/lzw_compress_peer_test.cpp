// Against the Unix compress: its block-mode streams, header removed, decode
// byte for byte under every split, and the encoder's streams with the header
// added come back whole through uncompress.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "decoder_harness.h"
#include "encoders/lzw_encoder.h"
#include "lzw_test_support.h"

using harness::Bytes;

namespace {

bool have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/sfx86-lzw-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell command; false when it fails.
bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

Bytes own_executable(size_t limit) {
  Bytes exe = read_file("/proc/self/exe");
  if (exe.size() > limit) exe.resize(limit);
  return exe;
}

struct Sample {
  std::string name;
  Bytes data;
};

std::vector<Sample> samples() {
  return {
      {"text", lzw_test::make_text(400000, 21)},
      {"executable", own_executable(600000)},
      {"binary", lzw_test::make_binary(300000, 22)},
      {"random", lzw_test::make_random(300000, 23)},
      {"repetitive", lzw_test::make_repetitive(400000)},
  };
}

void decode_everywhere(const Bytes& stream, unsigned max_width, const Bytes& expected, const std::string& what) {
  lzw_test::LzwUnderTest lzw(max_width, false);
  for (const auto& schedule : harness::standard_schedules()) {
    auto r = harness::run(lzw.decoder, stream, schedule);
    ASSERT_TRUE(r.done) << what << " / " << schedule.name << ": " << r.problem;
    ASSERT_EQ(r.consumed, stream.size()) << what << " / " << schedule.name;
    ASSERT_TRUE(r.output == expected) << what << " / " << schedule.name << ": " << r.output.size()
                                      << " bytes, expected " << expected.size();
  }
}

// compress -b width -c, with its 3-byte header checked and removed.
Bytes compress_stream(const TempDir& dir, const Bytes& data, unsigned width) {
  write_file(dir.file("in"), data);
  if (!run("compress -b " + std::to_string(width) + " -c '" + dir.file("in") + "' > '" + dir.file("in.Z") + "'"))
    ADD_FAILURE() << "compress failed";
  Bytes z = read_file(dir.file("in.Z"));
  if (z.size() < 3 || z[0] != 0x1F || z[1] != 0x9D || z[2] != (0x80 | width)) {
    ADD_FAILURE() << "unexpected header";
    return {};
  }
  return Bytes(z.begin() + 3, z.end());
}

}  // namespace

TEST(LzwCompressPeer, CompressStreamsDecode) {
  if (!have("compress")) GTEST_SKIP() << "compress is not installed";
  TempDir dir;
  for (const auto& s : samples()) {
    for (unsigned width = 10; width <= 13; ++width) {
      Bytes stream = compress_stream(dir, s.data, width);
      decode_everywhere(stream, width, s.data, s.name + " -b " + std::to_string(width));
    }
  }
}

// Nine bits only on inputs short enough to leave the table below 512
// entries: past that compress writes 9-bit codes where its own reader (and
// ours) takes 10 bits.
TEST(LzwCompressPeer, NineBitStreamsOfShortInputs) {
  if (!have("compress")) GTEST_SKIP() << "compress is not installed";
  TempDir dir;
  for (const auto& s : samples()) {
    Bytes short_data(s.data.begin(), s.data.begin() + 250);
    Bytes stream = compress_stream(dir, short_data, 9);
    decode_everywhere(stream, 9, short_data, s.name + " -b 9");
  }
}

// Both the classic reader (compress -d) and uncompress, where installed.
TEST(LzwCompressPeer, EncoderStreamsUncompress) {
  std::vector<std::string> readers;
  if (have("compress")) readers.push_back("compress -d -c");
  if (have("uncompress")) readers.push_back("uncompress -c");
  if (readers.empty()) GTEST_SKIP() << "neither compress nor uncompress is installed";
  TempDir dir;
  for (const auto& s : samples()) {
    for (unsigned width = 9; width <= 13; ++width) {
      // Nine bits: past 256 codes the readers take 10-bit codes, as we write them.
      Bytes data = width == 9 ? Bytes(s.data.begin(), s.data.begin() + 20000) : s.data;
      Bytes stream = encode_lzw(data.data(), data.size(), width, false);
      Bytes z = {0x1F, 0x9D, static_cast<uint8_t>(0x80 | width)};
      z.insert(z.end(), stream.begin(), stream.end());
      write_file(dir.file("enc.Z"), z);
      for (const auto& reader : readers) {
        ASSERT_TRUE(run(reader + " '" + dir.file("enc.Z") + "' > '" + dir.file("out") + "'"))
            << reader << " on " << s.name << " width " << width;
        Bytes back = read_file(dir.file("out"));
        ASSERT_TRUE(back == data) << reader << " on " << s.name << " width " << width << ": " << back.size()
                                  << " bytes, expected " << data.size();
      }
    }
  }
}

// The encoder makes streams no larger than compress does, give or take.
TEST(LzwCompressPeer, EncoderSizeMatchesCompress) {
  if (!have("compress")) GTEST_SKIP() << "compress is not installed";
  TempDir dir;
  for (const auto& s : samples()) {
    // The test program itself differs from build to build: its size is no
    // fixed yardstick.
    if (s.name == "executable") continue;
    Bytes theirs = compress_stream(dir, s.data, 13);
    Bytes ours = encode_lzw(s.data.data(), s.data.size(), 13, false);
    EXPECT_LE(ours.size(), theirs.size() + theirs.size() / 50 + 16) << s.name;
  }
}
