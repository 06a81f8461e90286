// sfx86 extract: the stub's own engine on a file, into any directory, for
// all members or those named; or the named members to standard output.
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"
#include "startup/host_decoders.h"
#include "startup/startup.h"
#include "tool/cli.h"
#include "tool/file_io.h"
#include "tool/walked_file.h"

namespace tool {
namespace {

// Member names or patterns (* ? [...]), matched without regard to case as
// DOS matches names; none takes every member.
struct Selection {
  std::vector<std::string> patterns;
  std::vector<bool> matched;  // by pattern: some member matched it

  bool takes(const std::string& name) {
    if (patterns.empty()) return true;
    bool taken = false;
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (fnmatch(patterns[i].c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
        matched[i] = true;
        taken = true;
      }
    }
    return taken;
  }
};

// "sfx86: FILE: NAME: no such member" for each name that took nothing; 1
// when there was one.
int report_unmatched(const Selection& selection, const std::string& shown) {
  int status = 0;
  for (size_t i = 0; i < selection.patterns.size(); ++i) {
    if (selection.matched[i]) continue;
    const std::string& name = selection.patterns[i];
    struct stat st {};
    // The second operand was once the directory to expand into.
    const bool directory = stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    error(shown + ": " + name + ": no such member" +
          (directory ? " (to expand into that directory, give -d " + name + ")" : ""));
    status = EXIT_FAILED;
  }
  return status;
}

// -p: the members' bytes, one after another, on standard output, as the
// tool's test expands them; what goes wrong is told on standard error.
int extract_to_output(const Walked& w, Selection& selection, const std::string& path) {
  const std::string shown = input_shown(path);
  if (isatty(1)) throw ToolError("standard output is a terminal; not writing members' bytes to it");
  size_t next_note = 0;
  int status = 0;
  for (size_t i = 0; i < w.members.size(); ++i) {
    notes_up_to(w, path, i, next_note);
    const WalkedMember& m = w.members[i];
    if (!selection.takes(m.header.name)) continue;
    const std::string result = outcome(w.file, m, [](const uint8_t* out, uint16_t n) {
      return std::fwrite(out, 1, n, stdout) == n;
    });
    if (result != "OK") {
      note(shown + ": " + shown_name(m.header.name) + ": " + result);
      status = EXIT_FAILED;
    }
  }
  notes_up_to(w, path, w.members.size(), next_note);
  if (!w.notes.empty()) status = EXIT_FAILED;
  if (std::fflush(stdout) != 0) throw ToolError(std::string("standard output: ") + std::strerror(errno));
  return status;
}

// The path by which the engine opens the archive: the file's own, made
// absolute (the engine may run in another directory), or for standard
// input a file in memory holding what was read.
std::string engine_path(const std::string& path, const Bytes& file) {
  if (path != STANDARD_STREAM) {
    char full[PATH_MAX];
    if (realpath(path.c_str(), full) == nullptr) throw ToolError(path + ": " + std::strerror(errno));
    return full;
  }
  const int fd = memfd_create("sfx86-standard-input", MFD_CLOEXEC);
  if (fd < 0) throw ToolError(std::string("standard input: ") + std::strerror(errno));
  for (size_t done = 0; done < file.size();) {
    const ssize_t n = write(fd, file.data() + done, file.size() - done);
    if (n <= 0) throw ToolError(std::string("standard input: ") + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

// -d: the directory, made (with its parents) when missing, as unzip -d does.
void enter_directory(const std::string& dir) {
  std::string made;
  for (size_t at = 0; at != std::string::npos;) {
    const size_t slash = dir.find('/', at + 1);
    made = dir.substr(0, slash);
    at = slash;
    if (made.empty() || made == "/" || made == "." || made == "..") continue;
    if (mkdir(made.c_str(), 0777) != 0 && errno != EEXIST) throw ToolError(made + ": " + std::strerror(errno));
  }
  if (chdir(dir.c_str()) != 0) throw ToolError(dir + ": " + std::strerror(errno));
}

// The held screen less the lines of members that came out whole.
std::string without_finished_lines(const char* screen, size_t length) {
  std::string kept;
  for (size_t at = 0; at < length;) {
    const char* end = static_cast<const char*>(std::memchr(screen + at, '\n', length - at));
    const size_t next = end ? static_cast<size_t>(end - screen) + 1 : length;
    const std::string line(screen + at, next - at);
    if (line.rfind("Expanding ", 0) != 0 || line.find("Finished. \r\n") == std::string::npos) kept += line;
    at = next;
  }
  return kept;
}

int run_extract(const Invocation& inv) {
  if (inv.operands.empty()) throw UsageError("give FILE, and member NAMEs if not all", inv.command);
  const std::string path = inv.operands[0];
  Selection selection;
  selection.patterns.assign(inv.operands.begin() + 1, inv.operands.end());
  selection.matched.assign(selection.patterns.size(), false);
  const bool to_output = inv.has("pipe"), quiet = inv.has("quiet");
  if (to_output && (inv.has("directory") || inv.has("overwrite")))
    throw UsageError("-p writes to standard output: no -d or -w with it", inv.command);

  Walked w = walk_file(path);
  const std::string shown = input_shown(path);
  if (to_output) {
    const int status = extract_to_output(w, selection, path);
    return std::max(status, report_unmatched(selection, shown));
  }

  const uint32_t offset = static_cast<uint32_t>(archive_offset_in(w.file, path));
  const std::string archive = engine_path(path, w.file);
  if (inv.has("directory")) enter_directory(inv.value("directory"));

  // The stub's engine on this file, with the archive where it was found and
  // no command line but /W: the directory is the current one.
  char program[] = "sfx86", overwrite[] = "/W";
  char* argv[] = {program, overwrite, nullptr};
  if (int status = host_start_for(archive.c_str(), inv.has("overwrite") ? 2 : 1, argv)) return status;
  if (quiet) host_hold_console();
  ExtractorState run = {};
  run.archive_offset = offset;
  run.decoder_context = prepare_host_decoders();
  if (!selection.patterns.empty()) {
    run.selection = &selection;
    run.wanted = [](const void* chosen, const char* name) {
      return const_cast<Selection*>(static_cast<const Selection*>(chosen))->takes(name);
    };
  }
  int status = run_stub(run);
  const char* held = nullptr;
  const size_t held_length = host_end_run(&held);
  if (quiet && status != 0) {
    const std::string kept = without_finished_lines(held, held_length);
    std::fwrite(kept.data(), 1, kept.size(), stdout);
  }
  std::fflush(stdout);
  return std::max(status, report_unmatched(selection, shown));
}

}  // namespace

Command extract_command() {
  return {"extract", "expand the members into a directory, as the stub does",
          "Usage: sfx86 extract [-w] [-q] [-d DIR] FILE [NAME]...\n"
          "       sfx86 extract -p FILE [NAME]...\n"
          "Expand the members of a bare archive or a self-extracting file (also one\n"
          "made for DOS; '-' for standard input) into the current directory, or DIR,\n"
          "with the stub's own engine: the same screen (on standard output), question\n"
          "and exit status as running the self-extracting file itself (0 done, 1 a\n"
          "damaged member or archive, a member left out or a file that could not be\n"
          "created, 2 no memory, 7 a disk error). NAMEs (patterns with * ? [...]\n"
          "allowed, matched without regard to case) take only the members they match;\n"
          "a NAME that matches none is reported and makes the status 1.\n",
          {{'d', "directory", "DIR", "expand into DIR, made (with its parents) if missing"},
           {'w', "overwrite", nullptr, "replace existing files without asking (the stub's /W)"},
           {'q', "quiet", nullptr, "show nothing when all goes well; otherwise the lines\nabout what did not"},
           {'p', "pipe", nullptr, "write the members' bytes to standard output, one after\nanother, and nothing else there"}},
          "The tool's own messages go to standard error.\n", run_extract};
}

}  // namespace tool
