// The configuration blocks a stub image holds: one per program, so two in
// a dual stub, and never a block the stub's programs do not read.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/stub_configuration.h"
#include "tool/archive_io.h"
#include "tool/stub_image.h"

namespace {

using tool::Bytes;

// Builds small stub images in memory and checks where the tool finds configuration blocks in them
// and what it writes there. An image is one program, or a DOS program with a PE program behind it,
// and this offset divides the two. Tests place bare signatures with block_at, pass the image to
// locate_stub_configurations, and hand the positions it returns to write_stub_configurations.
constexpr size_t DOS_IMAGE_END = 1024;  // two pages
constexpr size_t PE_START = 1024;

void put(Bytes& b, size_t at, uint32_t v, int size) {
  // Low byte first, as MZ headers store their numbers.
  for (int i = 0; i < size; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void block_at(Bytes& b, size_t at) { std::memcpy(&b[at], CONFIGURATION_SIGNATURE, CONFIGURATION_SIGNATURE_SIZE); }

// An MZ file whose wide header points at PE headers behind its two pages.
Bytes dual_image(uint32_t lfanew = PE_START) {
  Bytes b(4096, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // The page count sits at offset 4 in units of 512 bytes, so 1,024 gives 2. The table offset of
  // 0x40 at 0x18 marks the wide header, whose field at 0x3C points to the PE headers.
  put(b, 4, DOS_IMAGE_END / 512, 2);
  put(b, 8, 4, 2);
  put(b, 0x18, 0x40, 2);
  put(b, 0x3C, lfanew, 4);
  // The signature stays at PE_START even when lfanew names another place.
  std::memcpy(&b[PE_START], "PE\0\0", 4);
  return b;
}

struct Layout {
  const char* title;
  Bytes image;
  std::vector<size_t> blocks;      // signatures placed in the image
  std::vector<size_t> expected;    // configurations found; empty: refused
  const char* refusal;             // part of the message when refused
};

TEST(StubImage, FindsOneBlockPerProgram) {
  const size_t sig = CONFIGURATION_SIGNATURE_SIZE;
  // A found position is the first byte behind the signature, so a block at 100 is reported as 100
  // + sig. Two blocks are accepted only with one on each side of 1,024. The block at 1,014 begins
  // in the DOS part but runs across its end, so it does not count as that program's block.
  const std::vector<Layout> layouts = {
      {"a stub of one program", Bytes(600, 0), {100}, {100 + sig}, ""},
      {"a dual stub", dual_image(), {100, 2000}, {100 + sig, 2000 + sig}, ""},
      {"a dual stub with one block", dual_image(), {100}, {100 + sig}, ""},
      {"no block", Bytes(600, 0), {}, {}, "not an sfx86 stub"},
      {"two blocks in one program", Bytes(3000, 0), {100, 2000}, {}, "more than one"},
      {"a dual stub with both blocks in its DOS part", dual_image(), {100, 500}, {}, "more than one"},
      {"a dual stub with both blocks in its PE part", dual_image(), {1500, 2000}, {}, "more than one"},
      {"a DOS block cut by the end of the DOS image", dual_image(), {DOS_IMAGE_END - 10, 2000}, {}, "more than one"},
      {"PE headers inside the DOS image", dual_image(512), {100, 2000}, {}, "more than one"},
      {"three blocks", dual_image(), {100, 2000, 3000}, {}, "more than one"},
  };
  // Taken by copy, since the signatures are written into the image and the table is const.
  for (Layout l : layouts) {
    SCOPED_TRACE(l.title);
    for (size_t at : l.blocks) block_at(l.image, at);
    if (l.expected.empty()) {
      try {
        tool::locate_stub_configurations(l.image, "STUB");
        // Reached only when nothing was thrown, so a layout that should be refused cannot pass
        // unnoticed.
        ADD_FAILURE() << "accepted";
      } catch (const tool::ToolError& e) {
        EXPECT_NE(std::string(e.what()).find(l.refusal), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(tool::locate_stub_configurations(l.image, "STUB"), l.expected);
    }
  }
}

TEST(StubImage, WritesEveryBlockAlike) {
  Bytes image = dual_image();
  block_at(image, 100);
  block_at(image, 2000);
  const std::vector<size_t> at = tool::locate_stub_configurations(image, "STUB");
  tool::write_stub_configurations(image, at, 0x12345678, "SETUP.EXE");
  for (size_t p : at) {
    // The archive offset is stored from byte 2 of the configuration, low byte first: 78 56 34 12.
    // The top byte is widened before its shift so that it cannot run into the sign bit of an int.
    EXPECT_EQ(image[p + 2] | image[p + 3] << 8 | image[p + 4] << 16 | static_cast<uint32_t>(image[p + 5]) << 24,
              0x12345678u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[p + 6])), "SETUP.EXE");
  }
}

}  // namespace
