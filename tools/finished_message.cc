/*
 * Turns a complete message text into queue-file form and collects its envelope on the way. The
 * text is split into line views, the views are grouped into header fields up to the first blank
 * line, and a second pass over the fields gathers recipients and sender while copying the lines to
 * the output. The views point into the caller's text, which must stay alive until the result is
 * built.
 */
#include "tools/finished_message.h"

#include <sysexits.h>

#include <algorithm>

#include "common/text.h"
#include "compose/line_list.h"
#include "tools/exit_status.h"

namespace orvamail::cli {
namespace {

// A final line without a line feed is kept, and a line feed at the very end adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// One header field: its first line's number and its lines, continuations
// included.
struct Field {
  size_t line = 0;
  std::string_view name;
  std::vector<std::string_view> lines;

  // Unfolds the field into one line. Continuation lines keep their own leading blank after the
  // added space, so "Subject: Hi" and "\tall" give "Hi \tall". When nothing but blanks follows the
  // colon, find_first_not_of returns npos and std::min turns that into an empty value.
  std::string Value() const {
    const std::string_view first = lines.front().substr(name.size() + 1);
    std::string value(first.substr(std::min(first.size(), first.find_first_not_of(" \t"))));
    for (size_t i = 1; i < lines.size(); ++i) value.append(" ").append(lines[i]);
    return value;
  }
};

}  // namespace

FinishedMessage ReadFinishedMessage(std::string_view text, const std::string& what,
                                    const MissingHeaders& missing) {
  const auto fault = [&](size_t line, const std::string& why) {
    return CommandError(EX_DATAERR, what + " line " + std::to_string(line) + ": " + why);
  };
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw CommandError(EX_DATAERR, what + " holds a NUL byte at byte " + std::to_string(nul + 1));
  }
  const std::vector<std::string_view> lines = SplitLines(text);
  std::vector<Field> fields;
  // Without a blank line this stays at the end of the lines, and the message gets an empty body.
  size_t body = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) {
      body = i + 1;
      break;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (fields.empty()) throw fault(i + 1, "a continuation line before any header line");
      fields.back().lines.push_back(line);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      throw fault(i + 1, "not a header line 'Name: value' (a blank line ends the headers)");
    }
    // The whole line is stored, name included, so that it can be copied out unchanged later.
    fields.push_back({i + 1, line.substr(0, colon), {line}});
  }
  if (fields.empty()) throw CommandError(EX_DATAERR, what + " has no header lines");

  FinishedMessage message;
  compose::LineList out;
  // Missing headers are written first, ahead of the message's own fields.
  for (const auto& [name, value] : missing) {
    const bool present =
        std::any_of(fields.begin(), fields.end(),
                    [&wanted = name](const Field& f) { return SameText(f.name, wanted); });
    if (!present) out.Add(name + ": " + value);
  }
  for (const Field& field : fields) {
    const bool bcc = SameText(field.name, "Bcc");
    if (bcc || SameText(field.name, "To") || SameText(field.name, "Cc")) {
      const std::string value = field.Value();
      // An empty Bcc line is how some mail programs leave it.
      if (value.find_first_not_of(" \t") != std::string::npos) {
        const std::vector<MailAddress> found =
            ParseAddressList(value, what + " line " + std::to_string(field.line) + " (" +
                                        std::string(field.name) + ")");
        message.recipients.insert(message.recipients.end(), found.begin(), found.end());
      }
    }
    // Only the first From field sets the sender; later ones are still copied.
    if (SameText(field.name, "From") && message.sender.empty()) {
      message.sender =
          ParseAddressList(field.Value(), what + " line " + std::to_string(field.line) + " (From)")
              .front()
              .address;
    }
    // Skipped only after its addresses were collected: Bcc recipients get the message but no
    // header line shows them.
    if (bcc) continue;
    for (const std::string_view line : field.lines) out.Add(line);
  }
  out.Add("");
  for (size_t i = body; i < lines.size(); ++i) out.AddContentLine(lines[i]);
  // The end marker goes through Add, not AddContentLine, because it must not be treated as body
  // text.
  out.Add(".");
  if (message.recipients.empty()) {
    throw CommandError(EX_DATAERR, what + " names no recipient in a To, Cc or Bcc line");
  }
  message.text = std::string(out.Text());
  return message;
}

}  // namespace orvamail::cli
