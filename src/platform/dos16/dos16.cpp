// DOS services by INT 21h, for the 16-bit real-mode build of the stub.
//
// The compiled code assumes DS = ES = SS = the data segment; every call that
// needs another DS or ES sets it inside one asm statement and restores it.
// FS and GS belong to the far input and output blocks (far_input and
// far_output load them); nothing else here leaves them changed.
#include <cstdint>

#include "platform/dos.h"
#include "platform/dos16/workspace.h"

// Set by the start-up code.
extern "C" uint16_t sfx_psp_segment;
// From the link script: the offset just above the stack in the data segment.
extern "C" char __stack_top[];

namespace {

struct Registers {
  uint16_t ax, bx, cx, dx;
};

// DOS may leave the direction flag set; compiled code expects it clear.
// Returns true when the carry flag came back clear.
__attribute__((noinline)) bool call_dos(Registers& r) {
  bool carry;
  asm volatile("int $0x21\n\tcld"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
               :
               : "memory", "si", "di");
  return !carry;
}

dos::Result result(bool ok, const Registers& r) { return {ok, r.ax}; }

// A service that returns AX alone, in a few bytes per caller: the result
// comes back in registers.
__attribute__((noinline)) dos::Result service(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  bool carry;
  asm volatile("int $0x21\n\tcld"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "memory", "si", "di");
  return {!carry, ax};
}

// The same with DS = segment during the call: DS:DX names a far block.
__attribute__((noinline)) dos::Result service_far(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx,
                                                  uint16_t segment) {
  bool carry;
  // The segment is fetched before the push moves ESP, which may address it.
  asm volatile("mov %[segment], %%si\n\tpush %%ds\n\tmov %%si, %%ds\n\tint $0x21\n\tpop %%ds\n\tcld"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               : [segment] "m"(segment)
               : "memory", "si", "di");
  return {!carry, ax};
}

uint16_t offset_of(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

uint16_t data_segment() {
  uint16_t ds;
  asm("mov %%ds, %0" : "=r"(ds));
  return ds;
}

alignas(16) uint8_t workspace[dos16::WORKSPACE_BYTES];

}  // namespace

namespace dos16 {
uint8_t* decoder_workspace() { return workspace; }
}  // namespace dos16

namespace dos {

uint16_t read_key_with_echo() {
  // Standard input redirected from a file that has ended, or from NUL, can
  // give no key; 01h would go on returning a stale byte or wait forever.
  constexpr uint16_t IS_DEVICE = 0x80;
  constexpr uint16_t IS_NUL = 0x04;
  Registers info = {0x4400, 0, 0, 0};
  if (call_dos(info)) {
    if ((info.dx & IS_DEVICE) == 0) {
      const Result status = service(0x4406, 0, 0, 0);
      if (status.ok && (status.value & 0xFF) == 0) return NO_KEY;
    } else if (info.dx & IS_NUL) {
      return NO_KEY;
    }
  }
  return static_cast<uint8_t>(service(0x0100, 0, 0, 0).value);
}

void write_char(uint8_t c) { service(0x0200, 0, 0, c); }

uint16_t get_version() { return service(0x3000, 0, 0, 0).value; }

Result allocate_memory(uint16_t paragraphs, uint16_t& largest_free) {
  Registers r = {0x4800, paragraphs, 0, 0};
  const bool ok = call_dos(r);
  if (!ok) largest_free = r.bx;
  return result(ok, r);
}

Result resize_memory(uint16_t segment, uint16_t paragraphs) {
  // The program's own block holds the prefix, the code, and the data
  // segment up to the top of the stack, which is more than the plan's
  // 1,024 paragraphs: it never shrinks below that.
  if (segment == sfx_psp_segment) {
    const uint16_t needed = static_cast<uint16_t>(
        data_segment() - segment + (offset_of(__stack_top) + 15u) / 16u);
    if (paragraphs < needed) paragraphs = needed;
  }
  bool carry;
  uint16_t ax = 0x4A00;
  uint16_t bx = paragraphs;
  asm volatile("mov %[segment], %%si\n\tpush %%es\n\tmov %%si, %%es\n\tint $0x21\n\tpop %%es\n\tcld"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx)
               : [segment] "m"(segment)
               : "memory", "cx", "dx", "si", "di");
  return {!carry, ax};
}

Result open_file(const char* path, uint8_t access_mode) {
  return service(static_cast<uint16_t>(0x3D00 | access_mode), 0, 0, offset_of(path));
}

Result create_file(const char* path, uint16_t attributes) { return service(0x3C00, 0, attributes, offset_of(path)); }

Result close_file(Handle handle) { return service(0x3E00, handle, 0, 0); }

Result delete_file(const char* path) { return service(0x4100, 0, 0, offset_of(path)); }

Result read_file(Handle handle, void* buffer, uint16_t count) {
  return service(0x3F00, handle, count, offset_of(buffer));
}

Result read_file_far(Handle handle, uint16_t segment, uint16_t count) {
  return service_far(0x3F00, handle, count, 0, segment);
}

Result write_file_far(Handle handle, uint16_t segment, uint16_t count) {
  return service_far(0x4000, handle, count, 0, segment);
}

Result seek_file(Handle handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  Registers r = {static_cast<uint16_t>(0x4200 | origin), handle, static_cast<uint16_t>(offset >> 16),
                 static_cast<uint16_t>(offset)};
  const bool ok = call_dos(r);
  if (ok) position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return result(ok, r);
}

Result set_file_date_time(Handle handle, uint16_t time, uint16_t date) { return service(0x5701, handle, time, date); }

FarAddress get_disk_transfer_address() {
  uint16_t segment;
  uint16_t offset;
  asm volatile("push %%es\n\tint $0x21\n\tmov %%es, %%cx\n\tpop %%es"
               : "=b"(offset), "=c"(segment)
               : "a"(static_cast<uint16_t>(0x2F00))
               : "memory", "dx", "si", "di", "cc");
  return (static_cast<uint32_t>(segment) << 16) | offset;
}

void set_disk_transfer_address(FarAddress address) {
  service_far(0x1A00, 0, 0, static_cast<uint16_t>(address), static_cast<uint16_t>(address >> 16));
}

FarAddress near_address(void* area) {
  return (static_cast<uint32_t>(data_segment()) << 16) | offset_of(area);
}

Result find_first(const char* path, uint16_t attributes) { return service(0x4E00, 0, attributes, offset_of(path)); }

uint16_t psp_segment() { return sfx_psp_segment; }

uint8_t peek_byte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("mov %[segment], %%si\n\tpush %%fs\n\tmov %%si, %%fs\n\tmovb %%fs:(%%bx), %[value]\n\tpop %%fs"
               : [value] "=a"(value)
               : [segment] "m"(segment), "b"(offset)
               : "memory", "si");
  return value;
}

const uint8_t SFX_IN* far_input(uint16_t segment) {
  uint32_t zero;
  asm volatile("mov %[segment], %%fs\n\txorl %[zero], %[zero]"
               : [zero] "=r"(zero)
               : [segment] "m"(segment)
               : "memory");
  return reinterpret_cast<const uint8_t SFX_IN*>(zero);
}

uint8_t SFX_OUT* far_output(uint16_t segment) {
  uint32_t zero;
  asm volatile("mov %[segment], %%gs\n\txorl %[zero], %[zero]"
               : [zero] "=r"(zero)
               : [segment] "m"(segment)
               : "memory");
  return reinterpret_cast<uint8_t SFX_OUT*>(zero);
}

// There is one near block, the workspace.
uint8_t* near_block(uint16_t) { return workspace; }

void exit_process(uint8_t code) {
  service(static_cast<uint16_t>(0x4C00 | code), 0, 0, 0);
  __builtin_unreachable();
}

}  // namespace dos
