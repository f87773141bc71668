/*
 * Splits CSV text into records with a cursor, pos_, that only moves forward, while line_ counts
 * the line feeds passed. Next skips empty lines, then picks the quoted or the plain field reader
 * by the first character of each field. On success both readers stop at the delimiter or line end
 * without consuming it, and Next steps over it. The reader compares single bytes, so UTF-16 input
 * has to go through CsvTextAsUtf8 first.
 */
#include "tools/csv_reader.h"

#include <sysexits.h>

#include "orvamail/olert/utf.h"
#include "tools/exit_status.h"

namespace orvamail::cli {

std::string CsvTextAsUtf8(std::string bytes, const std::string& what) {
  const bool little = bytes.rfind("\xFF\xFE", 0) == 0;
  const bool big = bytes.rfind("\xFE\xFF", 0) == 0;
  if (!little && !big) return bytes;
  if (bytes.size() % 2 != 0) {
    throw CommandError(EX_DATAERR, what + " starts as UTF-16 but has an odd number of bytes");
  }
  std::u16string units;
  // Starts past the byte order mark. The unsigned casts keep a byte such as 0xE9 from being
  // sign-extended over the other half. Little endian 41 00 gives 0x41 | 0x00 << 8 = 0x41.
  for (size_t i = 2; i < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
  }
  return olert::Utf16ToUtf8(units);
}

CsvReader::CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// A CR ends a line only when an LF follows; a lone CR stays in the field.
bool CsvReader::AtLineEnd() const {
  return pos_ >= text_.size() || text_[pos_] == '\n' ||
         (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n');
}

void CsvReader::SkipLineEnd() {
  if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '\n') {
    ++pos_;
    ++line_;
  }
}

void CsvReader::SkipRestOfLine() {
  while (!AtLineEnd()) ++pos_;
  SkipLineEnd();
}

bool CsvReader::Next(CsvRecord& record) {
  while (pos_ < text_.size() && AtLineEnd()) SkipLineEnd();
  if (pos_ >= text_.size()) return false;
  record = CsvRecord{.fields = {}, .line = line_, .error = {}};
  for (;;) {
    if (pos_ < text_.size() && text_[pos_] == '"') {
      if (!ReadQuotedField(record)) {
        SkipRestOfLine();
        return true;
      }
    } else {
      ReadPlainField(record);
    }
    // A delimiter right before the line end still opens one more field: "a," gives "a" and an
    // empty one.
    if (AtLineEnd()) {
      SkipLineEnd();
      return true;
    }
    ++pos_;  // the delimiter
  }
}

void CsvReader::ReadPlainField(CsvRecord& record) {
  std::string field;
  while (!AtLineEnd() && text_[pos_] != delimiter_) {
    // A quote inside an unquoted field is taken as it stands, as most
    // spreadsheet programs read it.
    field += text_[pos_++];
  }
  record.fields.push_back(std::move(field));
}

bool CsvReader::ReadQuotedField(CsvRecord& record) {
  const size_t opened_on = line_;
  ++pos_;
  std::string field;
  for (;;) {
    if (pos_ >= text_.size()) {
      record.error =
          "the quoted field opened on line " + std::to_string(opened_on) + " is never closed";
      return false;
    }
    const char c = text_[pos_++];
    if (c == '"') {
      if (pos_ < text_.size() && text_[pos_] == '"') {
        field += '"';
        ++pos_;
        continue;
      }
      if (!AtLineEnd() && text_[pos_] != delimiter_) {
        record.error =
            "text after the closing quote of field " + std::to_string(record.fields.size() + 1);
        return false;
      }
      record.fields.push_back(std::move(field));
      return true;
    }
    // Breaks inside quotes count too, which keeps the line numbers of later records right.
    if (c == '\n') ++line_;
    field += c;
  }
}

}  // namespace orvamail::cli
