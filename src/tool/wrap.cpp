// sfx86 wrap: a bare archive behind a stub.
#include "format/archive.h"
#include "tool/attach.h"
#include "tool/cli.h"
#include "tool/walked_file.h"

namespace tool {
namespace {

// Checks the arguments, then the archive, and writes last. force turns the refusals for a file
// that is not bare or is damaged into warnings, but a file already self-extracting, or one with no
// archive in it, is refused regardless.
int run_wrap(const Invocation& inv) {
  const std::string out_path = inv.value("output"), stub_choice = inv.value("stub", "host");
  const bool force = inv.has("force");
  if (out_path.empty()) throw UsageError("no output file given (-o OUT)", inv.command);
  const std::string archive_path = one_operand(inv, "ARCHIVE");
  if (stub_choice == "none" || stub_choice.empty())
    throw UsageError("wrap needs a stub: --stub host or --stub PATH", inv.command);
  const std::string shown = input_shown(archive_path);
  // Done before the archive is read, so that writing OUT cannot replace the archive or the stub it
  // is made from.
  refuse_output_among_inputs(out_path, {archive_path, stub_path(stub_choice)});

  // Walks from byte 0 instead of searching for the archive, so that bare tells about the first
  // byte and the checks below can word their own errors.
  const Walked w = walk_file(archive_path, 0);
  const bool bare = w.bare;
  // A stub behind a stub runs the outer one only, and it finds no archive;
  // a file without any archive makes no self-extracting file either.
  if (configured_archive(w.file))
    throw ToolError(shown + ": already self-extracting; 'sfx86 strip' it first");
  if (!bare && !locate_archive(w.file)) throw ToolError(shown + ": no archive found");
  if (!force && !bare)
    throw ToolError(shown + ": not a bare archive (no entry header at its first byte); not attached "
                            "(--force attaches it anyway)");
  if (!force && !w.notes.empty()) {
    // The message quotes the first note and counts the others: three notes give "(and 2 more)".
    const size_t more = w.notes.size() - 1;
    throw ToolError(shown + ": damaged archive: " + w.notes.front().text +
                    (more ? " (and " + std::to_string(more) + " more)" : "") +
                    "; not attached (--force attaches it anyway)");
  }
  if (!bare) error("warning: " + shown + ": not a bare archive (no entry header at its first byte)");
  // Reached with notes only under --force, as the check above has thrown otherwise.
  for (const DamageNote& n : w.notes) error("warning: " + shown + ": " + n.text);
  // Members the stub will refuse do not prevent wrapping, with or without --force; they just bring
  // a warning each.
  for (const WalkedMember& m : w.members) {
    std::string why = refusal(m.header);
    if (!why.empty())
      error("warning: " + shown + ": " + shown_name(m.header.name) + ": " + why + "; the stub skips it");
  }

  Stub stub = load_stub(stub_choice);
  // The output is opened only after the checks have passed and the stub is loaded.
  AtomicFile out(out_path);
  write_stub(out, stub, out_path);
  // The archive bytes go out unchanged right behind the stub, and commit comes after both writes.
  out.write(w.file);
  out.commit(output_mode(stub_choice));
  return 0;
}

}  // namespace

Command wrap_command() {
  return {"wrap", "attach a bare archive to a stub",
          "Usage: sfx86 wrap ARCHIVE -o OUT [--stub host|linux-x86_64|linux-aarch64|dos|\n"
          "                  windows|dual|PATH] [--force]\n"
          "Attach the bare ARCHIVE ('-' for standard input) to a stub and write the\n"
          "self-extracting file OUT ('-' for standard output). An archive the stub\n"
          "would not walk cleanly is refused, with the reason; so is a file that is\n"
          "already self-extracting.\n",
          {{'o', "output", "OUT", "the file to write"},
           {0, "stub", "STUB", std::string(STUB_CHOICES) + "or the path of a stub file"},
           {0, "force", nullptr, "attach a damaged archive all the same, with a warning"}},
          nullptr, run_wrap};
}

}  // namespace tool
