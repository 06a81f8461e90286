// Comments written by the tool and shown by the stub in their places.
#include <gtest/gtest.h>

#include "e2e_support.h"

using namespace e2e;

TEST(CommentsEndToEnd, ArchiveAndMemberCommentsShowInPlace) {
  TempDir src, out;
  write_file(src.path + "/A.TXT", text("a"));
  write_file(src.path + "/B.TXT", text("b"));
  // The note has a bare line feed and no line end at its close; the stub's screen must show CR LF
  // after both lines.
  write_file(src.path + "/note.txt", text("\xE2\x95\x94\xE2\x95\x90 for B\nsecond line"));  // ╔═
  RunResult made = run({SFX86_TOOL, "create", "-m", "2", "-o", out.path + "/SETUP.EXE", "-z",
                        "Welcome \xE2\x98\xBA", "--comment", "B.TXT=" + src.path + "/note.txt",
                        src.path + "/A.TXT", src.path + "/B.TXT"},
                       src.path);
  ASSERT_EQ(made.status, 0) << made.err;

  RunResult r = run({out.path + "/SETUP.EXE"}, out.path);
  EXPECT_EQ(r.status, 0);
  // The archive's comment comes before the first member, and a member's comment right before that
  // member's own line, so B's text stands between the two finished lines.
  EXPECT_EQ(r.out, "Welcome \xE2\x98\xBA\r\n" + finished_line("A.TXT") +
                       "\xE2\x95\x94\xE2\x95\x90 for B\r\nsecond line\r\n" + finished_line("B.TXT"));

  RunResult listed = run({SFX86_TOOL, "list", out.path + "/SETUP.EXE"}, out.path);
  EXPECT_NE(listed.out.find("Welcome \xE2\x98\xBA"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Comment for B.TXT:"), std::string::npos) << listed.out;
}

// Entry number 0 is the archive's comment and 1 the first member's. The arguments give them the
// other way round, and the member's name in lower case, so the test covers sorting and name
// matching too.
TEST(CommentsEndToEnd, RecordsAreCodePage437InEntryOrder) {
  TempDir src;
  write_file(src.path + "/A.TXT", text("a"));
  write_file(src.path + "/c1", text("one"));
  RunResult made = run({SFX86_TOOL, "create", "--stub", "none", "-m", "2", "-o", src.path + "/X.ARC",
                        "--comment", "a.txt=" + src.path + "/c1", "-z", "\xC3\xA9t\xC3\xA9",  // été
                        src.path + "/A.TXT"},
                       src.path);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string archive = as_string(read_file(src.path + "/X.ARC"));
  const std::string expected = arc::comment(0, "\x82t\x82") + arc::comment(1, "one") + arc::LIST_END;
  // Without this check a shorter archive would make the unsigned subtraction below wrap around.
  ASSERT_GE(archive.size(), expected.size());
  EXPECT_EQ(archive.substr(archive.size() - expected.size()), expected);
}

// The euro sign has no place in code page 437, and the second text starts with an escape
// character. The smiling face of the first test is in the code page and passes.
TEST(CommentsEndToEnd, CharactersCodePage437CannotShowAreRefused) {
  TempDir src;
  write_file(src.path + "/A.TXT", text("a"));
  for (const std::string& comment : {std::string("price \xE2\x82\xAC"), std::string("\x1b[31mred")}) {
    RunResult made = run({SFX86_TOOL, "create", "-o", src.path + "/OUT.EXE", "-z", comment,
                          src.path + "/A.TXT"},
                         src.path);
    EXPECT_EQ(made.status, 1) << comment;
    EXPECT_NE(made.err.find("cannot be shown in code page 437"), std::string::npos) << made.err;
    EXPECT_FALSE(exists(src.path + "/OUT.EXE"));
  }
}
