/*
 * Expands one archive member by moving it in chunks from d.read through a decoder to d.write.
 * drive_member picks and resets the decoder for the method, then drive_decoder loops: the outer
 * loop reads input, the inner one calls the decoder until that chunk is used up. Output gathers in
 * d.output, with d.fill counting the bytes not yet written, while the CRC and the produced total
 * grow with each call.
 */
#include "extract/member_driver.h"

#include "decoders/adaptive_lzw.h"
#include "decoders/lz_huffman.h"
#include "decoders/lzw.h"
#include "decoders/run_length.h"
#include "extract/crc16.h"

namespace {

uint8_t expand_run_length(const uint8_t SFX_IN* input, uint16_t& available, uint8_t SFX_OUT* output,
                          uint16_t& room, uint8_t* state, uint16_t final, DecoderContext*) {
  return RunLengthDecoder::expand(input, available, output, room, *reinterpret_cast<RunLengthState*>(state), final);
}

}  // namespace

bool flush_output(MemberDriver& d) {
  if (d.fill == 0) return true;
  if (!d.write(d, d.fill)) return false;
  d.fill = 0;
  return true;
}

MemberEnd drive_member(MemberDriver& d, uint8_t method) {
  uint8_t* const workspace = d.workspace;
  uint8_t* state = workspace;
  ExpandFunction expand;
  switch (method) {
    case Stored:
      expand = nullptr;
      break;
    case RunLength:
      RunLengthDecoder::reset(*d.run_length);
      state = reinterpret_cast<uint8_t*>(d.run_length);
      expand = expand_run_length;
      break;
    case LzwRle: {
      const uint16_t got = d.read(d, 1);
      if (got == READ_FAILED) return MemberEnd::Failed;
      if (got == 0) return MemberEnd::NoWidth;
      d.width = d.input[0];
      if (d.width > LARGEST_METHOD8_WIDTH) return MemberEnd::TooWide;
      LzwDecoder::reset(workspace, d.width, 1, d.decoder_context);
      // The width byte counts in the compressed size but is not part of the code stream, so a
      // member of 100 bytes leaves 99 for drive_decoder to read.
      --d.compressed_size;
      expand = LzwDecoder::expand;
      break;
    }
    case Lzw13:
      LzwDecoder::reset(workspace, 13, 0, d.decoder_context);
      expand = LzwDecoder::expand;
      break;
    case AdaptiveLzw:
      AdaptiveLzwDecoder::reset(workspace);
      expand = AdaptiveLzwDecoder::expand;
      break;
    default:
      LzHuffmanDecoder::reset(workspace);
      expand = LzHuffmanDecoder::expand;
      break;
  }
  return drive_decoder(d, expand, state);
}

MemberEnd drive_decoder(MemberDriver& d, ExpandFunction expand, uint8_t* state) {
  d.produced = 0;
  d.crc = 0;
  d.fill = 0;
  uint32_t total_read = 0;
  uint8_t idle_calls = 0;
  for (;;) {
    const uint32_t left = d.compressed_size - total_read;
    uint16_t chunk_left = d.read(d, left < d.input_size ? static_cast<uint16_t>(left) : d.input_size);
    if (chunk_left == READ_FAILED) return MemberEnd::Failed;
    total_read += chunk_left;
    // A read of nothing also counts as final, so input that ends early still tells the decoder to
    // finish. Once the last byte is consumed, further rounds read 0 bytes and let the decoder hand
    // over output it still holds.
    const uint16_t final = (chunk_left == 0 || total_read == d.compressed_size) ? 1 : 0;
    uint16_t input_pos = 0;
    for (;;) {
      uint8_t SFX_OUT* stretch;
      uint16_t produced, consumed;
      uint8_t done;
      if (expand == nullptr) {
        // Stored: the chunk is the output, written from where it was read.
        stretch = d.output;
        produced = consumed = chunk_left;
        d.fill = chunk_left;
        if (!flush_output(d)) return MemberEnd::Failed;
        done = static_cast<uint8_t>(final);
      } else {
        uint16_t free = static_cast<uint16_t>(d.output_size - d.fill);
        if (free <= FLUSH_THRESHOLD) {
          if (!flush_output(d)) return MemberEnd::Failed;
          free = d.output_size;
        }
        const uint16_t room = free < MAX_ROOM ? free : MAX_ROOM;
        stretch = d.output + d.fill;
        produced = room;
        consumed = chunk_left;
        done = expand(d.input + input_pos, consumed, stretch, produced, state, final, d.decoder_context);
        // Tested before the counts are used: a consumed above chunk_left would wrap the 16-bit
        // subtraction below.
        if (consumed > chunk_left || produced > room) return MemberEnd::Overrun;
        // A decoder that neither consumes nor produces would be called
        // forever with the same arguments.
        idle_calls = (consumed == 0 && produced == 0) ? idle_calls + 1 : 0;
        // Two idle calls in a row are tolerated, even across chunks; the third ends the member.
        if (idle_calls > 2) return MemberEnd::Stalled;
        d.fill = static_cast<uint16_t>(d.fill + produced);
        input_pos = static_cast<uint16_t>(input_pos + consumed);
      }
      d.crc = crc16_update(d.crc, produced, stretch);
      d.produced += produced;
      d.progress(d);
      // Decoded bytes may still wait in d.output here, d.fill of them, so the caller has to run
      // flush_output after Complete.
      if (done == 1) return MemberEnd::Complete;
      chunk_left = static_cast<uint16_t>(chunk_left - consumed);
      if (chunk_left == 0) break;
    }
  }
}
