// Renders the reference table (reference.h) as docs/messages.md.
//
//   brelk_reference_render                print the Markdown
//   brelk_reference_render --write FILE   write it to FILE
//   brelk_reference_render --check FILE   exit 1 when FILE differs from what the table renders
//   brelk_reference_render --links DIR    exit 1 when a link of DIR/*.md leads nowhere
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "reference/explain.h"
#include "reference/reference.h"

namespace {

using brelk::reference::Code;
using brelk::reference::CodeKind;
using brelk::reference::Message;

// The text as a heading shows it: a line break or a blank at its end would
// not show, and would make GitHub's anchor uncertain.
std::string Shown(std::string_view format) {
  std::string text(format);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Names of the other documents become links: docs/wire.md reads well in a
// terminal, [wire.md](wire.md) on the page beside it.
std::string Linked(std::string_view text) {
  // Each "docs/NAME.md" becomes "[NAME.md](NAME.md)", with the name running from after the folder
  // to the first ".md" after it; 3 is the length of ".md". For example, "see docs/wire.md." gives
  // "see [wire.md](wire.md).". Once a "docs/" has no ".md" after it, the loop stops and the rest
  // of the text is copied unchanged.
  constexpr std::string_view kFolder = "docs/";
  std::string out;
  size_t at = 0;
  for (size_t found; (found = text.find(kFolder, at)) != std::string_view::npos;) {
    const size_t name = found + kFolder.size();
    const size_t end = text.find(".md", name);
    if (end == std::string_view::npos) break;
    const std::string_view file = text.substr(name, end + 3 - name);
    out.append(text.substr(at, found - at));
    out += "[" + std::string(file) + "](" + std::string(file) + ")";
    at = end + 3;
  }
  out.append(text.substr(at));
  return out;
}

// Messages are found by their first words: the "BRELK>" most of them
// start with, values and punctuation in front do not count.
std::string SortKey(std::string_view format) {
  // The "BRELK>" prefix is removed only when the text starts with it exactly. Then a '%' and the
  // character after it are skipped as a pair, since they stand for a value, and any other
  // non-alphanumeric byte is skipped. The rest is lower-cased, so the order ignores case. For
  // example, " [%d] Socket was not connected!" gives "socket was not connected!".
  constexpr std::string_view kPrefix = "BRELK>";
  if (format.substr(0, kPrefix.size()) == kPrefix) format.remove_prefix(kPrefix.size());
  size_t at = 0;
  while (at < format.size()) {
    if (format[at] == '%' && at + 1 < format.size()) {
      at += 2;
    } else if (!std::isalnum(static_cast<unsigned char>(format[at]))) {
      ++at;
    } else {
      break;
    }
  }
  std::string key;
  for (char c : format.substr(at))
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// The anchor GitHub gives a heading: lower case, letters, digits, blanks,
// hyphens and underscores kept, blanks made hyphens; repeats numbered.
std::string Anchor(std::string_view heading, std::map<std::string, int>& seen) {
  // Any byte that is not alphanumeric, '-', '_' or a blank is dropped, so "BRELK> Error (%s)"
  // becomes "brelk-error-s". `seen` counts each slug across calls that share it: the first use
  // keeps the bare slug, the second gets "-1", the third "-2".
  std::string slug;
  for (char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_') {
      slug += static_cast<char>(std::tolower(u));
    } else if (c == ' ') {
      slug += '-';
    }
  }
  const int n = seen[slug]++;
  return n == 0 ? slug : slug + "-" + std::to_string(n);
}

// `digits` is a minimum width padded with zeros, so Hex(0x5, 2) is "05" and Hex(0x103, 2) is
// "103". snprintf cuts the result to the seven characters the buffer leaves room for.
std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The "#brelk-explain" link points to the heading that Spellings writes. The two headings here
// make anchors that Render reserves before it numbers the message anchors.
void Intro(std::ostream& out) {
  out << "<!-- Rendered from reference/reference.h by reference/render.cpp: edit the "
         "table, then\n"
         "     cmake --build --preset default --target docs_reference -->\n"
         "# Messages, gateway errors and end codes\n"
         "\n"
         "Every line the driver can write to the host's log, with when it appears, what the host "
         "gets back, what it means in the field and what to check; then the gateway error bytes "
         "(NSB) and the FINS and C-mode end codes those lines carry. Back to the "
         "[field reference](README.md).\n"
         "\n"
         "## Finding a line\n"
         "\n"
         "- The messages are listed by their first words: `BRELK>` in front and values before "
         "the first word do not count. `BRELK> Error (1F001005D00100) from Omron NSB: ...` is "
         "under **E**, `BRELK.INT Int File Found.` under **I**.\n"
         "- In the texts below, `%s` stands for a text (a gate text, a host or file name), `%d` "
         "for a decimal number, `%x` for a hexadecimal number (printed without leading zeros: "
         "`0x2` is 02), `%c` for one character. The spelling is the driver's own, mistakes "
         "included (`Sockect`, `sucessfully`, `reponse`): search for it as printed.\n"
         "- From a terminal, `brelk explain` finds a line, part of one, or a code: "
         "`brelk explain \"  [32] Socket was not connected!\"`, `brelk explain \"out of "
         "step\"`, `brelk explain \"fins 11 03\"`. See [the spellings](#brelk-explain).\n"
         "- Level 8 is the version line alone; every other message has level 32. The brelk tool "
         "shows lines as `  [32] TEXT`, MARVEK's log as `32 TEXT`.\n"
         "- What the host gets back: cold start 0 (INT file read), 1 (no INT file), 2 (no "
         "network layer); gate set-up 0 (accepted) or 1 (refused); reads 0 (done), 1 (refused: "
         "the gate, the controller or the answer said no) or 2 (communication failure); writes 0 "
         "or 1 for every failure. Several messages may come from one request: read them top to "
         "bottom, the first one usually names the cause.\n"
         "\n";
}

// `sorted` and `anchors` are parallel: anchors[i] is the anchor Render computed for sorted[i]'s
// heading, so each index entry lands on its own section.
void Index(std::ostream& out, const std::vector<const Message*>& sorted,
           const std::vector<std::string>& anchors) {
  out << "## Index\n\n| Message | Situation |\n|---|---|\n";
  for (size_t i = 0; i < sorted.size(); ++i) {
    out << "| [`" << Shown(sorted[i]->entry.text) << "`](#" << anchors[i] << ") | "
        << to_string(sorted[i]->topic) << " |\n";
  }
  out << "\n";
}

void Messages(std::ostream& out, const std::vector<const Message*>& sorted) {
  out << "## Messages\n";
  for (const Message* m : sorted) {
    // The heading text must stay Shown(entry.text), exactly as Render passes it to Anchor, or the
    // index links would miss.
    out << "\n### `" << Shown(m->entry.text) << "`\n\n";
    out << "```\n" << m->example << "\n```\n\n";
    out << "- **Level:** " << m->entry.level << " (" << to_string(m->topic) << ")";
    // Shown removed the trailing line break or blank from the heading, so the level line records
    // it here instead. Only the last character is checked.
    if (m->entry.text.back() == '\n') out << "; the driver ends the text with a line break";
    if (m->entry.text.back() == ' ') out << "; the text ends with a blank";
    out << "\n";
    out << "- **When:** " << Linked(m->when) << "\n";
    out << "- **Host gets:** " << Linked(m->result) << "\n";
    out << "- **Meaning:** " << Linked(m->meaning) << "\n";
    out << "- **Check:** " << Linked(m->check) << "\n";
    // Only these three kinds add a line that links to a code table; any other kind adds nothing.
    switch (m->code.kind) {
      case CodeKind::kNsb:
        out << "- **Code:** the value is a [gateway error byte](#gateway-error-bytes-nsb).\n";
        break;
      case CodeKind::kFins:
        out << "- **Code:** main and sub code are a [FINS end code](#fins-end-codes).\n";
        break;
      case CodeKind::kCMode:
        // A negative `arg` names the single code `fixed` in the text. For example, fixed 0x13
        // reads "C-mode end code 13, see the table of C-mode end codes". Otherwise the message
        // points to the whole table.
        out << "- **Code:** "
            << (m->code.arg < 0 ? "C-mode end code " + Hex(m->code.fixed, 2) + ", see the table of "
                                : std::string("the value is one of the "))
            << "[C-mode end codes](#c-mode-end-codes).\n";
        break;
      default:
        break;
    }
  }
  out << "\n";
}

// Writes one row per Code in [begin, end), the value in hex padded to `digits`, with the meaning
// and check texts linked as in the messages.
void CodeRows(std::ostream& out, const Code* begin, const Code* end, int digits) {
  out << "| Code | Name | Meaning | Check | Host gets |\n|---|---|---|---|---|\n";
  for (const Code* c = begin; c != end; ++c) {
    out << "| `" << Hex(c->value, digits) << "` | " << c->name << " | " << Linked(c->meaning)
        << " | " << Linked(c->check) << " | " << c->result << " |\n";
  }
  out << "\n";
}

void NsbCodes(std::ostream& out) {
  out << "## Gateway error bytes (NSB)\n\n"
         "Byte 7 of every answer's header is the gateway's error byte. 0 means none; any other "
         "value fails the request with `BRELK> Error (GATE) from Omron NSB: Error code = 0xNN` "
         "(read 2, write 1; the connection stays open). The driver reports every value alike. "
         "The values below are those the bundled simulator (`anynet-sim`) gives, named by what "
         "it does; a gateway's manual may name more.\n\n";
  CodeRows(out, std::begin(brelk::reference::kNsbCodes), std::end(brelk::reference::kNsbCodes), 2);
}

void FinsCodes(std::ostream& out) {
  out << "## FINS end codes\n\n"
         "A FINS answer carries two bytes after the echoed command: the main code and the sub "
         "code, logged as `main code = 0xMM, subcode = 0xSS`. The driver reports every main code "
         "but 00. Bit 7 of the main code (0x80 and up) marks a relay error: the request stopped "
         "between networks, and the next line names the network and node where "
         "(`Relay Error additional information`); the code below it is the main code without "
         "that bit. Bits 6 and 7 of the sub code (0x40, 0x80) report a non-fatal or fatal error "
         "of the controller that answered; take them off to find the sub code below "
         "(`0x43` is `03` with bit 6). Meanings after the public FINS command references.\n\n";
  // kFinsCodes is read in order: each kFinsMain entry opens a group, and the entries after it up
  // to the next main entry become its rows. `flush` writes the group in hand and empties `rows`,
  // so it runs before each new group and once more after the loop for the last one.
  const auto& table = brelk::reference::kFinsCodes;
  const Code* group = nullptr;
  std::vector<const Code*> rows;
  const auto flush = [&]() {
    if (group == nullptr) return;
    out << "### " << Hex(group->value, 2) << ": " << group->name << "\n\n"
        << Linked(group->meaning) << " **Check:** " << Linked(group->check) << " **Host gets:** "
        << group->result << "\n\n";
    out << "| Code | Name | Meaning | Check |\n|---|---|---|---|\n";
    for (const Code* c : rows) {
      // The high byte of a row's value is the main code and the low byte the sub code, so 0x1103
      // is shown as "11 03". An empty check falls back to "as above", which refers to the group's
      // check printed over the table.
      out << "| `" << Hex(c->value >> 8, 2) << " " << Hex(c->value & 0xFF, 2) << "` | " << c->name
          << " | " << Linked(c->meaning) << " | "
          << (c->check.empty() ? std::string("as above") : Linked(c->check)) << " |\n";
    }
    out << "\n";
    rows.clear();
  };
  for (const Code& c : table) {
    if (c.kind == CodeKind::kFinsMain) {
      flush();
      group = &c;
    } else {
      rows.push_back(&c);
    }
  }
  flush();
}

void CModeCodes(std::ostream& out) {
  out << "## C-mode end codes\n\n"
         "A C-mode answer carries one end-code byte after the echoed command byte. 01 is logged "
         "as `BRELK>Error: (C commands) Can not write to PLC when in RUN Mode!`, every other "
         "value but 00 as `BRELK>Error (C commands) (GATE): code = 0xNN`; the host gets 1 "
         "either way and the connection stays open. Meanings after the public C-mode (Host "
         "Link) references.\n\n";
  CodeRows(out, std::begin(brelk::reference::kCModeCodes), std::end(brelk::reference::kCModeCodes),
           2);
}

void Spellings(std::ostream& out) {
  // No line break is added before the closing fence, so the usage text must end with one for the
  // fence to close on its own line.
  out << "## brelk explain\n\n```\n" << brelk::reference::kExplainUsage << "```\n";
}

std::string Render() {
  std::vector<const Message*> sorted;
  for (const Message& m : brelk::reference::kMessages) sorted.push_back(&m);
  // A stable sort keeps messages with equal keys in the table's own order, which also keeps the
  // duplicate anchor numbers in that order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Message* a, const Message* b) {
    return SortKey(a->entry.text) < SortKey(b->entry.text);
  });
  // The anchors of the headings, as GitHub makes them, in page order.
  std::map<std::string, int> seen;
  // These are the anchors of the headings written before the messages. Seeding them with 1 makes a
  // message whose slug collides with one get "-1", as GitHub numbers repeats in page order.
  // Headings after the messages are not seeded, since any repeat among them comes later on the
  // page and takes the suffix itself.
  for (std::string_view fixed :
       {"messages-gateway-errors-and-end-codes", "finding-a-line", "index", "messages"}) {
    seen[std::string(fixed)] = 1;
  }
  std::vector<std::string> anchors;
  anchors.reserve(sorted.size());
  for (const Message* m : sorted) anchors.push_back(Anchor(Shown(m->entry.text), seen));

