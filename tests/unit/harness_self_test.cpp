/*
 * Runs a plain copying decoder through the harness under its standard schedules, so that a
 * mismatch points to the harness rather than to decoding logic.
 */
#include <gtest/gtest.h>

#include "decoder_harness.h"

// A decoder that copies its input: every split must give the input back.
TEST(Harness, CopyDecoderGivesInputUnderEverySplit) {
  harness::Decoder copy{[] {}, [](const uint8_t* in, uint16_t& avail, uint8_t* out, uint16_t& room,
                                  uint16_t final) -> uint8_t {
                          uint16_t n = avail < room ? avail : room;
                          for (uint16_t i = 0; i < n; ++i) out[i] = in[i];
                          // Compared before avail is overwritten with the count consumed: with
                          // avail 10 and room 4, n is 4 and the call returns 0.
                          bool all = n == avail;
                          avail = n;
                          room = n;
                          return all && final ? 1 : 0;
                        }};
  harness::Bytes data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  for (const auto& s : harness::standard_schedules()) {
    auto r = harness::run(copy, data, s);
    EXPECT_TRUE(r.done) << s.name << r.problem;
    EXPECT_EQ(r.output, data) << s.name;
  }
}
