/*
 * Sends one message for each CSV data row and records what became of it. RunMailMerge checks the
 * header, reads all records, then passes each usable one to Merge, which fills a single mail
 * object from the shared request and the row. Each row ends as a MergeRow whose status decides
 * whether it counts as failed and goes to the retry list. After every row StopReason decides
 * whether to go on, and the rows left over join the retry list behind the failed ones.
 */
#include "tools/mail_merge.h"

#include <signal.h>
#include <sysexits.h>

#include <algorithm>
#include <csignal>

#include "common/text.h"
#include "orvamail/orvamail.h"
#include "tools/addresses.h"
#include "tools/csv_reader.h"
#include "tools/exit_status.h"
#include "tools/progress.h"
#include "tools/utf8.h"

namespace orvamail::cli {
namespace {

CommandError BadHeader(const MergeInput& input, const std::string& why) {
  return CommandError(EX_DATAERR, input.csv_name + ": " + why);
}

// The column names, checked; returns the index of the recipient column.
size_t CheckHeader(const MergeInput& input, const CsvRecord& header) {
  if (!header.error.empty()) throw BadHeader(input, "header row: " + header.error);
  for (size_t i = 0; i < header.fields.size(); ++i) {
    const std::string& name = header.fields[i];
    RequireUtf8(name, input.csv_name + " header row");
    // The check of the first character further down relies on no name being empty.
    if (name.empty()) {
      throw BadHeader(input, "column " + std::to_string(i + 1) + " of the header row has no name");
    }
    // Each name is compared with those before it, by SameText as in the recipient lookup, so that
    // one column cannot be mistaken for another.
    for (size_t j = 0; j < i; ++j) {
      if (SameText(header.fields[j], name)) {
        throw BadHeader(input, "the header row names column '" + name + "' twice");
      }
    }
  }
  const auto found =
      std::find_if(header.fields.begin(), header.fields.end(),
                   [&](const std::string& name) { return SameText(name, input.recipient_column); });
  if (found == header.fields.end()) {
    throw BadHeader(input, "the header row has no column '" + input.recipient_column +
                               "' for the recipients (name another one with --csv-to)");
  }
  const size_t recipient = static_cast<size_t>(found - header.fields.begin());
  // The recipient column is exempt because it never becomes a token. The explicit length 4 keeps
  // the NUL in the searched set; a view made from the bare literal would end before it.
  for (size_t i = 0; i < header.fields.size(); ++i) {
    const std::string& name = header.fields[i];
    // The other columns become "name=value" lines of the control file, which
    // the mail server reads as INI.
    if (i != recipient &&
        (name.front() == '[' || name.front() == ';' ||
         name.find_first_of(std::string_view("=\r\n\0", 4)) != std::string::npos)) {
      throw BadHeader(input, "column '" + name +
                                 "' cannot name a token: a control-file key cannot start with "
                                 "'[' or ';' or hold '=' or a line break");
    }
  }
  return recipient;
}

// Why a record cannot become a message, or an empty text.
std::string RecordProblem(const CsvRecord& record, size_t columns) {
  // The parse error comes first, since such a record holds only part of its fields and the count
  // would mislead.
  if (!record.error.empty()) return record.error;
  // SendRow indexes the record by header column, so the counts must be equal. With three columns,
  // a record of two gives "2 fields where the header row has 3".
  if (record.fields.size() != columns) {
    const size_t got = record.fields.size();
    return std::to_string(got) + (got == 1 ? " field" : " fields") + " where the header row has " +
           std::to_string(columns);
  }
  for (size_t i = 0; i < record.fields.size(); ++i) {
    if (FindInvalidUtf8(record.fields[i]) != std::string_view::npos) {
      return "field " + std::to_string(i + 1) + " is not valid UTF-8";
    }
  }
  return {};
}

// Keeps one mail object across rows. The request, factory and header are held by reference and
// must outlive it.
class Merge final {
 public:
  Merge(const SendRequest& common, const ObjectFactory& make_object, const CsvRecord& header,
        size_t recipient_column)
      : common_(common),
        make_object_(make_object),
        header_(header),
        recipient_column_(recipient_column),
        mail_(make_object()) {}

  void SendRow(const CsvRecord& record, MergeRow& row) {
    try {
      // Empty after a row that threw, see the handler below.
      if (!mail_) mail_ = make_object_();
      const std::vector<MailAddress> addresses =
          ParseAddressList(row.recipient, "column '" + header_.fields[recipient_column_] + "'");
      ApplyRequest(mail_.get(), common_);
      AddRecipients(mail_.get(), EnvelopeList(addresses));
      // A To header given in the common request wins over the row's own addresses.
      if (!common_.HasHeader("To")) SetHeader(mail_.get(), "To", HeaderList(addresses));
      for (size_t i = 0; i < header_.fields.size(); ++i) {
        if (i != recipient_column_) SetToken(mail_.get(), header_.fields[i], record.fields[i]);
      }
      // The outcome stays unset when anything throws, which is how IsQueueFailure tells such a row
      // from one the server answered.
      row.outcome = Send(mail_.get());
    } catch (const CommandError& error) {
      // The object holds what this row set before the failing member; only
      // a send resets it, so the next row gets a fresh object.
      mail_ = ComRef<ISendMail>();
      row.error = error.what();
      row.status = error.status();
      return;
    }
    if (row.outcome->result != 0) {
      row.error = row.outcome->result_string;
      row.status = ExitStatusForResult(row.outcome->result);
    }
  }

