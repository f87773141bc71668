// A mail merge: one message per CSV row, the row's recipient column through
// AddRecipients and every other column as a token of that name, on top of
// the request the options describe. A row that fails is reported and never
// stops or changes the others.
#ifndef ORVAMAIL_TOOLS_MAIL_MERGE_H_
#define ORVAMAIL_TOOLS_MAIL_MERGE_H_

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvamail/orvamail.h"
#include "tools/send_request.h"
#include "tools/server.h"

namespace orvamail::cli {

struct MergeRow {
  size_t row = 0;   // data rows counted from 1, the header row not counted
  size_t line = 0;  // the line of the CSV text on which the row starts
  std::string recipient;
  std::optional<SendOutcome> outcome;  // set when SendMail ran
  std::string error;                   // why the row failed, when it did
  int status = 0;                      // the exit status this row alone would give

  bool failed() const { return status != 0; }
};

struct MergeReport {
  std::vector<MergeRow> rows;
  size_t failed = 0;
  // The status of the first failed row, or 0.
  int status = 0;
};

struct MergeInput {
  std::string_view csv;          // the whole CSV text
  std::string csv_name;          // for messages
  std::string recipient_column;  // matched without regard to letter case
};

using ObjectFactory = std::function<ComRef<ISendMail>()>;

// Sends every row, reporting each on `progress_out` (a bar when `terminal`).
// Throws a CommandError (EX_DATAERR) before anything is sent when the header
// row is missing, malformed, has an empty or repeated column name or lacks
// the recipient column.
MergeReport RunMailMerge(const MergeInput& input, const SendRequest& common,
                         const ObjectFactory& make_object, std::FILE* progress_out, bool terminal);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_MAIL_MERGE_H_
