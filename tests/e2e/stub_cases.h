// The cases the real stubs are run against under DOSBox and Wine, side by
// side with the Linux stub, and what the runs share: the file trees before
// and after, console bytes as each platform shows them, and the DOSBox batch
// that runs a table of cases in one start.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/host/cp437.h"

namespace stub_cases {

using namespace e2e;

using Files = std::map<std::string, Bytes>;  // relative path (with '/') -> contents

struct Case {
  std::string title;
  std::string archive;
  std::vector<std::string> args;
  std::string keys;      // standard input of both runs
  Files before;          // files present before the run; a name ending in '/' is a directory
  int status;            // the exit status both must end with
  Files expect;          // files that must come out exactly so (more may come out)
};

// ---- the data the cases are made of ----------------------------------------

inline Bytes sample_text(size_t n) {
  static const char* const WORDS[] = {"archive ", "member ", "stored ", "expanded ", "the ", "of ",
                                      "DOS ", "segment ", "\r\n", "paragraph ", "buffer "};
  Bytes b;
  uint32_t x = 12345;
  while (b.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = WORDS[(x >> 16) % (sizeof WORDS / sizeof WORDS[0])];
    b.insert(b.end(), w, w + std::char_traits<char>::length(w));
  }
  b.resize(n);
  return b;
}

// Every method but stored: adding a method is adding it here.
constexpr uint8_t PACKING_METHODS[] = {RunLength, LzwRle, Lzw13, AdaptiveLzw, LzHuffman};

inline std::string unsupported(const std::string& name, uint8_t method) {
  return arc::entry(arc::make(name, "x", method));
}

inline std::vector<std::string> methods_covered;

inline std::vector<Case> make_cases() {
  std::vector<Case> cases;
  const Bytes hello = text("Hello, world!\r\n");
  const Bytes big = random_bytes(300000, 1);  // several buffers' worth

  cases.push_back({"stored members",
                   arc::stored("HELLO.TXT", as_string(hello)) + arc::stored("EMPTY", "") +
                       arc::stored("BIG.BIN", as_string(big)) + arc::END,
                   {}, "", {}, 0, {{"HELLO.TXT", hello}, {"EMPTY", {}}, {"BIG.BIN", big}}});

  {
    // Every method whose encoder is written, on data larger than a buffer.
    const std::string data = as_string(sample_text(90000)) + as_string(random_bytes(20000, 7));
    std::string members;
    Files expect;
    for (uint8_t method : PACKING_METHODS) {
      const std::string stream = arc::encode(method, data, 12);  // method 8 with codes of up to 12 bits
      if (stream.empty()) continue;  // no encoder for this method yet
      const std::string name = "M" + std::to_string(method) + ".BIN";
      members += arc::entry(arc::packed(name, data, method, stream));
      expect[name] = text(data);
      methods_covered.push_back(std::to_string(method));
    }
    if (!members.empty()) cases.push_back({"every method", members + arc::END, {}, "", {}, 0, expect});
  }

  {
    arc::Entry bad = arc::make("BAD.TXT", "damaged member");
    bad.crc16 = arc::crc(bad.data) ^ 1;
    cases.push_back({"CRC mismatch", arc::entry(bad) + arc::stored("GOOD.TXT", "good") + arc::END, {}, "", {}, 1,
                     {{"GOOD.TXT", text("good")}}});
  }

  {
    // An archive comment in code page 437, damaged bytes between two
    // entries, a member's comment and an unsupported method.
    const std::string first = arc::stored("ONE.TXT", "1");  // no end marker behind it
    const std::string junk = "junk" + arc::header_start(0x33);
    const std::string rest = arc::stored("TWO.TXT", "2") + unsupported("OLD.ARC", 5) + arc::END +
                             arc::comment(0, "\xC9\xCD\xBB Welcome \xB0\xB1\xB2") +
                             arc::comment(2, "second member") + arc::LIST_END;
    cases.push_back({"comments and damaged headers", first + junk + rest, {}, "", {}, 1,
                     {{"ONE.TXT", text("1")}, {"TWO.TXT", text("2")}}});
  }

  cases.push_back({"unsupported methods",
                   unsupported("A.ARC", 1) + unsupported("B.ARC", 4) + unsupported("C.ARC", 7) +
                       arc::stored("D.TXT", "d") + arc::END,
                   {}, "", {}, 1, {{"D.TXT", text("d")}}});

  cases.push_back({"bad archive header at the start", "not an archive at all" + arc::END, {}, "", {}, 1, {}});
  // As a download broken off between two members leaves it.
  cases.push_back({"cut at a member boundary", arc::stored("ONE.TXT", "1") + arc::stored("TWO.TXT", "2"), {}, "",
                   {}, 1, {{"ONE.TXT", text("1")}, {"TWO.TXT", text("2")}}});

  // The overwrite question, answered from a redirected file.
  for (const char* keys : {"xY", "n", ""}) {
    const bool yes = keys[0] == 'x';
    cases.push_back({std::string("overwrite question, keys \"") + keys + "\"",
                     arc::stored("README.TXT", "new") + arc::stored("OTHER.TXT", "o") + arc::END,
                     {}, keys, {{"README.TXT", text("old")}}, 0,
                     {{"README.TXT", text(yes ? "new" : "old")}, {"OTHER.TXT", text("o")}}});
  }
  for (const char* w : {"/W", "/w"}) {
    cases.push_back({std::string("switch ") + w, arc::stored("README.TXT", "new") + arc::END, {w}, "",
                     {{"README.TXT", text("old")}}, 0, {{"README.TXT", text("new")}}});
  }

  cases.push_back({"target directory", arc::stored("A.TXT", "a") + arc::END, {"OUT"}, "", {{"OUT/", {}}}, 0,
                   {{"OUT/A.TXT", text("a")}}});
  cases.push_back({"missing target directory", arc::stored("A.TXT", "a") + arc::END, {"NOWHERE"}, "", {}, 1, {}});
  cases.push_back({"unsafe and device names",
                   arc::stored("..", "x") + arc::stored("A\\B", "x") + arc::stored("C:X", "x") +
                       arc::stored("CON.TXT", "x") + arc::stored("NUL", "x") + arc::stored("OK.TXT", "ok") + arc::END,
                   {}, "", {}, 1, {{"OK.TXT", text("ok")}}});
  return cases;
}

// ---- files and console bytes -------------------------------------------------

inline void make_tree(const std::string& dir, const Files& files) {
  for (const auto& [name, data] : files) {
    if (!name.empty() && name.back() == '/') {
      mkdir((dir + "/" + name).c_str(), 0755);
    } else {
      write_file(dir + "/" + name, data);
    }
  }
}

inline void list_tree(const std::string& root, const std::string& rel, const std::string& skip, Files& out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || (rel.empty() && name == skip)) continue;
    const std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (stat((root + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[path + "/"] = {};
      list_tree(root, path, skip, out);
    } else {
      out[path] = read_file(root + "/" + path);
    }
  }
  closedir(d);
}

// Console bytes as the Linux stub shows them.
inline std::string as_host_console(const Bytes& cp437) {
  std::string s;
  for (uint8_t c : cp437) {
    if (c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D) {
      s += static_cast<char>(c);
    } else {
      s += cp437_glyph(c);
    }
  }
  return s;
}

// DOSBox does not echo keys that 01h reads from a redirected file; the Linux
// stub does. Drops what follows each question up to its line end.
inline std::string without_echo(std::string s) {
  const std::string question = "[Y/N]:";
  for (size_t at = s.find(question); at != std::string::npos; at = s.find(question, at)) {
    at += question.size();
    const size_t end = s.find("\r\n", at);
    if (end == std::string::npos) break;
    s.erase(at, end - at);
  }
  return s;
}

inline std::string two_digits(size_t i) {
  return (i < 10 ? "0" : "") + std::to_string(i);
}

inline std::string dos_line(const std::string& s) { return s + "\r\n"; }

// The console bytes of one member that expands without trouble.
inline std::string finished_line_cp437(const std::string& name) {
  return "Expanding " + name + " " + std::string(10, '\xB0') + std::string(10, '\b') + std::string(10, '\xDB') +
         std::string(10, '\b') + "Finished. \r\n";
}

// ERRORLEVEL n is true for any status of n or more, and DOSBox opens an IF
// line's redirection whatever the condition: the ladder sets a variable in
// ascending order and one plain ECHO writes it.
inline std::string status_batch() {
  std::string b = dos_line("@ECHO OFF") + dos_line("SET RC=0");
  for (int n = 1; n <= 255; ++n) b += dos_line("IF ERRORLEVEL " + std::to_string(n) + " SET RC=" + std::to_string(n));
  return b + dos_line("ECHO %RC%>%1");
}

// One DOSBox start in c (its drive C:) that runs RUN.BAT there; false with
// the reason when DOSBox did not finish.
inline bool run_dosbox(const std::string& c, std::string& why_not) {
  write_file(c + "/DOSBOX.CNF", text("[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
                                     "[speaker]\npcspeaker=false\n"));
  const std::string command = "cd '" + c + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox "
                              "-conf DOSBOX.CNF -c 'mount c \"" + c + "\"' -c 'c:' -c 'CALL RUN.BAT' -c 'exit' "
                              ">DOSBOX.LOG 2>&1";
  const int rc = std::system(command.c_str());
  if (rc != 0) {
    why_not = "DOSBox did not finish (" + std::to_string(rc) + "): " + command;
    return false;
  }
  return true;
}

// Prepares DOSBox's drive c for a table of cases, each in C<nn> with its
// program T<nn>.EXE (stub and archive), its keys in IN\K<nn>.TXT, its screen
// going to RES\O<nn>.TXT and its status to RES\R<nn>.TXT; returns the batch
// lines that run them.
inline std::string case_batch(const std::string& c, const std::vector<Case>& cases, const std::string& stub) {
  mkdir((c + "/IN").c_str(), 0755);
  mkdir((c + "/RES").c_str(), 0755);
  write_file(c + "/RC.BAT", text(status_batch()));
  std::string batch;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    const std::string n = two_digits(i + 1);
    const std::string dir = c + "/C" + n;
    mkdir(dir.c_str(), 0755);
    make_tree(dir, k.before);
    write_file(dir + "/T" + n + ".EXE", self_extracting_with(stub, k.archive, "T" + n + ".EXE"));
    write_file(c + "/IN/K" + n + ".TXT", text(k.keys));
    std::string line = "T" + n + ".EXE";
    for (const std::string& a : k.args) line += " " + a;
    batch += dos_line("CD \\C" + n) + dos_line(line + " <\\IN\\K" + n + ".TXT >\\RES\\O" + n + ".TXT") +
             dos_line("CALL \\RC.BAT \\RES\\R" + n + ".TXT");
  }
  return batch + dos_line("CD \\");
}

// A result file that a batch wrote into RES.
inline std::string result_text(const std::string& c, const std::string& name) {
  return as_string(read_file(c + "/RES/" + name));
}
inline int result_status(const std::string& c, const std::string& name) {
  const std::string s = result_text(c, name);
  return s.empty() ? -1 : std::atoi(s.c_str());
}

}  // namespace stub_cases
