// sfx86 extract: the stub's own engine on a file.
#include <algorithm>
#include <iterator>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "startup/host_decoders.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"
#include "tool/cli.h"
#include "tool/walked_file.h"

namespace tool {
namespace {

int run_extract(const Invocation& inv) {
  if (inv.operands.empty() || inv.operands.size() > 2)
    throw UsageError("give FILE and at most one DIR", inv.command);
  const std::string& path = inv.operands[0];
  const uint32_t offset = static_cast<uint32_t>(archive_offset_in(read_file(path), path));

  // The stub's engine on this file, with the archive where it was found.
  std::vector<std::string> tail = {"sfx86"};
  if (inv.operands.size() == 2) tail.push_back(inv.operands[1]);
  if (inv.has("overwrite")) tail.push_back("/W");
  std::vector<char*> tail_argv;
  for (std::string& t : tail) tail_argv.push_back(&t[0]);
  if (int status = host_start_for(path.c_str(), static_cast<int>(tail_argv.size()), tail_argv.data())) return status;
  ExtractorState run = {};
  run.archive_offset = offset;
  run.decoder_context = prepare_host_decoders();
  dos::exit_process(run_stub(run));
}

}  // namespace

Command extract_command() {
  return {"extract", "expand the members into a directory, as the stub does",
          "Usage: sfx86 extract [-w] FILE [DIR]\n"
          "Expand the members of a bare archive or a self-extracting file (also one\n"
          "made for DOS) into DIR, or the current directory, with the stub's own\n"
          "engine: the same screen, question and exit status as running the\n"
          "self-extracting file itself (0 done, 1 a damaged member or a file that\n"
          "could not be created, 2 no memory, 7 a disk error).\n",
          {{'w', "overwrite", nullptr, "replace existing files without asking (the stub's /W)"}}, nullptr,
          run_extract};
}

}  // namespace tool
