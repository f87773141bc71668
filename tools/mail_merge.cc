#include "tools/mail_merge.h"

#include <sysexits.h>

#include <algorithm>

#include "common/text.h"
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
    if (name.empty()) {
      throw BadHeader(input, "column " + std::to_string(i + 1) + " of the header row has no name");
    }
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
  return static_cast<size_t>(found - header.fields.begin());
}

// Why a record cannot become a message, or an empty text.
std::string RecordProblem(const CsvRecord& record, size_t columns) {
  if (!record.error.empty()) return record.error;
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
      if (!mail_) mail_ = make_object_();
      const std::vector<MailAddress> addresses =
          ParseAddressList(row.recipient, "column '" + header_.fields[recipient_column_] + "'");
      ApplyRequest(mail_.get(), common_);
      AddRecipients(mail_.get(), EnvelopeList(addresses));
      if (!common_.HasHeader("To")) SetHeader(mail_.get(), "To", HeaderList(addresses));
      for (size_t i = 0; i < header_.fields.size(); ++i) {
        if (i != recipient_column_) SetToken(mail_.get(), header_.fields[i], record.fields[i]);
      }
      row.outcome = Send(mail_.get());
    } catch (const CommandError& error) {
      // The object holds what this row set before the failing member; only
      // a send resets it, so the next row gets a fresh object.
      mail_ = ComRef<ISendMail>();
      row.error = error.what();
      row.status = error.status();
      return;
    }
    if (row.outcome->Result != 0) {
      row.error = row.outcome->ResultString;
      row.status = ExitStatusForResult(row.outcome->Result);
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
  if (!row.failed()) return who + ": " + row.outcome->ResultString;
  return who + ": FAILED: " + ValidUtf8(row.error);
}

}  // namespace

MergeReport RunMailMerge(const MergeInput& input, const SendRequest& common,
                         const ObjectFactory& make_object, std::FILE* progress_out, bool terminal) {
  CsvReader reader(input.csv);
  CsvRecord header;
  if (!reader.Next(header)) throw BadHeader(input, "there is no header row");
  const size_t recipient_column = CheckHeader(input, header);

  std::vector<CsvRecord> records;
  for (CsvRecord record; reader.Next(record);) records.push_back(std::move(record));

  MergeReport report;
  Merge merge(common, make_object, header, recipient_column);
  Progress progress(progress_out, terminal, records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const CsvRecord& record = records[i];
    MergeRow& row = report.rows.emplace_back();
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
      ++report.failed;
      if (report.status == 0) report.status = row.status;
    }
    progress.RowDone(DescribeForProgress(row));
  }
  progress.Finish();
  return report;
}

}  // namespace orvamail::cli
