#include "extract/output_file.h"

#include "console/console.h"
#include "extract/pipeline.h"
#include "format/member_name.h"
#include "platform/dos.h"

namespace {

constexpr uint16_t FIND_ATTRIBUTES = 7;  // normal, read-only, hidden and system files
constexpr uint16_t DTA_SIZE = 43;

void print_shown_name(const char* name) {
  for (uint16_t i = 0; i < 13 && name[i] != 0; ++i) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    print_char(c < 0x20 || c == 0x7F ? '?' : c);
  }
}

}  // namespace

void extract_entry(ExtractorState& s, const EntryHeader& header) {
  if (!method_supported(header.method)) {
    print_text("compression type ");
    print_number(header.method);
    print_line(" not supported.");
    raise_exit_status(s.exit_status, 1);  // the member is left out: the run did not do its job
    return;
  }
  if (!is_plain_file_name(header.name)) {
    print_text("Unsafe file name ");
    print_shown_name(header.name);
    print_line(", member skipped.");
    raise_exit_status(s.exit_status, 1);
    return;
  }

  uint8_t private_dta[DTA_SIZE];
  const dos::FarAddress saved_dta = dos::get_disk_transfer_address();
  dos::set_disk_transfer_address(dos::near_address(private_dta));

  char output_path[OUTPUT_PATH_SIZE];
  uint16_t n = 0;
  for (const char* p = s.target_prefix; *p != 0 && n < OUTPUT_PATH_SIZE - 14; ++p) output_path[n++] = *p;
  for (uint16_t i = 0; i < 13 && header.name[i] != 0; ++i) output_path[n++] = header.name[i];
  output_path[n] = 0;

  const bool found = dos::find_first(output_path, FIND_ATTRIBUTES).ok;
  dos::set_disk_transfer_address(saved_dta);

  if (found && s.overwrite_all != 1) {
    print_text(output_path);
    print_text(" exists.  Overwrite it?");
    if (ask_yes_no() == 0) return;
  }

  const uint16_t handle = create_file(s.exit_status, output_path);
  if (handle == dos::INVALID_HANDLE) return;
  const uint8_t result = expand_member(s, header, handle);
  dos::set_file_date_time(handle, get_u16(header.time), get_u16(header.date));
  if (result == 0) {
    dos::discard_file(handle, output_path);
    return;
  }
  // Where the member was written beside the file it replaces, it takes that
  // file's name here; if it cannot, the member is not where it belongs, and
  // the reason stands where "Finished. " would.
  const dos::Result kept = dos::close_file(handle);
  if (!kept.ok) {
    check_open_result(s.exit_status, output_path, kept);
    return;
  }
  print_line("Finished. ");
}
