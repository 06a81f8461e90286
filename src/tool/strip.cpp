// sfx86 strip: the bare archive out of a self-extracting file.
#include "tool/cli.h"
#include "tool/walked_file.h"

namespace tool {
namespace {

int run_strip(const Invocation& inv) {
  const std::string out_path = inv.value("output");
  if (out_path.empty()) throw UsageError("no output file given (-o ARCHIVE)", inv.command);
  const std::string path = one_operand(inv, "FILE");
  // Must come before anything is written, or the input could be overwritten by its own archive.
  refuse_output_among_inputs(out_path, {path});
  Bytes file = read_archive_file(path);
  // The archive is taken to run from this offset to the end of the file, which brings the end
  // marker and comment records along.
  const size_t offset = archive_offset_in(file, path);
  // Created only once the input is read and its archive located, so that a failure there happens
  // before the output is begun.
  AtomicFile out(out_path);
  out.write(file.data() + offset, file.size() - offset);
  out.commit(0666);
  return 0;
}

}  // namespace

Command strip_command() {
  return {"strip", "recover the bare archive from a self-extracting file",
          "Usage: sfx86 strip FILE -o ARCHIVE\n"
          "Write the bare archive held in the self-extracting FILE ('-' for standard\n"
          "input), its entries, end marker and comment records, to ARCHIVE ('-' for\n"
          "standard output).\n",
          {{'o', "output", "ARCHIVE", "the file to write"}}, nullptr, run_strip};
}

}  // namespace tool
