#include "tool/attach.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tool/names.h"
#include "tool/stub_image.h"
#include "tool/stubs.h"

namespace tool {

const char STUB_CHOICES[] =
    "'host' (default): the Linux stub sfx86-stub;\n'dos': the DOS stub SFX86.EXE;\n'windows': the Windows stub sfx86-stub.exe;\n"
    "'dual': SFXDUAL.EXE, which runs under DOS and under\nWindows alike;\n";

Stub load_stub(const std::string& choice) {
  const std::string file = shipped_stub_file(choice);
  const bool ours = !file.empty();
  std::string path = choice;
  if (ours) {
    path = find_stub(file);
    if (path.empty()) {
      std::string places;
      for (const std::string& p : stub_candidates(own_program_path(), file))
        places += (places.empty() ? "" : " or ") + p;
      throw ToolError("the " + choice + " stub is missing: no " + places + " (give --stub PATH)");
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw ToolError(path + ": " + std::strerror(errno));
  Stub stub;
  stub.bytes = read_file(path);
  stub.config_positions = locate_stub_configurations(stub.bytes, path);
  if (stub.bytes.size() > 0xFFFFFFFFu) throw ToolError(path + ": stub too large");
  return stub;
}

// The file made with one of our DOS or Windows stubs is no program to Linux,
// so it is not marked executable; a file made with any other stub is.
unsigned output_mode(const std::string& stub_choice) {
  return stub_choice == "dos" || stub_choice == "windows" || stub_choice == "dual" ? 0666 : 0755;
}

void write_stub(AtomicFile& out, Stub& stub, const std::string& out_path) {
  write_stub_configurations(stub.bytes, stub.config_positions, static_cast<uint32_t>(stub.bytes.size()),
                            best_83(base_name(out_path)));
  out.write(stub.bytes);
}

}  // namespace tool
