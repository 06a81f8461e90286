// Start-up, the command tail, the memory plan and finding the stub's own file.
#include "stub_fixture.h"

using namespace screen;

namespace {

// Checks what the stub does before the first member: it turns the command tail into target_prefix
// and overwrite_all, takes a workspace and two buffers from DOS in that order, and finds and opens
// its own file. Some tail tests call parse_command_tail on the fixture's state directly; the other
// tests make a whole run and judge it by status, console, files and recorded calls. Tables passed
// as test parameters get a new fixture for each row, while loops inside a test call SetUp()
// themselves.
struct TailCase {
  const char* tail;
  // Goes directly in front of each member name, so a path that does not end in a backslash or
  // colon gets a backslash: C:\OUT becomes C:\OUT\, while A: stays as it is.
  const char* prefix;
  uint8_t overwrite;
};

// The last path token wins, and only the letter after the slash counts in a switch. A switch runs
// on to the next space: in the row with /Q, a tab and C:\X, the switch swallows the path, then /w
// sets the flag and the prefix stays empty.
const TailCase TAIL_CASES[] = {
    {"", "", 0},
    {"A:", "A:", 0},
    {"C:\\OUT", "C:\\OUT\\", 0},
    {"OUT\\", "OUT\\", 0},
    {"/w D:\\X", "D:\\X\\", 1},
    {"D:\\X /Q E:\\Y", "E:\\Y\\", 0},
    {"/Wxyz", "", 1},
    {"/W", "", 1},
    {"/x", "", 0},
    {"/", "", 0},
    {"/ C:\\A", "C:\\A\\", 0},            // a space in the letter's place ends the switch
    {"/W\tC:\\X", "", 1},                 // a tab does not end a switch token
    {"/Q\tC:\\X /w", "", 1},
    {"\t C:\\A\t", "C:\\A\\", 0},         // control bytes separate path tokens
    {"c:/dir/sub", "c:/dir/sub\\", 0},    // copied as they stand
    {"X: Y:\\", "Y:\\", 0},
    {"A:\\B\\C:", "A:\\B\\C:", 0},
};

// StubTest is already a test fixture, so only the parameter interface is added; deriving from
// TestWithParam would bring in ::testing::Test twice.
class StubCommandTail : public StubTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(StubCommandTail, SetsPrefixAndSwitch) {
  const TailCase& c = GetParam();
  sim::set_command_tail(c.tail);
  parse_command_tail(state);
  EXPECT_STREQ(state.target_prefix, c.prefix);
  EXPECT_EQ(state.overwrite_all, c.overwrite);
}

INSTANTIATE_TEST_SUITE_P(Stub, StubCommandTail, ::testing::ValuesIn(TAIL_CASES));

TEST_F(StubTest, CommandTailEndsAtCarriageReturnWhateverFollows) {
  sim::set_command_tail("C:\\A");
  std::memcpy(sim::arena(sim::PSP_SEGMENT, 0x86), "D:\\B /W\r", 8);  // behind the CR
  parse_command_tail(state);
  EXPECT_STREQ(state.target_prefix, "C:\\A\\");
  EXPECT_EQ(state.overwrite_all, 0);
}

TEST_F(StubTest, CommandTailWithoutCarriageReturnStopsAtTheEndOfThePrefix) {
  // The length byte at 0x80 becomes 'Z' as well, which is 90, yet 127 characters are expected: the
  // parser does not go by the length byte.
  std::memset(sim::arena(sim::PSP_SEGMENT, 0x80), 'Z', 0x80);
  parse_command_tail(state);
  EXPECT_STREQ(state.target_prefix, (std::string(127, 'Z') + "\\").c_str());
}

TEST_F(StubTest, TargetFromTheCommandLineReceivesTheMembers) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\OUT", "C:\\OUT\\A.TXT"},
      {"D:", "D:\\WORK\\A.TXT"},  // the drive's current directory
      {"", "C:\\A.TXT"},
      {"SUB", "C:\\SUB\\A.TXT"},
  };
  for (auto& [tail, path] : cases) {
    SCOPED_TRACE(tail);
    SetUp();
    sim::add_directory("C:\\OUT");
    sim::add_directory("C:\\SUB");
    sim::add_drive('D');
    sim::add_directory("D:\\WORK");
    sim::set_current_directory("D:\\WORK");
    sim::set_current_directory("C:\\");
    install(arc::stored("A.TXT", "alpha") + arc::END);
    EXPECT_EQ(run(tail), 0);
    EXPECT_EQ(contents(path), "alpha");
    EXPECT_EQ(sim::listing().size(), 7u);  // nothing else was written
  }
}

