// RFC 4180 records from a text: fields separated by commas (or another
// delimiter), records by CR LF
// or LF, fields in double quotes may hold commas, line breaks and doubled
// quotes. A malformed record is reported and reading goes on with the next.
#ifndef ORVAMAIL_TOOLS_CSV_READER_H_
#define ORVAMAIL_TOOLS_CSV_READER_H_

#include <string>
#include <string_view>
#include <vector>

namespace orvamail::cli {

struct CsvRecord {
  std::vector<std::string> fields;
  size_t line = 0;    // the line on which the record starts, from 1
  std::string error;  // empty, or why the record could not be read
};

class CsvReader final {
 public:
  // `text` must outlive the reader. A UTF-8 byte order mark is skipped.
  explicit CsvReader(std::string_view text, char delimiter = ',');

  // Reads the next record into `record`; false at the end of the text.
  // Empty lines are skipped. A record with an error holds the fields read
  // before it, and reading resumes at the start of the next line.
  bool Next(CsvRecord& record);

 private:
  bool AtLineEnd() const;
  void SkipLineEnd();
  void SkipRestOfLine();
  // Both return false and set the record's error when the field is malformed.
  bool ReadQuotedField(CsvRecord& record);
  void ReadPlainField(CsvRecord& record);

  std::string_view text_;
  char delimiter_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

// The text of a CSV file as UTF-8: a UTF-16 file (little or big endian,
// known by its byte order mark) is converted, a UTF-8 one is returned as it
// is. Throws a CommandError (EX_DATAERR) naming `what` for a UTF-16 file of
// an odd number of bytes.
std::string CsvTextAsUtf8(std::string bytes, const std::string& what);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_CSV_READER_H_
