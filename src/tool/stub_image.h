// The stubs sfx86 ships with, and the configuration blocks inside a stub
// image that attaching an archive fills in.
//
// The Linux, DOS and Windows stubs hold one configuration block. The dual
// stub (SFXDUAL.EXE) holds two: one in its DOS program, one in its Windows
// program, each read by its own program only; both must say where the
// archive begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/archive_io.h"

namespace tool {

// The file of one of our stubs, by the name --stub takes: "linux-x86_64"
// the Linux stub sfx86-stub, "linux-aarch64" sfx86-stub-aarch64, "host" the
// one of those two for the machine the tool runs on, "dos" SFX86.EXE,
// "windows" sfx86-stub.exe, "dual" SFXDUAL.EXE. "" for any other name, and
// for "host" on a machine no stub of ours runs on.
std::string shipped_stub_file(const std::string& choice);

// The name of the stub for the machine the tool runs on ("linux-x86_64",
// "linux-aarch64"), or "" where there is none.
const char* host_stub_choice();

// The positions of the configurations (behind their signatures) that the
// stub's programs read: one, or two in a dual stub, its DOS program's first.
// Throws ToolError for an image without a block, with a block cut short, or
// with more blocks than its programs, as locate_stub_config does.
std::vector<size_t> locate_stub_configurations(const Bytes& stub, const std::string& stub_name);

// Writes archive_offset and own_file_name into every one of them, as
// write_stub_config does into one.
void write_stub_configurations(Bytes& stub, const std::vector<size_t>& positions, uint32_t archive_offset,
                               const std::string& own_file_name);

}  // namespace tool