TEST_F(StubTest, LongPathTokenIsKeptWhole) {
  // Far longer than DOS takes; the stub neither cuts it nor writes past its buffers.
  const std::string dir = "C:\\" + std::string(60, 'D') + "\\" + std::string(56, 'E');
  ASSERT_EQ(dir.size(), 120u);
  sim::add_directory(dir);
  install(arc::stored("A.TXT", "alpha") + arc::END);
  EXPECT_EQ(run(dir + " /W"), 0);
  EXPECT_EQ(contents(dir + "\\A.TXT"), "alpha");
  EXPECT_EQ(sim::console(), finished("A.TXT"));
}

// ---- Memory plan ----

struct PlanCase {
  uint16_t free;
  uint16_t input;   // paragraphs; 0: not enough memory
  uint16_t output;  // paragraphs; 0: not enough memory or not asked for
  uint32_t left;
};

// The workspace takes 2,514 paragraphs first. The rows fit this reckoning: input is half of what
// is left less 375, output is what then remains less 375, both rounded down to 32 paragraphs and
// held at 4,064. For 4,096: 1,582 left, 791 - 375 = 416 for input; 1,166 left, 791 rounded to 768
// for output; 398 remain.
const PlanCase PLAN_CASES[] = {
    {32000, 4064, 4064, 21358},
    {6400, 1568, 1920, 398},
    {4096, 416, 768, 398},
    {3392, 64, 416, 398},   // 878 free at the InputBuffer request
    {3391, 0, 0, 877},      // 877 free at the InputBuffer request
    {2514 + 375 + 64, 0, 0, 375 + 64},
    {9999, 3360, 3744, 381},
};

class StubMemoryPlan : public StubTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(StubMemoryPlan, SizesTheBuffersFromTheLargestFreeBlock) {
  const PlanCase& c = GetParam();
  sim::set_free_paragraphs(c.free);
  install(arc::stored("A.TXT", arc::filler(3000)) + arc::END);
  const uint8_t status = run();

