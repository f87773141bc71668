#include "request/send_operation.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "compose/message_text.h"
#include "queue/corvent_utils.h"
#include "queue/queue_entry.h"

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

void SetOutcome(RequestState& s, int32_t code, std::string_view text) {
  s.Result = code;
  s.ResultString = text;
}

// Size in bytes of the file as it stands on disk; a size beyond the range of
// the property reads as its largest value rather than a negative one.
int32_t StoredSize(Env& env, const std::string& path) {
  const std::optional<uint64_t> size = fs::FileSize(env, path);
  if (!size) throw Error("Cannot open file " + path);
  return static_cast<int32_t>(
      std::min<uint64_t>(*size, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

// One send in its steps. A step that ends the send early sets the outcome
// and returns false; the steps after it do not run.
class Send final {
 public:
  Send(Env& env, RequestState& state) : env_(env), s_(state), raw_file_(!state.EmailFile.empty()) {}

  void Run() {
    if (!CheckRequest() || !SettleOutputDirectory()) return;
    if (!raw_file_) Compose();
    QueueRecipientGroups();
    if (!StoreMessage()) return;
    if (!s_.CreateMailFileOnly) GiveMessageItsQueueName();
    if (!MakeSavedCopy()) return;
    FlushDirectories();
    if (raw_file_ && s_.DeleteMailFile) fs::RemoveFile(env_, s_.EmailFile);
    for (const std::string& entry : s_.QueueEntryList) queue::UnlockQueueEntry(env_, entry);
  }

 private:
  bool End(int32_t code, std::string_view text) {
    SetOutcome(s_, code, text);
    return false;
  }

  // Decided before any file is touched, in this order.
  bool CheckRequest() {
    if (!raw_file_ && s_.Body.empty() && s_.HTML.empty()) return End(1, kBodyMissing);
    if (raw_file_ && !fs::IsRegularFile(env_, s_.EmailFile)) {
      return End(2, EmailFileNotFound(s_.EmailFile));
    }
    if (s_.RecipientList.empty()) return End(3, kNoRecipients);
    if (!raw_file_) {
      s_.Work.Multipart = compose::IsMultipart(s_.AttachmentList, s_.RFC822Attachment, s_.HTML);
    }
    return true;
  }

  // SpoolDir, else the POST directory, else Out below the base directory;
  // each is made when missing.
  bool SettleOutputDirectory() {
    std::string& output = s_.Work.OutputDirectory;
    if (s_.SpoolDir.empty()) s_.SpoolDir = s_.ServerDirectories.POSTDirectory;
    if (!s_.SpoolDir.empty()) {
      if (!fs::ForceDirectories(env_, s_.SpoolDir)) return End(4, NoOutputDirectory(s_.SpoolDir));
      output = WithTrailing(s_.SpoolDir, fs::kPathSeparator);
    } else if (!s_.ServerDirectories.BaseDirectory.empty()) {
      output = s_.ServerDirectories.BaseOutDirectory();
      if (!fs::ForceDirectories(env_, output)) return End(4, NoOutputDirectory(output));
    } else {
      return End(4, NoOutputDirectory(output));
    }
    return true;
  }

  void Compose() {
    s_.Work.Boundary = compose::ComposeMessage(env_,
                                               {.Body = s_.Body,
                                                .HTML = s_.HTML,
                                                .RFC822Attachment = s_.RFC822Attachment,
                                                .AttachmentList = s_.AttachmentList,
                                                .DateHeaderSupplied = s_.DateHeaderSupplied,
                                                .WordWrap = s_.WordWrap,
                                                .Multipart = s_.Work.Multipart},
                                               s_.MessageLines);
  }

  // One control file per run of recipients whose domains are equal, letter
  // case included, all naming the MessageId that the first one makes.
  void QueueRecipientGroups() {
    s_.Work.MessageId.clear();
    if (s_.CreateMailFileOnly) {
      // No control file is written, so the walk would collect groups for
      // nothing.
      s_.Work.MessageId = queue::NewGuidHex(env_) + ".mail";
      return;
    }
    const StringList& recipients = s_.RecipientList;
    s_.Work.CurrentDomain = recipients.Name(0);
    for (size_t i = 0; i < recipients.size(); ++i) {
      if (recipients.Name(i) != s_.Work.CurrentDomain) {
        s_.Work.CurrentDomain = recipients.Name(i);
        FlushGroup();
        s_.RecipientGroup.Clear();
      }
      s_.RecipientGroup.Add(std::string(recipients.Value(i)));
    }
    FlushGroup();
  }

  // A control file that cannot be written fails the send: its recipients
  // would otherwise never get the mail.
  void FlushGroup() {
    const queue::RecipientGroup recipients(s_.RecipientGroup);
    s_.QueueEntryList.Add(queue::CreateQueueEntry(env_, s_.Work.MessageId,
                                                  {.directory = s_.Work.OutputDirectory,
                                                   .sender = s_.SMTPFROM,
                                                   .mail_exchanger = s_.MX,
                                                   .failure_address = s_.FailTo,
                                                   .warning_address = s_.WarnTo,
                                                   .recipients = recipients,
                                                   .priority = s_.Priority,
                                                   .tokens = s_.TokenList,
                                                   .server_port = s_.ServerPort,
                                                   .user = s_.AuthUser,
                                                   .password = s_.AuthPass,
                                                   .locked = false,
                                                   .host_name = s_.HostName}));
  }

  std::string MessagePath() const { return s_.Work.OutputDirectory + s_.Work.MessageId; }

  // The mail server acts on a message made with only the mail file option as
  // soon as its name appears, so that file appears whole or not at all. The
  // queued message waits under its bare MessageId, a name the mail server
  // ignores, until it is renamed.
  bool StoreMessage() {
    const std::string path = MessagePath();
    if (raw_file_) {
      try {
        if (s_.CreateMailFileOnly) {
          fs::CopyFileAtomic(env_, s_.EmailFile, path, fs::Publish::kNoReplace);
        } else {
          fs::CopyFileDurable(env_, s_.EmailFile, path);
        }
      } catch (const Error&) {
        return End(5, kRawCopyFailed);
      }
      return true;
    }
    if (s_.CreateMailFileOnly) {
      fs::WriteFileAtomic(env_, path, s_.MessageLines.Text());
    } else {
      fs::WriteFileDurable(env_, path, s_.MessageLines.Text());
    }
    s_.StoredMessageSize = StoredSize(env_, path);
    return true;
  }

  // Never replaces a message already queued under that name. A message that
  // cannot be renamed is removed, so nothing is left under its bare name.
  void GiveMessageItsQueueName() {
    const std::string path = MessagePath();
    try {
      fs::RenameNoReplace(env_, path, path + ".mbx");
    } catch (const Error&) {
      fs::RemoveFile(env_, path);
      throw;
    }
  }

  bool MakeSavedCopy() {
    if (!s_.SaveCopy || s_.SaveDir.empty()) return true;
    // A folder that cannot be made shows when the copy into it fails.
    fs::ForceDirectories(env_, s_.SaveDir);
    s_.SaveDir = WithTrailing(std::move(s_.SaveDir), fs::kPathSeparator);
    s_.Work.SavedCopyName = "Orva-" + queue::NewGuidHex(env_) + ".mail";
    const std::string path = s_.SaveDir + s_.Work.SavedCopyName;
    try {
      if (raw_file_) {
        fs::CopyFileAtomic(env_, s_.EmailFile, path, fs::Publish::kNoReplace);
      } else {
        fs::WriteFileAtomic(env_, path, s_.MessageLines.Text(), fs::Publish::kNoReplace);
      }
    } catch (const Error&) {
      return End(6, kSavedCopyFailed);
    }
    saved_copy_made_ = true;
    return true;
  }

  // Makes the new names survive a power cut before the client's own file goes
  // and before success is reported. The unlocking that follows only replaces
  // control files that already read UNLOCKED, so either version serves after
  // a crash.
  void FlushDirectories() {
    fs::SyncDirectory(env_, s_.Work.OutputDirectory);
    if (saved_copy_made_) fs::SyncDirectory(env_, s_.SaveDir);
  }

  Env& env_;
  RequestState& s_;
  const bool raw_file_;
  bool saved_copy_made_ = false;
};

}  // namespace

void SendRequest(Env& env, RequestState& state) {
  SetOutcome(state, 0, kSuccess);
  try {
    Send(env, state).Run();
  } catch (const std::exception& error) {
    SetOutcome(state, -1, std::string(kExceptionPrefix) + error.what());
  }
}

}  // namespace orvamail::request
