#include "tool/attach.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tool/names.h"
#include "tool/stub_image.h"
#include "tool/stubs.h"

namespace tool {

const char STUB_CHOICES[] =
    "'host' (default): the Linux stub for this machine;\n'linux-x86_64': the x86-64 Linux stub sfx86-stub;\n"
    "'linux-aarch64': the AArch64 Linux stub\nsfx86-stub-aarch64;\n'dos': the DOS stub SFX86.EXE;\n'windows': the Windows stub sfx86-stub.exe;\n"
    "'dual': SFXDUAL.EXE, which runs under DOS and under\nWindows alike;\n";

std::string stub_path(const std::string& choice) {
  const std::string file = shipped_stub_file(choice);
  return file.empty() ? choice : find_stub(file);
}

Stub load_stub(const std::string& choice) {
  const std::string file = shipped_stub_file(choice);
  if (choice == "host" && file.empty())
    throw ToolError("no stub of ours runs on this machine: give --stub linux-x86_64, linux-aarch64 or a path");
  const std::string path = stub_path(choice);
  if (!file.empty()) {
    if (path.empty()) {
      std::string places;
      for (const std::string& p : stub_candidates(own_program_path(), file))
        places += (places.empty() ? "" : " or ") + p;
      throw ToolError("the " + choice + " stub is missing: no " + places + " (give --stub PATH)");
    }
  }
  // A stub is a program: a regular file, not a stream to wait on.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw ToolError(path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw ToolError(path + ": " + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) throw ToolError(path + ": not a regular file");
  Stub stub;
  stub.bytes = read_file(path, READ_LIMIT, "too large for a stub");
  stub.config_positions = locate_stub_configurations(stub.bytes, path);
  return stub;
}

// The file made with one of our DOS or Windows stubs is no program to Linux,
// so it is not marked executable; a file made with any other stub is.
unsigned output_mode(const std::string& stub_choice) {
  return stub_choice == "dos" || stub_choice == "windows" || stub_choice == "dual" ? 0666 : 0755;
}

void write_stub(AtomicFile& out, Stub& stub, const std::string& out_path) {
  // The name a file sent to standard output will have is not known here.
  const std::string own_name = out_path == STANDARD_STREAM ? "" : best_83(base_name(out_path));
  write_stub_configurations(stub.bytes, stub.config_positions, static_cast<uint32_t>(stub.bytes.size()), own_name);
  out.write(stub.bytes);
}

}  // namespace tool