  std::ostringstream out;
  Intro(out);
  Index(out, sorted, anchors);
  Messages(out, sorted);
  NsbCodes(out);
  FinsCodes(out);
  CModeCodes(out);
  Spellings(out);
  return out.str();
}

// The file is read in binary, so a comparison sees every byte, carriage returns included. `ok`
// reports only whether the file opened, and callers decide what a failure means.
std::string ReadFile(const char* path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The anchors of a Markdown page's headings, fenced code left out.
std::set<std::string> HeadingAnchors(const std::string& markdown) {
  std::map<std::string, int> seen;
  std::set<std::string> anchors;
  std::istringstream in(markdown);
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (fenced || line.empty() || line[0] != '#') continue;
    const size_t text = line.find_first_not_of('#');
    if (text == std::string::npos || line[text] != ' ') continue;
    std::string heading;
    for (char c : line.substr(text + 1)) {
      if (c != '`') heading += c;
    }
    anchors.insert(Anchor(heading, seen));
  }
  return anchors;
}

// Every relative link of every page in `dir` names a file that exists and,
// after #, a heading of that page.
int CheckLinks(const std::filesystem::path& dir) {
  int broken = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".md") continue;
    bool ok = false;
    const std::string page = ReadFile(entry.path().c_str(), &ok);
    // A link runs from "](" to the next ')', and scanning resumes after it. Links containing "://"
    // are skipped. For a bare "#anchor" the file part is empty, so the target is the page itself.
    // Any other file is resolved against the page's folder.
    for (size_t at = 0; (at = page.find("](", at)) != std::string::npos;) {
      const size_t end = page.find(')', at);
      if (end == std::string::npos) break;
      const std::string link = page.substr(at + 2, end - at - 2);
      at = end;
      if (link.find("://") != std::string::npos) continue;
      const size_t hash = link.find('#');
      const std::string file = link.substr(0, hash);
      const std::filesystem::path target =
          file.empty() ? entry.path() : entry.path().parent_path() / file;
      bool found = std::filesystem::exists(target);
      // A fragment is checked against the target's headings, with the file read again for each
      // such link. A link without '#' needs only the file to exist.
      if (found && hash != std::string::npos) {
        const std::string text = ReadFile(target.c_str(), &ok);
        found = HeadingAnchors(text).count(link.substr(hash + 1)) > 0;
      }
      if (!found) {
        std::fprintf(stderr, "%s: the link %s leads nowhere\n", entry.path().c_str(), link.c_str());
        ++broken;
      }
    }
  }
  // Every broken link is reported before the result is given: 1 if there was at least one, 0
  // otherwise.
  return broken == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Every mode renders first, the usage error included. Exit codes are 0 for success, 1 for a
  // difference or a broken link, and 2 for bad arguments or a file that cannot be written or read.
  const std::string rendered = Render();
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc == 1) {
    std::fwrite(rendered.data(), 1, rendered.size(), stdout);
    return 0;
  }
  if (argc == 3 && mode == "--write") {
    std::ofstream out(argv[2], std::ios::binary);
    out << rendered;
    // The stream tests false if the file could not be opened or the write failed.
    return out ? 0 : 2;
  }
  if (argc == 3 && mode == "--links") return CheckLinks(argv[2]);
  if (argc == 3 && mode == "--check") {
    bool ok = false;
    const std::string committed = ReadFile(argv[2], &ok);
    if (!ok) {
      std::fprintf(stderr, "brelk_reference_render: cannot read %s\n", argv[2]);
      return 2;
    }
    if (committed == rendered) return 0;
    // The first line that differs, to show what drifted.
    std::istringstream a(committed), b(rendered);
    std::string la, lb;
    int line = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
    std::fprintf(stderr,
                 "%s differs from reference/reference.h at line %d:\n  committed: %s\n"
                 "  rendered:  %s\nRender it again: cmake --build --preset default --target "
                 "docs_reference\n",
                 argv[2], line, la.c_str(), lb.c_str());
    return 1;
  }
  std::fprintf(stderr,
               "usage: brelk_reference_render [--write FILE | --check FILE | --links DIR]\n");
  return 2;
}
