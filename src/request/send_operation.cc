#include "request/send_operation.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "compose/line_sink.h"
#include "compose/message_text.h"
#include "orvamail/orvamail.h"
#include "queue/control_file_text.h"
#include "queue/queue_entry.h"
#include "queue/queue_names.h"

namespace orvamail::request {
namespace {

constexpr std::string_view kSuccess = "Success";
constexpr std::string_view kBodyMissing = "Mail BODY or HTML not set (required for dynamic mail).";
constexpr std::string_view kNoRecipients = "No recipients specified.";
constexpr std::string_view kRawCopyFailed = "Error copying raw file to spool.";
constexpr std::string_view kSavedCopyFailed = "Error creating copy of mail file.";
constexpr std::string_view kExceptionPrefix = "Exception occurred while processing request: ";

std::string EmailFileNotFound(const std::string& email_file) {
  return "Specified EMAILFILE (" + email_file + ") not found.";
}

std::string NoOutputDirectory(const std::string& directory) {
  return "Error - output directory (" + directory + ") does not exist or is not accessible";
}

void SetOutcome(Outcome& outcome, int32_t code, std::string_view text) {
  outcome.result = code;
  outcome.result_string = text;
}

// The size of a stored message as the property holds it: a size beyond its
// range reads as its largest value rather than a negative one.
int32_t StoredSize(uint64_t size) {
  return static_cast<int32_t>(
      std::min<uint64_t>(size, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

// Whether some address of the "domain=address" entries passes the queue
// writer's address test, so that a control file would reach someone.
bool ReachesAnyone(const StringList& recipients) {
  for (size_t i = 0; i < recipients.size(); ++i) {
    if (queue::IsMailAddress(recipients.Value(i))) return true;
  }
  return false;
}

// One send in its steps, with the values that mean something only while it
// runs. A step that ends the send early sets the outcome and returns false;
// the steps after it do not run.
class Send final {
 public:
  Send(Env& env, const Request& request, const config::ServerDirectories& directories,
       Outcome& outcome)
      : env_(env),
        request_(request),
        directories_(directories),
        outcome_(outcome),
        raw_file_(!request.email_file.empty()) {}

  // Control files are written LOCKED, so the mail server takes none of them
  // until the message has its queue name and the send has nothing left that
  // could fail; a killed send leaves only LOCKED entries.
  void Run() {
    if (!CheckRequest() || !SettleOutputDirectory()) return;
    if (!raw_file_) Compose();
    QueueRecipientGroups();
    if (request_.create_mail_file_only) {
      // The mail server takes this message as soon as it has its name, so
      // the saved copy comes first: code 6 then means nothing was queued.
      if (!MakeSavedCopy() || !StoreMessage()) return;
    } else {
      if (!StoreMessage() || !MakeSavedCopy()) return;
      GiveMessageItsQueueName();
    }
    FlushDirectories();
    UnlockControlFiles();
    if (raw_file_ && request_.delete_mail_file) fs::RemoveFile(env_, request_.email_file);
  }

  // After a failure: removes what the send wrote to the queue folder, so
  // that nothing of it can be delivered, and the saved copy of a message
  // that was not sent. Files that were already in the way are not the
  // send's and stay. Removal failures change nothing, except that a message
  // stays while a control file that may already read UNLOCKED stays too:
  // the mail server must never take an entry whose message is gone.
  void Withdraw() noexcept {
    bool released_entry_stays = false;
    for (size_t i = 0; i < written_.size(); ++i) {
      const bool is_control_file = i < control_files_.size();
      if (!is_control_file && released_entry_stays) return;
      if (env_.Remove(written_[i]) != 0 && is_control_file && release_started_) {
        released_entry_stays = true;
      }
    }
    if (!saved_copy_.empty()) env_.Remove(saved_copy_);
  }

 private:
  bool End(int32_t code, std::string_view text) {
    SetOutcome(outcome_, code, text);
    return false;
  }

  // Decided before any file is touched, in this order.
  bool CheckRequest() {
    if (!raw_file_ && request_.body.empty() && request_.html.empty()) {
      return End(SendMailResult_NoBody, kBodyMissing);
    }
    if (raw_file_ && !fs::IsRegularFile(env_, request_.email_file)) {
      return End(SendMailResult_EmailFileNotFound, EmailFileNotFound(request_.email_file));
    }
    if (!ReachesAnyone(request_.recipients)) return End(SendMailResult_NoRecipients, kNoRecipients);
    return true;
  }

  // SpoolDir, else the POST directory, else Out below the base directory;
  // each is made when missing.
  bool SettleOutputDirectory() {
    const std::string& spool =
        request_.spool_directory.empty() ? directories_.post_directory : request_.spool_directory;
    if (!spool.empty()) {
      if (!fs::ForceDirectories(env_, spool)) {
        return End(SendMailResult_NoOutputDirectory, NoOutputDirectory(spool));
      }
      output_directory_ = WithTrailing(spool, fs::kPathSeparator);
    } else if (!directories_.base_directory.empty()) {
      output_directory_ = directories_.BaseOutDirectory();
      if (!fs::ForceDirectories(env_, output_directory_)) {
        return End(SendMailResult_NoOutputDirectory, NoOutputDirectory(output_directory_));
      }
    } else {
      return End(SendMailResult_NoOutputDirectory, NoOutputDirectory(output_directory_));
    }
    return true;
  }

  // Settles the message and opens its attachments; it is written later, as
  // it is composed.
  void Compose() {
    message_.emplace(
        env_,
        compose::MessageInputs{.body = request_.body,
                               .html = request_.html,
                               .embedded_message = request_.embedded_message,
                               .attachments = request_.attachments,
                               .date_header_supplied = request_.date_header_supplied,
                               .word_wrap = request_.word_wrap,
                               .multipart = compose::IsMultipart(
                                   request_.attachments, request_.embedded_message, request_.html)},
        request_.header_lines.Lines());
    message_->OpenAttachments();
  }

  // Writes the message to `path` atomically as it is composed, or copies the
  // file it was first written to.
  void WriteMessage(const std::string& path) {
    if (!composed_file_.empty()) {
      fs::CopyFileAtomic(env_, composed_file_, path, fs::Publish::kNoReplace);
      return;
    }
    fs::StreamFileAtomic(env_, path, Composition(), fs::Publish::kNoReplace);
    composed_file_ = path;
  }

  // The message's bytes as it is composed, for the file layer to write.
  fs::Producer Composition() {
    return [this](const fs::ByteWriter& write) {
      bool target_failed = false;
      const fs::ByteWriter to_target = [&](std::string_view data) {
        try {
          write(data);
        } catch (const Error&) {
          target_failed = true;
          throw;
        }
      };
      compose::BlockSink sink(to_target);
      try {
        message_->WriteTo(sink);
        message_size_ = sink.Finish();
      } catch (const Error&) {
        source_failed_ = !target_failed;
        throw;
      }
    };
  }

  // One control file per run of recipients whose domains are equal, letter
  // case included, all naming the MessageId that the first one makes; all
  // are made, then saved together.
  void QueueRecipientGroups() {
    if (request_.create_mail_file_only) {
      // No control file is written, so the walk would collect groups for
      // nothing.
      message_id_ = queue::NewGuidHex(env_) + ".mail";
      return;
    }
    const StringList& recipients = request_.recipients;
    StringList group;
    for (size_t i = 0; i < recipients.size(); ++i) {
      if (i > 0 && recipients.Name(i) != recipients.Name(i - 1)) {
        PrepareControlFile(group);
        group.Clear();
      }
      group.Add(std::string(recipients.Value(i)));
    }
    PrepareControlFile(group);
    queue::SaveQueueEntries(env_, control_files_, output_directory_,
                            [&](size_t i) { written_.push_back(control_files_[i].path); });
  }

  // The control file of one group, in memory. One that cannot be saved fails
  // the send: its recipients would otherwise never get the mail.
  void PrepareControlFile(const StringList& group) {
    // The queue writer leaves out such recipients: a file for none of them
    // would be delivered to nobody.
    if (std::none_of(group.begin(), group.end(),
                     [](const std::string& address) { return queue::IsMailAddress(address); })) {
      return;
    }
    const queue::RecipientGroup recipients(group);
    control_files_.push_back(queue::PrepareQueueEntry(env_, message_id_,
                                                      {.directory = output_directory_,
                                                       .sender = request_.sender,
                                                       .mail_exchanger = request_.mail_exchanger,
                                                       .failure_address = request_.fail_to,
                                                       .warning_address = request_.warn_to,
                                                       .recipients = recipients,
                                                       .priority = request_.priority,
                                                       .tokens = request_.tokens,
                                                       .server_port = request_.server_port,
                                                       .user = request_.auth_user,
                                                       .password = request_.auth_password,
                                                       .locked = true,
                                                       .host_name = request_.host_name,
                                                       .directory_made = true}));
  }

  std::string MessagePath() const { return output_directory_ + message_id_; }

  // The mail server acts on a message made with only the mail file option as
  // soon as its name appears, so that file appears whole or not at all. The
  // queued message waits under its bare MessageId, a name the mail server
  // ignores, or where the folder allows it under no name at all, until it
  // is renamed; it is read under the bare name when the saved copy is made
  // from it.
  bool StoreMessage() {
    const std::string path = MessagePath();
    if (!request_.create_mail_file_only) {
      queued_message_.emplace(env_, path, path + ".mbx", /*read_meanwhile=*/SavesCopy());
    }
    if (raw_file_) {
      try {
        if (queued_message_) {
          queued_message_->Copy(request_.email_file);
        } else {
          fs::CopyFileAtomic(env_, request_.email_file, path, fs::Publish::kNoReplace);
        }
      } catch (const Error&) {
        return End(SendMailResult_RawFileCopyFailed, kRawCopyFailed);
      }
      written_.push_back(path);
      return true;
    }
    if (queued_message_) {
      queued_message_->Stream(Composition());
      if (SavesCopy()) composed_file_ = path;
    } else {
      WriteMessage(path);
    }
    written_.push_back(path);
    // What was written is the whole message, or the write failed.
    outcome_.stored_message_size = StoredSize(message_size_);
    return true;
  }

  // Never replaces a message already queued under that name. A message that
  // cannot be renamed is removed, so nothing is left under its bare name.
  void GiveMessageItsQueueName() {
    const std::string path = MessagePath();
    try {
      queued_message_->Rename();
    } catch (const Error&) {
      fs::RemoveFile(env_, path);
      throw;
    }
    written_.back() += ".mbx";
  }

  bool SavesCopy() const { return request_.save_copy && !request_.save_directory.empty(); }

  bool MakeSavedCopy() {
    if (!SavesCopy()) return true;
    // A folder that cannot be made shows when the copy into it fails.
    fs::ForceDirectories(env_, request_.save_directory);
    const std::string directory = WithTrailing(request_.save_directory, fs::kPathSeparator);
    const std::string path = directory + "Orva-" + queue::NewGuidHex(env_) + ".mail";
    try {
      if (raw_file_) {
        fs::CopyFileAtomic(env_, request_.email_file, path, fs::Publish::kNoReplace);
      } else {
        WriteMessage(path);
      }
    } catch (const Error&) {
      // A message that cannot be composed fails the send as it is.
      if (source_failed_) throw;
      return End(SendMailResult_SaveCopyFailed, kSavedCopyFailed);
    }
    save_directory_ = directory;
    saved_copy_ = path;
    return true;
  }

  // Makes the message's queue name and the saved copy survive a power cut
  // before any control file is released.
  void FlushDirectories() {
    queue_folder_.emplace(env_, output_directory_);
    queue_folder_->Flush();
    if (!save_directory_.empty()) fs::SyncDirectory(env_, save_directory_);
  }

  // The point from which the mail server may deliver: each release is an
  // atomic rewrite, and the folder is flushed again so that the released
  // entries survive a power cut before success is reported.
  void UnlockControlFiles() {
    if (control_files_.empty()) return;
    release_started_ = true;
    queue::ReleaseQueueEntries(env_, control_files_);
    queue_folder_->Flush();
  }

  Env& env_;
  const Request& request_;
  const config::ServerDirectories& directories_;
  Outcome& outcome_;
  const bool raw_file_;
  std::string output_directory_;
  std::string message_id_;
  std::optional<compose::ComposedMessage> message_;
  std::optional<fs::RenamedLater> queued_message_;
  std::string composed_file_;  // the first file the message was written to, to be read again
  uint64_t message_size_ = 0;
  bool source_failed_ = false;  // reading what the message is composed of failed
  std::vector<queue::QueueEntry> control_files_;
  std::vector<std::string> written_;  // in the queue folder: control files, then the message
  bool release_started_ = false;
  std::optional<fs::FolderFlusher> queue_folder_;  // from the first flush of the queue folder on
  std::string save_directory_;                     // set once the saved copy is made
  std::string saved_copy_;
};

}  // namespace

void SendRequest(Env& env, const Request& request, const config::ServerDirectories& directories,
                 Outcome& outcome) {
  SetOutcome(outcome, SendMailResult_Success, kSuccess);
  Send send(env, request, directories, outcome);
  try {
    send.Run();
  } catch (const std::exception& error) {
    SetOutcome(outcome, SendMailResult_Exception, std::string(kExceptionPrefix) + error.what());
  }
  if (outcome.result != SendMailResult_Success) send.Withdraw();
}

}  // namespace orvamail::request
