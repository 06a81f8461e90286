// The tool's walk against the stub itself: on randomly damaged archives the
// stub's screen must be exactly what the walk predicts, piece by piece (the
// warnings, the bytes skipped, the comments, and each member taken with its
// outcome), so that `sfx86 list` and `sfx86 test` never tell a different
// story from the stub.
#include <random>

#include "encoders/lzw_encoder.h"
#include "stub_fixture.h"
#include "tool/walked_file.h"

using namespace screen;

namespace {

// One piece of the screen: text printed as it stands, or a member that is
// expanded (its progress bar is not predicted, only its outcome).
struct Piece {
  std::string text;
  bool expanded = false;
  std::string name, outcome;
};

std::string raw_shown(const std::string& name) {
  std::string s = name.substr(0, NAME_FIELD_SIZE);
  for (char& c : s)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

std::vector<Piece> predicted(const std::string& sfx, uint32_t offset) {
  const tool::Walked w = tool::walk_bytes(tool::Bytes(sfx.begin(), sfx.end()), offset);
  std::vector<Piece> pieces;
  auto text = [&](const std::string& t) { pieces.push_back({t, false, "", ""}); };
  for (const tool::WalkStep& step : w.steps) {
    switch (step.kind) {
      case tool::WalkStep::Kind::Warning:
        text(BAD_HEADER);
        break;
      case tool::WalkStep::Kind::Skipped:
        text(skipped(static_cast<uint32_t>(step.value)));
        break;
      case tool::WalkStep::Kind::Comment:
        text(w.comments[step.value].text + "\r\n");
        break;
      case tool::WalkStep::Kind::Member: {
        const tool::WalkedMember& m = w.members[step.value];
        const std::string outcome = tool::outcome(w.file, m);
        if (outcome == "unsafe file name")
          text("Unsafe file name " + raw_shown(m.header.name) + ", member skipped.\r\n");
        else if (outcome.rfind("compression type", 0) == 0)
          text(outcome + ".\r\n");
        else
          pieces.push_back({"", true, m.header.name, outcome});
        break;
      }
    }
  }
  return pieces;
}

// The outcome an "Expanding" line ends with, in the tool's words.
std::string outcome_of(const std::string& line) {
  if (line.find("Finished. ") != std::string::npos) return "OK";
  if (line.find("CRC mismatch, file damaged.") != std::string::npos) return "CRC mismatch, file damaged";
  const size_t p = line.find("Packed with too many bits (");
  if (p != std::string::npos) return "packed" + line.substr(p + 6);
  return line;
}

// Matches the screen against the pieces; "" when they agree.
std::string disagreement(const std::string& screen_text, const std::vector<Piece>& pieces) {
  size_t at = 0;
  for (const Piece& p : pieces) {
    const std::string rest = screen_text.substr(at);
    if (!p.expanded) {
      if (rest.compare(0, p.text.size(), p.text) != 0) return "expected " + p.text + " at " + std::to_string(at);
      at += p.text.size();
      continue;
    }
    const size_t end = rest.find("\r\n");
    if (end == std::string::npos) return "no line for " + p.name;
    const std::string line = rest.substr(0, end + 2);
    at += line.size();
    if (line.rfind("Could not open ", 0) == 0) continue;  // the simulated disk refused the name
    const std::string head = "Expanding " + p.name + " ";
    if (line.compare(0, head.size(), head) != 0) return "expected " + head + " at " + std::to_string(at);
    if (outcome_of(line) != p.outcome) return p.name + ": " + outcome_of(line) + " but predicted " + p.outcome;
  }
  return at == screen_text.size() ? "" : "unpredicted: " + screen_text.substr(at);
}

std::string base_archive() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i % 9) + " of the read-me\r\n";
  const std::vector<uint8_t> lzw =
      encode_lzw(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 13, false);
  arc::Entry packed = arc::make("LZW.TXT", std::string(lzw.begin(), lzw.end()), Lzw13);
  packed.crc16 = arc::crc(text);
  packed.expanded_size = static_cast<uint32_t>(text.size());
  return arc::stored("A.TXT", "alpha") + arc::entry(packed) + arc::entry(arc::make("OLD.ARC", "xyz", 5)) +
         arc::stored("B.TXT", std::string(300, 'b')) + arc::END + arc::comment(0, "welcome") +
         arc::comment(2, "for LZW") + arc::comment(4, "for B") + arc::LIST_END;
}

// Damage of the kinds a file meets: bytes overwritten (also with a header's
// marker), bytes inserted or lost, and the file cut short.
std::string damage(std::string a, std::mt19937& rng) {
  for (int n = 1 + static_cast<int>(rng() % 2); n > 0 && !a.empty(); --n) {
    const size_t at = rng() % a.size();
    switch (rng() % 5) {
      case 0: a[at] = static_cast<char>(rng()); break;
      case 1: a[at] = static_cast<char>(ENTRY_MARKER); break;
      case 2: a.insert(at, arc::filler(1 + rng() % 40, static_cast<uint8_t>(rng()))); break;
      case 3: a.erase(at, 1 + rng() % 40); break;
      default: a.resize(at); break;
    }
  }
  return a;
}

TEST_F(StubTest, ToolWalkPredictsTheStubScreen) {
  const std::string base = base_archive();
  std::mt19937 rng(1515);
  for (int round = 0; round < 600; ++round) {
    const std::string archive = round == 0 ? base : damage(base, rng);
    SetUp();
    install(archive);
    run("/W");
    const std::string why = disagreement(sim::console(), predicted(stub_bytes() + archive, STUB_SIZE));
    EXPECT_EQ(why, "") << "round " << round << "\n" << sim::console();
    if (!why.empty()) break;
  }
}

}  // namespace
