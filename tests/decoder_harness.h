// Drives any decoder the way the expansion pipeline does: compressed bytes
// read in chunks, each chunk offered until it is consumed, rooms of 501 to
// 4,096 bytes, `final` set from the chunk that brings the last byte on.
//
// Every call gets a fresh, exactly sized copy of its input and a fresh
// output area, so a decoder that keeps pointers into earlier input or output,
// or reads or writes outside what it was given, is caught (the sanitizer
// build reports it at once).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace harness {

using Bytes = std::vector<uint8_t>;

struct Decoder {
  std::function<void()> reset;
  // expand(input, available, output, room, final) -> done
  std::function<uint8_t(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint16_t)> expand;
};

// Sizes are taken in turn and repeated from the start when they run out.
struct Schedule {
  std::string name;
  std::vector<uint16_t> chunks;  // input chunk sizes (the input buffer's reads)
  std::vector<uint16_t> rooms;   // rooms offered, call by call
};

struct Outcome {
  Bytes output;
  uint64_t consumed = 0;   // bytes reported consumed over all calls
  uint64_t calls = 0;
  bool done = false;       // the decoder reported completion
  bool stalled = false;    // an identical call after one that did nothing
  bool overrun = false;    // a call reported more than it was given
  std::string problem;     // first contract violation seen, if any
};

// Runs one member through the decoder. Stops at completion, at a stall, or
// once output passes output_limit (a decoder that never ends).
Outcome run(const Decoder& decoder, const Bytes& stream, const Schedule& schedule,
            uint64_t output_limit = 1ull << 30);

// The splits every decoder must give the same answer under: whole input with
// the largest room, one byte at a time with the smallest and the largest room,
// small odd chunks, and seeded random chunks and rooms.
std::vector<Schedule> standard_schedules();

// Random schedule: chunk sizes in [1, max_chunk], rooms in [501, 4096].
Schedule random_schedule(uint32_t seed, uint16_t max_chunk);

}  // namespace harness
