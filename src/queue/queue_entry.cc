#include "queue/queue_entry.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_document.h"
#include "common/text.h"
#include "queue/control_file_text.h"
#include "queue/queue_names.h"

namespace orvamail::queue {
namespace {

constexpr std::string_view kControl = "Control";
constexpr std::string_view kDelivery = "Delivery";
constexpr std::string_view kParameters = "Parameters";
constexpr std::string_view kTokens = "Tokens";
constexpr std::string_view kRecipients = "Recipients";

// Only spaces and control characters, or nothing at all.
bool IsBlank(std::string_view entry) {
  for (char c : entry) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

void WriteDelivery(Env& env, IniDocument& document, int32_t priority) {
  // Two clock reads: Start and Next may differ when a second ticks between.
  document.WriteString(kDelivery, "Start", QueueTimestamp(CurrentLocalTime(env)));
  document.WriteString(kDelivery, "Next", QueueTimestamp(CurrentLocalTime(env)));
  document.WriteInteger(kDelivery, "Priority", (priority < 0 || priority > 9) ? 5 : priority);
}

void WriteParameters(IniDocument& document, const QueueEntryInputs& in) {
  document.WriteString(kParameters, "SMTPFrom", in.sender);
  document.WriteString(kParameters, "MX", in.mail_exchanger);
  document.WriteInteger(kParameters, "ServerPort", in.server_port);
  document.WriteString(kParameters, "FailTo", in.failure_address);
  document.WriteString(kParameters, "WarnTo", in.warning_address);
  if (!in.host_name.empty()) document.WriteString(kParameters, "HostName", in.host_name);
  if (!in.user.empty()) document.WriteString(kParameters, "AuthUser", in.user);
  if (!in.password.empty()) document.WriteString(kParameters, "AuthPassword", in.password);
}

// Each entry is written under its own spelling with the value of the first
// entry of that name, so a name that recurs in another case keeps its first
// place and value and takes the later spelling.
void WriteTokenValues(IniDocument& document, std::string_view section, const StringList& tokens,
                      bool skip_blank) {
  for (const std::string& entry : tokens) {
    if (skip_blank && IsBlank(entry)) continue;
    const std::string_view name = StringList::NameOf(entry);
    document.WriteString(section, name, UrlEncode(tokens.Lookup(name)));
  }
}

void WriteTokens(IniDocument& document, const StringList& tokens) {
  document.WriteString(kParameters, "ParseTokens", tokens.empty() ? "NO" : "YES");
  WriteTokenValues(document, kTokens, tokens, /*skip_blank=*/true);
}

void WriteRecipients(IniDocument& document, const RecipientGroup& recipients) {
  for (const Recipient& recipient : recipients) {
    if (!IsMailAddress(recipient.address)) continue;
    const std::string key = StripAngleBrackets(recipient.address);
    document.WriteString(kRecipients, key, "Pending");
    WriteTokenValues(document, key, recipient.tokens, /*skip_blank=*/false);
  }
}

void WriteTokenDelimiters(IniDocument& document, const QueueEntryInputs& in) {
  if (!in.token_delim_start.empty()) {
    document.WriteString(kParameters, "TokenDelimStart", in.token_delim_start);
  }
  if (!in.token_delim_end.empty()) {
    document.WriteString(kParameters, "TokenDelimEnd", in.token_delim_end);
  }
}

// An SMTP password is for the mail server's account, which shares the
// folder's group, and for no other local user.
Env::Readers ReadersOf(const IniDocument& document) {
  return document.ReadString(kParameters, "AuthPassword").empty() ? Env::Readers::kEveryone
                                                                  : Env::Readers::kOwnerAndGroup;
}

// The text the release of `document` writes: that of the file read back, so a
// line that reads as a comment once saved is gone from it as well. Mostly
// the file reads back as the document itself, which then takes the release.
std::string ReleasedText(IniDocument document) {
  IniDocument released =
      document.ReadsBackUnchanged() ? std::move(document) : IniDocument::FromText(document.Text());
  released.WriteString(kControl, "Status", "UNLOCKED");
  return released.Text();
}

void MakeDirectory(Env& env, std::string_view directory) {
  if (!fs::ForceDirectories(env, std::string(directory))) {
    throw Error("Unable to create directory");
  }
}

std::vector<fs::AtomicFile> FilesOf(const std::vector<QueueEntry>& entries,
                                    std::string QueueEntry::*text) {
  std::vector<fs::AtomicFile> files;
  files.reserve(entries.size());
  for (const QueueEntry& entry : entries) files.push_back({entry.path, entry.*text, entry.readers});
  return files;
}

}  // namespace

QueueEntry PrepareQueueEntry(Env& env, std::string& MessageId, const QueueEntryInputs& in) {
  if (MessageId.empty()) MessageId = NewGuidHex(env);
  if (!in.directory_made) MakeDirectory(env, in.directory);

  const std::string path = WithTrailing(std::string(in.directory), fs::kPathSeparator) +
                           NewGuidHex(env) + "_" + MessageId +
                           std::string(in.extension.empty() ? ".mail" : in.extension);
  IniDocument document = IniDocument::ForNewFile(env, path);
  // Written first so that Control leads the file; the final status replaces
  // this line in place.
  document.WriteString(kControl, "Status", "LOCKED");
  WriteDelivery(env, document, in.priority);
  WriteParameters(document, in);
  WriteTokens(document, in.tokens);
  WriteRecipients(document, in.recipients);
  WriteTokenDelimiters(document, in);
  document.WriteString(kControl, "Status", in.locked ? "LOCKED" : "UNLOCKED");
  std::string text = document.Text();
  const Env::Readers readers = ReadersOf(document);
  std::string released = in.locked ? ReleasedText(std::move(document)) : std::string();
  return {path, std::move(text), std::move(released), readers};
}

QueueEntry CreateQueueEntry(Env& env, std::string& MessageId, const QueueEntryInputs& in) {
  std::vector<QueueEntry> entries{PrepareQueueEntry(env, MessageId, in)};
  SaveQueueEntries(env, entries, in.directory, [](size_t) {});
  return std::move(entries.front());
}

// New names: whatever someone put there is left alone. The folder is looked
// at only when a save fails, and made again when it has gone meanwhile.
void SaveQueueEntries(Env& env, const std::vector<QueueEntry>& entries, std::string_view directory,
                      const std::function<void(size_t)>& saved) {
  std::vector<fs::AtomicFile> files = FilesOf(entries, &QueueEntry::text);
  size_t done = 0;
  const auto count = [&](size_t i) {
    done = i + 1;
    saved(i);
  };
  try {
    fs::WriteFilesAtomic(env, files, fs::Publish::kNoReplace, count);
    return;
  } catch (const Error&) {
    if (fs::IsDirectory(env, std::string(directory))) throw;
  }
  MakeDirectory(env, directory);
  files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(done));
  fs::WriteFilesAtomic(env, files, fs::Publish::kNoReplace, [&](size_t i) { saved(done + i); });
}

RecipientGroup::RecipientGroup(const StringList& addresses) {
  entries_.reserve(addresses.size());
  for (const std::string& address : addresses) entries_.push_back(Recipient{address, {}});
}

void RecipientGroup::Add(std::string address, StringList tokens) {
  entries_.push_back(Recipient{std::move(address), std::move(tokens)});
}

void ReleaseQueueEntry(Env& env, const std::string& path) {
  if (!fs::IsRegularFile(env, path)) return;
  IniDocument document(env, path);
  document.WriteString(kControl, "Status", "UNLOCKED");
  document.Save(fs::Publish::kReplace, ReadersOf(document));
}

void ReleaseQueueEntries(Env& env, const std::vector<QueueEntry>& entries) {
  fs::WriteFilesAtomic(env, FilesOf(entries, &QueueEntry::released_text), fs::Publish::kReplace,
                       [](size_t) {});
}

void UnlockQueueEntry(Env& env, const std::string& path) noexcept {
  try {
    ReleaseQueueEntry(env, path);
  } catch (...) {
    // The file stays as it was; the mail server picks it up as it stands.
  }
}

}  // namespace orvamail::queue
