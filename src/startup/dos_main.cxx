// The stub's entry point in the 16-bit DOS build, called by the start-up
// code once the segments and the stack are set. SFXSTACK.EXE, built with
// SFX_STACK_PROBE, also reports how deep the stack went.
#include <cstdint>

#include "decoders/dos16/lz_huffman_fast.h"
#include "platform/dos.h"
#include "platform/dos16/workspace.h"
#include "startup/startup.h"
#include "startup/stub_configuration.h"

#if defined(SFX_STACK_PROBE)
#include "console/console.h"

// From the link script and the start-up code, which fills the stack with
// STACK_FILL before anything runs.
extern "C" char __stack_bottom[];
extern "C" char __stack_top[];
constexpr uint8_t STACK_FILL = 0xA5;

namespace {
// Bytes of the stack that were ever written: the first byte from the bottom
// that no longer holds the fill marks the deepest point reached.
void report_stack_use() {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(__stack_bottom);
  while (p < reinterpret_cast<const uint8_t*>(__stack_top) && *p == STACK_FILL) ++p;
  print_text("Stack used: ");
  print_number(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(__stack_top) - p));
  print_text(" of ");
  print_number(static_cast<uint32_t>(__stack_top - __stack_bottom));
  print_text(LINE_END);
}
}  // namespace
#endif

extern "C" [[noreturn]] void sfx_dos_main() {
  // One near instance, in the zeroed data the start-up code clears.
  static ExtractorState run;
  static DecoderContext workspace_tail;
  run.archive_offset = archive_offset();
  // Method 11's fast path keeps its look-up behind its state in the one
  // workspace: no memory beyond the plan's blocks.
  lz_huffman::lend_workspace_tail(workspace_tail, dos16::decoder_workspace(), dos16::WORKSPACE_BYTES);
  run.decoder_context = &workspace_tail;
#if defined(SFX_STACK_PROBE)
  const uint8_t status = run_stub(run);
  report_stack_use();
  dos::exit_process(status);
#else
  stub_main(run);
#endif
}

