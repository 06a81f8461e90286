// The whole stub on the simulated DOS, fed a fuzzed archive.
//
// The first byte chooses the keys (each bit one answer, Y or N), the rest is
// the stub's own file with the archive at its first byte. Files outside the
// target directory and existing files inside it that no answer agreed to
// replace must come through unchanged, and the run must end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sim/sim.h"
#include "startup/startup.h"

namespace {
const char* const SENTINELS[] = {"C:\\SENTINEL.TXT", "C:\\OTHER\\KEEP.DAT", "C:\\SFX.TXT"};
const char* const EXISTING[] = {"C:\\OUT\\README.TXT", "C:\\OUT\\A", "C:\\OUT\\SETUP.EXE"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  sim::reset();
  const uint8_t answers = data[0];
  std::string keys;
  for (int i = 0; i < 8; ++i) keys += (answers >> i) & 1 ? 'Y' : 'N';
  sim::queue_keys(keys);
  sim::put_file("C:\\SFX.EXE", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  for (const char* s : SENTINELS) sim::put_file(s, std::string("sentinel ") + s);
  for (const char* e : EXISTING) sim::put_file(e, std::string("existing ") + e);
  sim::set_command_tail("OUT");
  sim::disk_full_after(8u << 20);  // a bomb ends as a full disk
  static ExtractorState run;
  run = ExtractorState{};  // the archive at the file's first byte, no host caches
  run_stub(run);

  for (const char* s : SENTINELS)
    if (!sim::exists(s) || sim::file(s).bytes != std::string("sentinel ") + s) abort();
  // Only a Y can let an existing file change; with no Y at all none may.
  if (answers == 0)
    for (const char* e : EXISTING)
      if (!sim::exists(e) || sim::file(e).bytes != std::string("existing ") + e) abort();
  // Nothing may appear outside the target directory.
  for (const std::string& path : sim::listing()) {
    bool inside = path.rfind("C:\\OUT\\", 0) == 0 || path == "C:\\OUT" || path == "C:\\OTHER" || path == "C:\\" ||
                  path == "C:\\SFX.EXE";
    for (const char* s : SENTINELS) inside |= path == s;
    if (!inside) {
      fprintf(stderr, "outside: %s\n", path.c_str());
      abort();
    }
  }
  return 0;
}
