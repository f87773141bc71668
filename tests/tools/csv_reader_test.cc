/*
 * Checks the CSV reader by running whole texts through it and comparing every record with a table.
 * ReadAll collects the records into Expected values, operator== compares them, and PrintTo makes a
 * mismatch readable.
 */
#include "tools/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvamail::cli {
namespace {

// One record as the test expects it: its fields, its line, its error.
struct Expected {
  std::vector<std::string> fields;
  // The line the record starts on, counted from 1 in the text and not in records.
  size_t line;
  // Empty for a good record; the failing cases below expect a message here and no fields.
  std::string error;
};

// Reads until Next returns false. A malformed record is collected like a good one, with its error,
// so the table can also check what follows it.
std::vector<Expected> ReadAll(std::string_view text) {
  std::vector<Expected> records;
  CsvReader reader(text);
  for (CsvRecord record; reader.Next(record);) {
    records.push_back({record.fields, record.line, record.error});
  }
  return records;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.fields == b.fields && a.line == b.line && a.error == b.error;
}

// GoogleTest finds this by argument-dependent lookup. Each field gets its own angle brackets so
// that empty ones show: "a" and "" print as <a><>.
void PrintTo(const Expected& e, std::ostream* out) {
  *out << "line " << e.line << " [";
  for (const std::string& f : e.fields) *out << "<" << f << ">";
  *out << "] " << e.error;
}

TEST(CsvReaderTest, ReadsRecordsAsRfc4180WritesThem) {
  const struct {
    const char* name;
    std::string text;
    std::vector<Expected> records;
  } kCases[] = {
      {"plain, CR LF", "a,b\r\nc,d\r\n", {{{"a", "b"}, 1, ""}, {{"c", "d"}, 2, ""}}},
      {"LF and no last line end", "a,b\nc,d", {{{"a", "b"}, 1, ""}, {{"c", "d"}, 2, ""}}},
      {"quoted comma and quote",
       "\"x, y\",\"say \"\"hi\"\"\"\n",
       {{{"x, y", "say \"hi\""}, 1, ""}}},
      {"line break inside quotes keeps the record together",
       "\"one\ntwo\",b\nnext,row\n",
       {{{"one\ntwo", "b"}, 1, ""}, {{"next", "row"}, 3, ""}}},
      {"empty fields", ",a,,\n", {{{"", "a", "", ""}, 1, ""}}},
      {"empty quoted field", "\"\",x\n", {{{"", "x"}, 1, ""}}},
      {"empty lines are skipped", "a\n\n\r\nb\n", {{{"a"}, 1, ""}, {{"b"}, 4, ""}}},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "email\nx@y.z\n",
       {{{"email"}, 1, ""}, {{"x@y.z"}, 2, ""}}},
      {"a quote inside a plain field stays", "ab\"c,d\n", {{{"ab\"c", "d"}, 1, ""}}},
      {"text after a closing quote fails that record only",
       "\"a\"b,c\nd,e\n",
       {{{}, 1, "text after the closing quote of field 1"}, {{"d", "e"}, 2, ""}}},
      {"an unclosed quote takes the rest of the text",
       "a,b\n\"open,\nnever closed\n",
       {{{"a", "b"}, 1, ""}, {{}, 2, "the quoted field opened on line 2 is never closed"}}},
  };
  for (const auto& c : kCases) {
    // Names the case in a failure message, since all cases share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.text), c.records);
  }
}

}  // namespace
}  // namespace orvamail::cli
