/*
 * Feeds one member to a decoder in pieces and checks after every call that the decoder keeps its
 * side of the contract. A schedule decides both splits: a new chunk size is drawn when the last
 * chunk is used up, a new room size for each call. Output and counts gather in one Outcome until
 * the decoder reports completion or a check ends the run. The schedule builders give fixed or
 * seeded lists.
 */
#include "decoder_harness.h"

#include <algorithm>
#include <random>

namespace harness {

// Both lists of the schedule must hold at least one size, because the indexes are taken modulo
// their lengths.
Outcome run(const Decoder& decoder, const Bytes& stream, const Schedule& schedule,
            uint64_t output_limit) {
  Outcome out;
  decoder.reset();
  size_t chunk_index = 0, room_index = 0;
  size_t total_read = 0;
  Bytes chunk;
  size_t chunk_pos = 0;
  uint16_t final = 0;

  auto read_chunk = [&] {
    uint16_t want = schedule.chunks[chunk_index++ % schedule.chunks.size()];
    size_t n = std::min<size_t>(want, stream.size() - total_read);
    chunk.assign(stream.begin() + static_cast<std::ptrdiff_t>(total_read),
                 stream.begin() + static_cast<std::ptrdiff_t>(total_read + n));
    chunk_pos = 0;
    total_read += n;
    // An empty stream gives an empty first chunk with final already 1. So does a read past the
    // end, which lets a decoder with output still pending go on without input.
    final = (n == 0 || total_read == stream.size()) ? 1 : 0;
  };
  read_chunk();

  uint16_t last_available = 0xFFFF, last_room = 0xFFFF;
  bool last_idle = false;
  for (;;) {
    uint16_t room = schedule.rooms[room_index++ % schedule.rooms.size()];
    uint16_t available = static_cast<uint16_t>(chunk.size() - chunk_pos);
    // Exactly sized copies: anything outside them is an overrun.
    Bytes in(chunk.begin() + static_cast<std::ptrdiff_t>(chunk_pos), chunk.end());
    Bytes outbuf(room, 0xCD);
    uint16_t avail_io = available, room_io = room;
    uint8_t done = decoder.expand(in.empty() ? nullptr : in.data(), avail_io, outbuf.data(),
                                  room_io, final);
    ++out.calls;
    // This check must come before the counts are used: a room_io above room would make the insert
    // below read past the end of outbuf.
    if (avail_io > available || room_io > room) {
      out.overrun = true;
      out.problem = "call " + std::to_string(out.calls) + " reported consumed " +
                    std::to_string(avail_io) + "/" + std::to_string(available) + ", written " +
                    std::to_string(room_io) + "/" + std::to_string(room);
      return out;
    }
    out.output.insert(out.output.end(), outbuf.begin(), outbuf.begin() + room_io);
    out.consumed += avail_io;
    if (done == 1) {
      out.done = true;
      return out;
    }
    bool idle = avail_io == 0 && room_io == 0;
    if (idle && last_idle && last_available == available && last_room == room) {
      out.stalled = true;
      out.problem = "identical call after a call that did nothing";
      return out;
    }
    last_idle = idle;
    last_available = available;
    last_room = room;
    if (out.output.size() > output_limit) {
      out.problem = "output passed the limit";
      return out;
    }
    chunk_pos += avail_io;
    if (chunk_pos == chunk.size()) read_chunk();
  }
}

Schedule random_schedule(uint32_t seed, uint16_t max_chunk) {
  std::mt19937 rng(seed);
  Schedule s;
  s.name = "random-" + std::to_string(seed) + "-" + std::to_string(max_chunk);
  std::uniform_int_distribution<int> chunk(1, max_chunk), room(501, 4096);
  // The lists differ in length, so if every call used up its chunk, the same pairs of sizes would
  // come round only after 97 * 89 = 8,633 calls.
  for (int i = 0; i < 97; ++i) s.chunks.push_back(static_cast<uint16_t>(chunk(rng)));
  for (int i = 0; i < 89; ++i) s.rooms.push_back(static_cast<uint16_t>(room(rng)));
  return s;
}

std::vector<Schedule> standard_schedules() {
  std::vector<Schedule> all = {
      {"whole", {65024}, {4096}},
      {"whole-small-room", {65024}, {501}},
      {"bytewise-small-room", {1}, {501}},
      {"bytewise-large-room", {1}, {4096}},
      {"odd-chunks", {3, 1, 7, 2, 13, 5}, {501, 4096, 777, 1024, 502}},
      {"buffer-1024", {1024}, {4096, 3596, 2000}},
      {"buffer-513", {513}, {501}},
  };
  for (uint32_t seed = 1; seed <= 3; ++seed) all.push_back(random_schedule(seed, 64));
  all.push_back(random_schedule(4, 4000));
  return all;
}

}  // namespace harness
