// Queue control files: the INI file that hands one recipient group of a
// message to the mail server, and its release once the message file is in
// place.
#ifndef ORVAMAIL_QUEUE_QUEUE_ENTRY_H_
#define ORVAMAIL_QUEUE_QUEUE_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"
#include "common/string_list.h"

namespace orvamail::queue {

// One recipient: the address text as the request holds it (it may carry a
// display name and angle brackets) and, optionally, merge tokens of its own.
struct Recipient {
  std::string address;
  StringList tokens;  // name=value entries; empty when it has none
};

// The recipients of one control file, in order.
class RecipientGroup final {
 public:
  using const_iterator = std::vector<Recipient>::const_iterator;

  RecipientGroup() = default;
  // The addresses in their order, none with tokens of its own: the form in
  // which a send collects the addresses of one domain.
  RecipientGroup(const StringList& addresses);  // NOLINT(google-explicit-constructor)

  void Add(std::string address, StringList tokens = StringList());

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Recipient> entries_;
};

// The inputs of CreateQueueEntry after the MessageId, in their fixed order.
// The texts and lists are read during the call only. An omitted text is
// empty; recipients, priority, tokens and server port have to be given.
struct QueueEntryInputs {
  std::string_view extension = {};  // including its dot; empty means ".mail"
  std::string_view directory = {};  // the queue directory, separator at the end optional
  std::string_view sender = {};
  std::string_view mail_exchanger = {};
  std::string_view failure_address = {};
  std::string_view warning_address = {};
  const RecipientGroup& recipients;
  int32_t priority;  // 0 to 9; anything else is written as 5
  const StringList& tokens;
  int32_t server_port;
  std::string_view user = {};
  std::string_view password = {};
  bool locked = false;  // the Status the file is saved with: LOCKED or UNLOCKED
  std::string_view host_name = {};
  std::string_view token_delim_start = {};
  std::string_view token_delim_end = {};
  bool directory_made = false;  // made by the caller: looked at only when the save fails
};

// A control file as CreateQueueEntry wrote it. For one written LOCKED, the
// text its release writes (what ReleaseQueueEntry makes of the file read
// back) and who may read it, so that the release reads nothing.
struct QueueEntry {
  std::string path;
  std::string released_text;
  Env::Readers readers = Env::Readers::kEveryone;
};

// Writes one control file in `directory` through `env`, named by a new GUID,
// "_", `MessageId` and the extension, in a single atomic save, and returns
// it. An empty `MessageId` is first set to a new NewGuidHex value,
// which the caller keeps even when a later step fails. A missing directory
// is created with its parents. Throws Error("Unable to create directory")
// when it cannot be made, the file layer's FileError when the file cannot be
// saved, and the GUID source's Error. A file that holds a password is never
// readable by "other" users, whatever the umask.
QueueEntry CreateQueueEntry(Env& env, std::string& MessageId, const QueueEntryInputs& inputs);

// Rewrites the control file at `path` with Control/Status = UNLOCKED, in the
// form IniDocument saves, atomically. Does nothing when the path names no
// regular file. Throws the file layer's error when the file cannot be read
// or saved, and leaves it as it was then.
void ReleaseQueueEntry(Env& env, const std::string& path);
// Rewrites an entry CreateQueueEntry wrote LOCKED a moment ago with its
// released text, atomically, without reading it back. Throws the file
// layer's error when it cannot be saved, and leaves the file as it was then.
void ReleaseQueueEntry(Env& env, const QueueEntry& entry);

// ReleaseQueueEntry with every error swallowed.
void UnlockQueueEntry(Env& env, const std::string& path) noexcept;

}  // namespace orvamail::queue

#endif  // ORVAMAIL_QUEUE_QUEUE_ENTRY_H_
