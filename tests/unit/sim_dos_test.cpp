// The simulated DOS keeps the contract of the services the stub relies on.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos.h"
#include "platform/sim/sim.h"

namespace {

// Checks the simulated DOS by calling the dos services as a program would and comparing the
// results with what the sim side was told to hold. A test sets up files, drives, memory, keys or
// faults through sim, makes its dos calls, then reads the state back through sim. That state is
// global, so SetUp resets it before each test, and within a test the order of calls matters. A
// dos::Result carries a count, handle or segment in value on success and the DOS error code on
// failure, which is why many checks compare value alone.
class SimDos : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }

  static uint16_t open(const char* path) {
    dos::Result r = dos::open_file(path, 0);
    EXPECT_TRUE(r.ok) << path;
    return r.value;
  }
  static std::string read_all(uint16_t h) {
    std::string s;
    char buffer[100];
    // Reads from the current position in pieces of up to 100 bytes until a read delivers nothing,
    // which is how DOS reports the end of a file. EXPECT_TRUE does not leave the function, so a
    // failed read has to end the loop itself; its value would be an error code, not a length.
    for (;;) {
      dos::Result r = dos::read_file(h, buffer, sizeof buffer);
      EXPECT_TRUE(r.ok);
      if (!r.ok || r.value == 0) return s;
      s.append(buffer, r.value);
    }
  }
  // Puts bytes into a far block and writes them.
  static dos::Result write(uint16_t h, const std::string& bytes) {
    // A fixed segment that is not allocated first, so each call overwrites whatever the arena held
    // there. The length is cut to 16 bits below, so bytes must stay under 64 KB.
    constexpr uint16_t SEGMENT = 0x3000;
    std::memcpy(sim::arena(SEGMENT), bytes.data(), bytes.size());
    return dos::write_file_far(h, SEGMENT, static_cast<uint16_t>(bytes.size()));
  }
};

TEST_F(SimDos, PathsAreNormalised) {
  sim::add_directory("C:\\OUT\\SUB");
  sim::add_drive('d');
  sim::add_directory("D:\\WORK");
  // Each drive keeps its own current directory, and the later call also decides the current drive.
  // With C: last, "a.txt" resolves to C:\OUT\A.TXT while "D:" still gives D:\WORK; the other order
  // would send "a.txt" to drive D.
  sim::set_current_directory("D:\\WORK");
  sim::set_current_directory("C:\\OUT");
  // Keys are upper case with backslashes, and "." and ".." are resolved: c:/out/sub/../x drops SUB
  // and becomes C:\OUT\X. A drive that was not added gives an empty key.
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "C:\\OUT\\A.TXT"},     {"C:a.txt", "C:\\OUT\\A.TXT"}, {"\\a.txt", "C:\\A.TXT"},
      {"c:/out/sub/../x", "C:\\OUT\\X"}, {"D:", "D:\\WORK"},          {"d:f", "D:\\WORK\\F"},
      {"D:\\", "D:\\"},                {".\\SUB\\.\\F", "C:\\OUT\\SUB\\F"}, {"Q:\\X", ""},
  };
  for (auto& [path, key] : cases) EXPECT_EQ(sim::normalise(path), key) << path;
}