 private:
  const SendRequest& common_;
  const ObjectFactory& make_object_;
  const CsvRecord& header_;
  size_t recipient_column_;
  ComRef<ISendMail> mail_;
};

std::string DescribeForProgress(const MergeRow& row) {
  const std::string who = row.recipient.empty() ? "row " + std::to_string(row.row) : row.recipient;
  // A row that has not failed went through Send, so its outcome is set.
  if (!row.failed()) return who + ": " + row.outcome->result_string;
  return who + ": FAILED: " + ValidUtf8(row.error);
}

// Catches SIGINT for as long as it lives, so that the merge can finish the
// row being sent and say what it did; the old handler comes back after.
class InterruptCatcher final {
 public:
  // The flag is static because a signal handler cannot reach an object, so it may still be set
  // from an earlier merge. It is cleared before the handler is installed; the other way round, an
  // early Ctrl-C could be lost. SA_RESTART lets restartable system calls go on after the signal
  // instead of failing with EINTR.
  InterruptCatcher() {
    caught_ = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { caught_ = 1; };
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
  }
  // A copy would restore the old handler when destroyed, while the merge still runs.
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
  ~InterruptCatcher() { sigaction(SIGINT, &previous_, nullptr); }

  bool caught() const { return caught_ != 0; }

 private:
  static inline volatile std::sig_atomic_t caught_ = 0;
  struct sigaction previous_ {};
};

// The results that say the queue folder, not the row, is at fault.
bool IsQueueFailure(const MergeRow& row) {
  if (!row.outcome) return false;
  const int result = row.outcome->result;
  return result == SendMailResult_NoOutputDirectory || result == SendMailResult_RawFileCopyFailed ||
         result == SendMailResult_SaveCopyFailed || result == SendMailResult_Exception;
}

// Why the merge must stop after `row`, or an empty text.
std::string StopReason(const MergeInput& input, const MergeReport& report, const MergeRow& row,
                       const InterruptCatcher& interrupt) {
  if (interrupt.caught()) return "interrupted";
  if (IsQueueFailure(row)) {
    return "the queue folder cannot take more (row " + std::to_string(row.row) + ": " + row.error +
           ")";
  }
  // Counts the row just handled: with max_errors 3 the merge stops right after the third failure.
  if (input.max_errors != 0 && report.failed >= input.max_errors) {
    return std::to_string(report.failed) + " failed rows, the most --max-errors allows";
  }
  return {};
}

}  // namespace

MergeReport RunMailMerge(const MergeInput& input, const SendRequest& common,
                         const ObjectFactory& make_object, std::FILE* progress_out, bool terminal) {
  CsvReader reader(input.csv, input.delimiter);
  CsvRecord header;
  if (!reader.Next(header)) throw BadHeader(input, "there is no header row");
  const size_t recipient_column = CheckHeader(input, header);

  std::vector<CsvRecord> records;
  // All records are read before the first send, so that the progress total is known and a stop can
  // list the rows left over.
  for (CsvRecord record; reader.Next(record);) records.push_back(std::move(record));
  // With 5 records, start_row 3 gives index 2 and three rows to send; start_row 9 is cut to 5 and
  // the loop does not run.
  const size_t first = std::min(records.size(), input.start_row - 1);

  MergeReport report;
  report.header = header.fields;
  const InterruptCatcher interrupt;
  Merge merge(common, make_object, header, recipient_column);
  Progress progress(progress_out, terminal, records.size() - first);
  for (size_t i = first; i < records.size(); ++i) {
    const CsvRecord& record = records[i];
    // The reference holds for this pass only: the next emplace_back may move the rows.
    MergeRow& row = report.rows.emplace_back();
    // Counted from the first data row, not from start_row, so numbers stay the same when a merge
    // is resumed.
    row.row = i + 1;
    row.line = record.line;
    if (const std::string problem = RecordProblem(record, header.fields.size()); !problem.empty()) {
      row.error = problem;
      row.status = EX_DATAERR;
    } else {
      row.recipient = record.fields[recipient_column];
      merge.SendRow(record, row);
    }
    if (row.failed()) {
      report.retry.push_back(record.fields);
      ++report.failed;
      // Later failures do not replace the first one's status.
      if (report.status == 0) report.status = row.status;
    }
    progress.RowDone(DescribeForProgress(row), report.failed);
    report.stopped = StopReason(input, report, row, interrupt);
    if (!report.stopped.empty()) {
      // With 10 records and a stop at index 3, 10 - 3 - 1 = 6 rows were not sent.
      report.not_sent = records.size() - i - 1;
      for (size_t j = i + 1; j < records.size(); ++j) report.retry.push_back(records[j].fields);
      break;
    }
  }
  progress.Finish();
  // Read again here, so a Ctrl-C that came after the last StopReason check is still reported.
  report.interrupted = interrupt.caught();
  return report;
}

}  // namespace orvamail::cli
