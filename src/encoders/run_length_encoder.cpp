#include "encoders/run_length_encoder.h"

#include <algorithm>

#include "format/methods.h"

std::vector<uint8_t> encode_run_length(const uint8_t* data, size_t size, size_t limit) {
  std::vector<uint8_t> out;
  out.reserve(std::min(size, limit) + size / 64 + 16);
  size_t i = 0;
  while (i < size) {
    if (out.size() > limit) return {};
    // Bytes that neither repeat nor are the escape go out as they are, in
    // one copy.
    size_t plain = i;
    while (plain + 1 < size && data[plain] != data[plain + 1] && data[plain] != RLE_ESCAPE) ++plain;
    out.insert(out.end(), data + i, data + plain);
    i = plain;
    uint8_t x = data[i];
    size_t run = 1;
    while (i + run < size && data[i + run] == x) ++run;
    i += run;
    if (x == RLE_ESCAPE) {
      // A literal 0x90 does not become the byte a count repeats, so a run of
      // them is written pair by pair.
      for (size_t k = 0; k < run; ++k) {
        out.push_back(RLE_ESCAPE);
        out.push_back(0);
      }
      continue;
    }
    // The literal makes x the byte that counts repeat; each 0x90 n after it
    // adds n - 1 copies, which pays from three copies on.
    out.push_back(x);
    size_t owed = run - 1;
    while (owed > 0) {
      if (owed >= 3) {
        size_t copies = owed < size_t{RLE_MAX_COUNT} - 1 ? owed : size_t{RLE_MAX_COUNT} - 1;
        out.push_back(RLE_ESCAPE);
        out.push_back(static_cast<uint8_t>(copies + 1));
        owed -= copies;
      } else {
        out.push_back(x);
        --owed;
      }
    }
  }
  if (out.size() > limit) return {};
  return out;
}