TEST_F(SimDos, OpenCreateAndDeleteErrors) {
  sim::put_file("C:\\RO.TXT", "r", sim::READ_ONLY);
  sim::put_file("C:\\H.TXT", "h", sim::HIDDEN);
  sim::add_directory("C:\\DIR");
  struct Case {
    const char* path;
    uint16_t open, create, remove;  // 0: succeeds
  };
  // The numbers are DOS error codes: 2 file not found, 3 path not found, 5 access denied, 15
  // invalid drive. The three calls run in column order on the same path, so C:\MISSING can be
  // deleted without error because the create just before made it. A trailing or doubled backslash
  // counts as a bad path, not as a missing file.
  const Case cases[] = {
      {"C:\\MISSING", 2, 0, 0}, {"C:\\NODIR\\F", 3, 3, 3}, {"Q:\\F", 15, 15, 15}, {"C:\\RO.TXT", 0, 5, 5},
      {"C:\\DIR", 5, 5, 5},     {"C:\\H.TXT", 0, 0, 0},    {"C:\\DIR\\", 3, 3, 3},  {"C:\\A\\\\B", 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    dos::Result o = dos::open_file(c.path, 0);
    // On success value is a handle, so it is replaced by 0 before it is compared with the code in
    // the table.
    EXPECT_EQ(o.ok ? 0 : o.value, c.open);
    if (o.ok) dos::close_file(o.value);
    dos::Result k = dos::create_file(c.path, 0);
    EXPECT_EQ(k.ok ? 0 : k.value, c.create);
    if (k.ok) dos::close_file(k.value);
    dos::Result d = dos::delete_file(c.path);
    EXPECT_EQ(d.ok ? 0 : d.value, c.remove);
  }
  // RO.TXT survived the loop because both its create and its delete were refused. Mode 0 opened it
  // there; mode 1 asks for writing and is denied.
  EXPECT_EQ(dos::open_file("C:\\RO.TXT", 1).value, dos::ERROR_ACCESS_DENIED);
  EXPECT_EQ(sim::open_handles(), 0);
}

TEST_F(SimDos, FindFirstHonoursTheAttributeMask) {
  sim::put_file("C:\\N.TXT", "n");
  sim::put_file("C:\\R.TXT", "r", sim::READ_ONLY);
  sim::put_file("C:\\H.TXT", "h", sim::HIDDEN);
  sim::put_file("C:\\S.TXT", "s", sim::SYSTEM);
  sim::add_directory("C:\\D.TXT");
  sim::put_volume_label('C', "V.TXT");
  // The size of the DOS search record: the attribute byte is at offset 21 and the name at 30, with
  // 13 bytes for an 8.3 name and its NUL, which ends at 43.
  uint8_t area[43];
  dos::set_disk_transfer_address(dos::near_address(area));
  struct Case {
    const char* path;
    uint16_t mask;
    bool found;
  };
  // Mask bits are 1 read-only, 2 hidden, 4 system, 8 volume label and 0x10 directory. Hidden,
  // system and directory entries need their bit in the mask, so S.TXT is found with 7 but not with
  // 3. A read-only file is found even with 0, and the label needs bit 8, which 0x17 lacks.
  const Case cases[] = {
      {"N.TXT", 0, true},    {"R.TXT", 0, true},    {"H.TXT", 0, false},   {"H.TXT", 2, true},
      {"S.TXT", 7, true},    {"S.TXT", 3, false},   {"D.TXT", 7, false},   {"D.TXT", 0x10, true},
      {"V.TXT", 7, false},   {"V.TXT", 0x17, false}, {"V.TXT", 8, true},   {"X.TXT", 7, false},
      {"?.TXT", 0, true},    {"*.*", 0, true},      {"H*", 0, false},      {"n.txt", 0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::find_first(c.path, c.mask).ok, c.found) << c.path << " " << c.mask;
  ASSERT_TRUE(dos::find_first("R.TXT", 7).ok);
  EXPECT_EQ(area[21], sim::READ_ONLY);
  EXPECT_STREQ(reinterpret_cast<char*>(area + 30), "R.TXT");
  EXPECT_EQ(dos::find_first("NODIR\\X", 7).value, dos::ERROR_PATH_NOT_FOUND);
  // The name is given in lower case and without a directory, and still removes C:\N.TXT. The table
  // found that file before, so the miss below comes from the removal.
  sim::remove("n.txt");
  EXPECT_FALSE(dos::find_first("N.TXT", 7).ok);
}

TEST_F(SimDos, FilesReadWriteSeekAndTimeStamps) {
  // The first argument is the date, as the check on G shows, whereas set_file_date_time takes the
  // time before the date.
  sim::set_clock(111, 222);
  dos::Result c = dos::create_file("F", 0);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(write(c.value, "hello world").value, 11);
  uint32_t pos = 0;
  // The file holds 11 bytes here. The empty write at 5 leaves "hello", seeking 2 past the end
  // gives position 7, and one byte there makes the length 8.
  EXPECT_TRUE(dos::seek_file(c.value, dos::SEEK_FROM_START, 5, pos).ok);
  EXPECT_EQ(write(c.value, "").value, 0);  // a write of no bytes cuts the file here
  EXPECT_TRUE(dos::seek_file(c.value, dos::SEEK_FROM_END, 2, pos).ok);
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(write(c.value, "!").value, 1);  // the gap reads as zeros
  EXPECT_TRUE(dos::set_file_date_time(c.value, 0x1234, 0x5678).ok);
  EXPECT_TRUE(dos::close_file(c.value).ok);
  EXPECT_EQ(sim::file("F").bytes, std::string("hello\0\0!", 8));
  EXPECT_EQ(sim::file("F").date, 0x5678);
  EXPECT_EQ(sim::file("F").time, 0x1234);

  // Written after the stamp: the clock wins at the close.
  const uint16_t h = dos::create_file("G", 0).value;
  dos::set_file_date_time(h, 1, 2);
  write(h, "x");
  dos::close_file(h);
  EXPECT_EQ(sim::file("G").date, 111);

  const uint16_t r = open("F");
  EXPECT_EQ(write(r, "x").value, dos::ERROR_ACCESS_DENIED);
  // Seeking past the end succeeds, and the read there delivers 0 bytes without an error. From
  // offset 3 of the 8 bytes, five remain.
  dos::seek_file(r, dos::SEEK_FROM_START, 1000, pos);
  char b[4];
  EXPECT_EQ(dos::read_file(r, b, 4).value, 0);
  dos::seek_file(r, dos::SEEK_FROM_START, 3, pos);
  EXPECT_EQ(read_all(r), std::string("lo\0\0!", 5));
  EXPECT_EQ(dos::close_file(r).value, 0);
  EXPECT_EQ(dos::close_file(r).value, dos::ERROR_INVALID_HANDLE);
}

TEST_F(SimDos, MemoryIsFirstFitWithoutOverhead) {
  sim::set_free_paragraphs(5000);
  // The program's own block starts out with all the free memory, so it must shrink before anything
  // can be allocated. Keeping 1,024 paragraphs leaves 5,000 for the blocks below.
  EXPECT_TRUE(dos::resize_memory(sim::PSP_SEGMENT, 1024).ok);
  uint16_t largest = 0;
  dos::Result a = dos::allocate_memory(1000, largest);
  dos::Result b = dos::allocate_memory(2000, largest);
  ASSERT_TRUE(a.ok && b.ok);
  // The blocks touch: a starts right behind the 1,024 paragraphs kept, and b 1,000 after a. No
  // paragraph is lost to a block header, so 5,000 - 1,000 - 2,000 leaves exactly 2,000.
  EXPECT_EQ(a.value, sim::PSP_SEGMENT + 1024);
  EXPECT_EQ(b.value, a.value + 1000);
  // A request that cannot be met still fills in largest, which is how a caller learns how much it
  // may ask for.
  dos::Result no = dos::allocate_memory(0xFFFF, largest);
  EXPECT_FALSE(no.ok);
  EXPECT_EQ(no.value, dos::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(largest, 2000);
  EXPECT_EQ(sim::free_paragraphs(), 2000u);
  EXPECT_EQ(sim::largest_free_paragraphs(), 2000);
  // The own block cannot grow over the first allocation.
  EXPECT_FALSE(dos::resize_memory(sim::PSP_SEGMENT, 1025).ok);
  // No block starts at segment 0x1234, and DOS answers that with error 9, invalid memory block
  // address.
  EXPECT_EQ(dos::resize_memory(0x1234, 10).value, 9);
  // Far blocks are bytes of the arena.
  dos::far_output(b.value)[17] = 0x5A;
  // A paragraph is 16 bytes, so offset 17 of the block is offset 1 of the next segment.
  EXPECT_EQ(dos::peek_byte(static_cast<uint16_t>(b.value + 1), 1), 0x5A);
}

TEST_F(SimDos, DefaultMachine) {
  EXPECT_EQ(dos::get_version(), 5);
  EXPECT_EQ(dos::peek_byte(dos::psp_segment(), 0x80), 0);
  EXPECT_EQ(dos::peek_byte(dos::psp_segment(), 0x81), 0x0D);
  // The word at 0x2C of the program prefix is the segment of the environment, low byte first.
  const uint16_t env = static_cast<uint16_t>(dos::peek_byte(dos::psp_segment(), 0x2C) |
                                             dos::peek_byte(dos::psp_segment(), 0x2D) << 8);
  const char* block = reinterpret_cast<const char*>(sim::arena(env));
  const size_t first = std::strlen(block);
  // A second NUL right after the first string ends the list of variables. A two-byte count follows
  // it, so the program's own path starts 4 bytes after the first NUL.
  EXPECT_EQ(block[first + 1], 0);
  EXPECT_STREQ(block + first + 4, "C:\\SFX.EXE");
  EXPECT_EQ(sim::own_block_paragraphs(), 1024 + 32000);  // all memory above the prefix
  EXPECT_EQ(dos::get_disk_transfer_address(), sim::default_dta());
  EXPECT_EQ(sim::listing(), std::vector<std::string>{"C:\\"});
}

TEST_F(SimDos, KeysAreEchoedUntilTheyRunOut) {
  sim::queue_keys("aY");
  dos::write_char('>');
  EXPECT_EQ(dos::read_key_with_echo(), 'a');
  EXPECT_EQ(dos::read_key_with_echo(), 'Y');
  // With the queue empty the call returns NO_KEY instead of waiting, and nothing is echoed for it.
  EXPECT_EQ(dos::read_key_with_echo(), dos::NO_KEY);
  EXPECT_EQ(sim::console(), ">aY");
}

TEST_F(SimDos, InjectedFaults) {
  sim::put_file("A", "0123456789");
  sim::put_file("B", "abc");
  // The three faults are armed before the first call and count separately: by offset in A, by
  // reads on A, and by calls of any service. The trace beside the calls depends on that exact
  // order, so an extra dos call would move the later faults.
  sim::read_error_at_offset("A", 5, 30, 1);
  sim::short_read_at_call("A", 3, 2);
  sim::fail_call(sim::Service::Any, 6, 77);
  const uint16_t a = open("A");                              // any 1
  char buffer[10];
  EXPECT_EQ(dos::read_file(a, buffer, 5).value, 5);         // any 2: bytes 0-4
  EXPECT_EQ(dos::read_file(a, buffer, 5).value, 30);        // any 3: would deliver byte 5
  EXPECT_EQ(dos::read_file(a, buffer, 5).value, 2);         // any 4: third read on A, short
  uint32_t pos;
  EXPECT_TRUE(dos::seek_file(a, dos::SEEK_FROM_START, 0, pos).ok);  // any 5
  EXPECT_EQ(dos::read_file(a, buffer, 10).value, 77);       // any 6
  EXPECT_EQ(dos::read_file(a, buffer, 10).value, 10);       // the bad byte failed only once
  // Failed reads count too: 30 and 77 are two of the five. The open and the seek make seven calls
  // in all.
  EXPECT_EQ(sim::calls(sim::Service::Read), 5u);
  EXPECT_EQ(sim::calls(sim::Service::Any), 7u);

  sim::open_error("B", 4);
  EXPECT_EQ(dos::open_file("B", 0).value, 4);
  // Room for four more bytes: the first write takes 3, the second stores only 1. As in DOS, a full
  // disk shows as a short count and not as an error.
  sim::disk_full_after(4);
  const uint16_t c = dos::create_file("C", 0).value;
  EXPECT_EQ(write(c, "xyz").value, 3);
  EXPECT_EQ(write(c, "xyz").value, 1);
  sim::write_error_after(2, 29);
  EXPECT_EQ(write(c, "x").value, 0);  // the disk is full: nothing stored, no error
  // The armed error comes through even though the disk is full, and nothing of this write is
  // stored, so C keeps its 3 + 1 bytes.
  EXPECT_EQ(write(c, "xyz").value, 29);
  EXPECT_EQ(sim::file("C").bytes, "xyzx");

  sim::short_read_at_offset("A", 4, 1);
  const uint16_t a2 = open("A");
  // The read stops in front of offset 4, and the next one starts there and gets the remaining six
  // bytes.
  EXPECT_EQ(dos::read_file(a2, buffer, 10).value, 4);
  EXPECT_EQ(dos::read_file(a2, buffer, 10).value, 6);
}

TEST_F(SimDos, ExitIsRefusedLoudly) { EXPECT_THROW(dos::exit_process(3), std::logic_error); }

}  // namespace