  std::vector<uint16_t> sizes;
  for (auto& b : sim::allocations()) sizes.push_back(b.paragraphs);
  EXPECT_EQ(sim::own_block_paragraphs(), 1024);
  EXPECT_EQ(sim::free_paragraphs(), c.left);
  if (c.output != 0) {
    EXPECT_EQ(sizes, (std::vector<uint16_t>{2514, c.input, c.output}));
    EXPECT_EQ(state.input_size, c.input * 16);
    EXPECT_EQ(state.output_size, c.output * 16);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contents("C:\\A.TXT"), arc::filler(3000));
  } else {
    EXPECT_EQ(sizes, std::vector<uint16_t>{2514});
    EXPECT_EQ(status, 2);
    EXPECT_EQ(sim::console(), "Insufficient Memory\r\n");
    // A plan that fails must stop the run before the stub opens its own file.
    EXPECT_EQ(sim::calls(sim::Service::Open), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Stub, StubMemoryPlan, ::testing::ValuesIn(PLAN_CASES));

TEST_F(StubTest, WorkspaceRefusedEndsTheRunBeforeTheBuffers) {
  // One paragraph less than the workspace needs; the single allocate call below shows that the
  // buffers are not tried.
  sim::set_free_paragraphs(2513);
  install(arc::stored("A.TXT", "a") + arc::END);
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(sim::console(), "Insufficient Memory\r\n");
  EXPECT_EQ(sim::calls(sim::Service::Allocate), 1u);
  EXPECT_FALSE(sim::exists("C:\\A.TXT"));
}

TEST_F(StubTest, FailedResizeLeavesNoMemoryForTheWorkspace) {
  // Shrinking the stub's own block is what frees memory for the workspace. The refusal itself is
  // not reported; it shows as the allocation that then fails.
  sim::fail_call(sim::Service::Resize, 1, dos::ERROR_NOT_ENOUGH_MEMORY);
  install(arc::stored("A.TXT", "a") + arc::END);
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(sim::console(), "Insufficient Memory\r\n");
}

// ---- The stub's own file ----

TEST_F(StubTest, Dos2OpensTheStoredFileNameInTheCurrentDirectory) {
  struct Case {
    const char* own_name;
    const char* stub_path;
    const char* current_directory;
    const char* console;  // "" when the member was expanded
  };
  // The stored name is looked up in the current directory alone. Row three has the stub in C:\BIN
  // while the current directory is C:\, and in row four the file has another name than the stored
  // one, so neither is found.
  const Case cases[] = {
      {"SFX.EXE", "C:\\SFX.EXE", "C:\\", ""},
      {"SFX.EXE", "C:\\BIN\\SFX.EXE", "C:\\BIN", ""},
      {"SFX.EXE", "C:\\BIN\\SFX.EXE", "C:\\", "Could not open SFX.EXE\r\n"},  // started through the path
      {"ORIGINAL.EXE", "C:\\RENAMED.EXE", "C:\\", "Could not open ORIGINAL.EXE\r\n"},
      {"ABCDEFGH.EXE", "C:\\ABCDEFGH.EXE", "C:\\", ""},  // the whole 13-byte field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stub_path);
    SetUp();
    // DOS 2 does not put the program's path behind the environment, so the stored name is all the
    // stub has.
    sim::set_version(2, 11);
    sim::set_environment({"PATH=C:\\BIN"}, "");
    set_own_file_name(c.own_name);
    install(arc::stored("A.TXT", "alpha") + arc::END, c.stub_path);
    sim::set_current_directory(c.current_directory);
    // A stub that cannot find itself has failed.
    EXPECT_EQ(run(), *c.console == 0 ? 0 : 1);
    if (*c.console == 0) {
      EXPECT_EQ(sim::console(), finished("A.TXT"));
    } else {
      EXPECT_EQ(sim::console(), c.console);
    }
  }
}

TEST_F(StubTest, Dos3TakesThePathBehindTheEnvironment) {
  sim::set_version(3, 30);
  // A wrong stored name shows that DOS 3 takes the path from the environment. The member goes to
  // the current directory, not beside the stub.
  set_own_file_name("ORIGINAL.EXE");
  sim::set_environment({"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\BIN;C:\\DOS", "X="}, "C:\\BIN\\RENAMED.EXE");
  sim::add_directory("C:\\WORK");
  sim::set_current_directory("C:\\WORK");  // started through the search path
  install(arc::stored("A.TXT", "alpha") + arc::END, "C:\\BIN\\RENAMED.EXE");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(contents("C:\\WORK\\A.TXT"), "alpha");
}

TEST_F(StubTest, Dos3WithAMissingOwnPathReportsIt) {
  sim::set_environment({"A=1"}, "C:\\GONE\\SFX.EXE");
  install(arc::stored("A.TXT", "alpha") + arc::END);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(sim::console(), "Could not open C:\\GONE\\SFX.EXE\r\n");
}

struct OpenCase {
  // Codes 2, 4 and 5 name the file and give 1; the other rows print a DOS error and give 7. Only
  // the low byte counts: 0x165 reads like 0x65, which is 101.
  uint16_t code;
  const char* text;
  uint8_t status;
};

class StubOwnFileOpen : public StubTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(StubOwnFileOpen, FirstOpenFailureEndsTheRun) {
  const OpenCase& c = GetParam();
  install(arc::END);
  sim::open_error(SFX, c.code);
  EXPECT_EQ(run(), c.status);
  EXPECT_EQ(sim::console(), std::string(c.text) + "\r\n");
  EXPECT_EQ(sim::calls(sim::Service::Read), 0u);
}

// The file is opened once for the pass that prints the archive comment and again for the members.
// Failing the second open therefore leaves the comment on the console and no member on disk.
TEST_P(StubOwnFileOpen, SecondOpenFailureEndsTheRunAfterTheArchiveComment) {
  const OpenCase& c = GetParam();
  install(arc::stored("A.TXT", "alpha") + arc::END + arc::comment(0, "hello"));
  sim::fail_call(sim::Service::Open, 2, c.code);
  EXPECT_EQ(run(), c.status);
  EXPECT_EQ(sim::console(), "hello\r\n" + std::string(c.text) + "\r\n");
  EXPECT_FALSE(sim::exists("C:\\A.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Stub, StubOwnFileOpen,
                         ::testing::Values(OpenCase{2, "Could not open C:\\SFX.EXE", 1},
                                           OpenCase{4, "Could not open C:\\SFX.EXE", 1},
                                           OpenCase{5, "Could not open C:\\SFX.EXE", 1},
                                           OpenCase{6, "Disk Error", 7},
                                           OpenCase{15, "Invalid drive", 7},
                                           OpenCase{100, "Disk read error", 7},
                                           OpenCase{101, "Disk full or write error", 7},
                                           OpenCase{0x165, "Disk full or write error", 7}));

}  // namespace
