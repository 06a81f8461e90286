// Choosing and checking the compression of one member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/archive_io.h"

namespace tool {

constexpr uint8_t METHOD_STORED = 2;

// The stream of data; the encoder may give up and return nothing once its
// stream is sure to be longer than limit bytes.
using Encoder = std::function<Bytes(const uint8_t* data, size_t size, size_t limit)>;

constexpr size_t NO_LIMIT = static_cast<size_t>(-1);

struct Candidate {
  uint8_t method;
  Encoder encode;  // an empty result for non-empty data: not available, or over the limit
  // Encoded and checked before the others, whose limit its size becomes:
  // the method that usually wins, so that the others can give up early.
  bool leads = false;
  // Tried on a long member only where a sample of it shows the candidate
  // near method 11.
  bool probed = false;
};

// Methods 3, 8, 9, 10 and 11 through the encoders of this build.
const std::vector<Candidate>& standard_candidates();
// The same with method 11 at its hardest, for --best.
const std::vector<Candidate>& best_candidates();
// The quick ones among them, for --fast.
const std::vector<Candidate>& fast_candidates();

// Expands a member's stream (method 8: with its width byte) the way the stub
// does, handing each piece of output to sink; false when sink refuses a
// piece, the method is unknown or the decoder misbehaves. True when the
// stream came to its end.
bool expand_stream(uint8_t method, const uint8_t* input, size_t input_size,
                   const std::function<bool(const uint8_t*, uint16_t)>& sink);

// True when stream, expanded by the decoder of method the way the stub
// expands a member, gives exactly data.
bool decodes_back(uint8_t method, const Bytes& stream, const uint8_t* data, size_t size);

struct Encoded {
  uint8_t method = METHOD_STORED;
  Bytes stream;  // empty for a stored member: the data goes in as it is
};

// The smallest verified result among candidates (the first of them on a
// tie), or stored when none is smaller than data. Each result that fails
// verification is passed to warn and the next best is tried. The leading
// candidates are encoded and checked first; the others are then limited to
// the size of the smallest good one, since only a result no larger can win.
// Which one wins does not depend on the leads. On a long member a probed
// candidate is first tried on a sample and passed over when, scaled up, it
// comes out well above that size (methods.cpp says how far): the one place
// where the choice rests on an estimate.
Encoded encode_best(const uint8_t* data, size_t size, const std::vector<Candidate>& candidates,
                    const std::function<void(uint8_t method)>& warn);

// The given method only. Throws "method N is not available" when its encoder
// gives nothing, and a verification message when its result is wrong. Empty
// data is always stored.
Encoded encode_forced(uint8_t method, const uint8_t* data, size_t size,
                      const std::vector<Candidate>& candidates);

}  // namespace tool
