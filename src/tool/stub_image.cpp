#include "tool/stub_image.h"

#include <algorithm>
#include <cstring>

#include "format/stub_configuration.h"

namespace tool {

namespace {

// A DOS program with a PE program behind it: the MZ header has room for
// e_lfanew, which points behind the DOS load image at a PE signature. Gives
// where the DOS load image ends and the PE part begins.
bool dual_layout(const Bytes& image, size_t& dos_end, size_t& pe_start) {
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z' || get_u16(image.data() + 8) < 4 ||
      get_u16(image.data() + 0x18) < 0x40)
    return false;
  const uint32_t pages = get_u16(image.data() + 4);
  const uint32_t last = get_u16(image.data() + 2);
  if (pages == 0) return false;
  dos_end = last == 0 ? pages * 512u : (pages - 1) * 512u + last;
  pe_start = get_u32(image.data() + 0x3C);
  return dos_end <= pe_start && pe_start + 4 <= image.size() && std::memcmp(&image[pe_start], "PE\0\0", 4) == 0;
}

}  // namespace

const char* host_stub_choice() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "";
#endif
}

std::string shipped_stub_file(const std::string& choice) {
  if (choice == "host") return *host_stub_choice() ? shipped_stub_file(host_stub_choice()) : "";
  if (choice == "linux-x86_64") return "sfx86-stub";
  if (choice == "linux-aarch64") return "sfx86-stub-aarch64";
  if (choice == "dos") return "SFX86.EXE";
  if (choice == "windows") return "sfx86-stub.exe";
  if (choice == "dual") return "SFXDUAL.EXE";
  return "";
}


std::vector<size_t> locate_stub_configurations(const Bytes& stub, const std::string& stub_name) {
  const std::vector<size_t> found = find_signatures(stub);
  size_t dos_end = 0, pe_start = 0;
  if (found.size() != 2 || !dual_layout(stub, dos_end, pe_start)) return {locate_stub_config(stub, stub_name)};
  // One block in each program, wholly inside it.
  if (!(found[0] + CONFIGURATION_SIGNATURE_SIZE + sizeof(StubConfiguration) <= dos_end && found[1] >= pe_start))
    throw ToolError(stub_name + ": more than one configuration block found; cannot tell which one the stub reads");
  const std::vector<size_t> positions = {found[0] + CONFIGURATION_SIGNATURE_SIZE, found[1] + CONFIGURATION_SIGNATURE_SIZE};
  if (positions[1] + sizeof(StubConfiguration) > stub.size()) throw ToolError(stub_name + ": the configuration block is cut short");
  return positions;
}

void write_stub_configurations(Bytes& stub, const std::vector<size_t>& positions, uint32_t archive_offset,
                               const std::string& own_file_name) {
  for (size_t at : positions) write_stub_config(stub, at, archive_offset, own_file_name);
}

}  // namespace tool
