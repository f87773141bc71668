// A mail merge: one message per CSV row, the row's recipient column through
// AddRecipients and every other column as a token of that name, on top of
// the request the options describe. A row that fails for a reason of its own
// is reported and never changes the others; a failure of the queue folder
// (Result 4, 5, 6 or -1: a full disk, a folder that cannot be written) stops
// the merge at once, as do --max-errors and Ctrl-C, each after the row that
// is being sent.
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
  std::vector<std::string> header;  // the column names
  std::vector<MergeRow> rows;       // the rows that were tried
  size_t failed = 0;
  size_t not_sent = 0;  // rows after a stop
  // The fields of the failed rows, then of those not sent: a second run's input.
  std::vector<std::vector<std::string>> retry;
  std::string stopped;       // why the merge stopped early, or empty
  bool interrupted = false;  // by SIGINT; the exit status is then 130
  // The status of the first failed row, or 0.
  int status = 0;
};

struct MergeInput {
  std::string_view csv;          // the whole CSV text, UTF-8
  std::string csv_name;          // for messages
  std::string recipient_column;  // matched without regard to letter case
  char delimiter = ',';
  size_t start_row = 1;   // the first data row to send, from 1
  size_t max_errors = 0;  // stop after this many failed rows; 0: never
};

using ObjectFactory = std::function<ComRef<ISendMail>()>;

// Sends every row, reporting each on `progress_out` (a bar when `terminal`).
// Throws a CommandError (EX_DATAERR) before anything is sent when the header
// row is missing, malformed, has an empty or repeated column name, a token
// name the control file cannot hold as a key, or lacks the recipient column.
// SIGINT is caught while the merge runs.
MergeReport RunMailMerge(const MergeInput& input, const SendRequest& common,
                         const ObjectFactory& make_object, std::FILE* progress_out, bool terminal);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_MAIL_MERGE_H_
