/*
 * Finds a stub by turning the running program's own path into two candidate paths and taking the
 * first that names a regular file.
 */
#include "tool/stubs.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tool/archive_io.h"

namespace tool {

std::vector<std::string> stub_candidates(const std::string& program_path, const std::string& file) {
  const size_t slash = program_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : program_path.substr(0, slash);
  std::vector<std::string> out = {dir + "/" + file};
  const size_t up = dir.rfind('/');
  // For /opt/bin/sfx86 the parent is /opt, giving /opt/lib/sfx86/FILE; a directory without a slash
  // gets "/.." appended.
  const std::string parent = up == std::string::npos ? dir + "/.." : dir.substr(0, up);
  out.push_back(parent + "/lib/sfx86/" + file);
  return out;
}

std::string own_program_path() {
  char buf[4096];
  // readlink writes no NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw ToolError("cannot find the sfx86 program's own directory");
  return std::string(buf, static_cast<size_t>(n));
}

std::string find_stub(const std::string& file) {
  for (const std::string& path : stub_candidates(own_program_path(), file)) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return "";
}

}  // namespace tool
