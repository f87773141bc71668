// orvamail queue: lists a queue folder with its problems; queue clean
// removes what stopped sends left in it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "common/text.h"
#include "config/server_directories.h"
#include "runtime/store_location.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/input_files.h"
#include "tools/json.h"
#include "tools/options.h"
#include "tools/queue_listing.h"
#include "tools/utf8.h"

namespace orvamail::cli {
namespace {

constexpr const char* kHelp = R"(Usage: orvamail queue [OPTION]... [DIR]
       orvamail queue clean [--dry-run] [--older-than AGE] [DIR]
List the queue folder DIR as the mail server sees it: each message with its
size and age and its control files (status, priority, the Start and Next
times, recipients), then the problems: control files whose message is
missing, messages without control files or without their final "." line,
control files that are empty or do not parse, with an unknown Status, a
Priority out of 0 to 9 or no recipients, LOCKED entries older than 5
minutes, leftover temporary files, files too big or impossible to read.

With clean, remove what a stopped send left: temporary files, LOCKED control
files and messages without their .mbx name, once they are older than AGE
(default 1h); nothing else.

Without DIR, the folder a send without --spool-dir uses: the POST folder from
the registry store, else the Out/ folder below its base folder. For a folder
on a network share (SMB with mount.cifs, NFS, sshfs), docs/network-shares.md
says how to mount it and which flushes and renames are safe there.

      --older-than AGE   only messages (clean: files) older than AGE: a number
                         of seconds, or with s, m, h or d (90s, 10m, 2h, 1d)
      --status STATUS    only messages with a control file of that Status
      --check            exit with status 1 when there is a problem
  -n, --dry-run          (clean) say what would be removed, remove nothing
      --json             print the listing as one JSON object
  -h, --help             show this help and exit
  -V, --version          show the version and exit
)";

// The values start at 1000, above the character range, so ShortOptions gives these options no
// letter and they cannot collide with 'h', 'n' or 'V'.
enum OptionId { kJson = 1000, kOlderThan, kStatus, kCheck };

// The status of `queue --check` when the folder has a problem.
constexpr int kProblemStatus = 1;

// Called only when no DIR operand was given, so a missing configuration does not get in the way of
// listing a folder named by hand.
std::string DefaultQueue() {
  const std::string queue = config::ReadServerDirectories().QueueDirectory();
  if (queue.empty()) {
    throw CommandError(EX_CONFIG, "no queue folder is configured in the registry store " +
                                      olert::reg::StorePath() + "; name one: orvamail queue DIR");
  }
  return queue;
}

// Turns an age into seconds: "2h" is split into 2 and a unit of 3600 and gives 7200, while "90"
// has no unit letter and stays 90. A lone "h" leaves an empty number, which ParseInteger refuses,
// as it does "1.5h".
std::time_t ParseAge(const std::string& text) {
  std::string number = text;
  std::time_t unit = 1;
  if (!text.empty()) {
    const char last = text.back();
    const std::string units = "smhd";
    const std::time_t seconds[] = {1, 60, 3600, 86400};
    // The position of the letter in "smhd" is the index into the table of seconds, so both must
    // keep the same order.
    if (const size_t at = units.find(last); at != std::string::npos) {
      unit = seconds[at];
      number.pop_back();
    }
  }
  const std::optional<int> value = ParseInteger(number);
  if (!value || *value < 0) {
    throw UsageError("--older-than takes an age such as 90s, 10m, 2h or 1d, not '" + text + "'");
  }
  // Widened before the multiplication, because a large count of days times 86400 does not fit an
  // int.
  return static_cast<std::time_t>(*value) * unit;
}

// "45s", "12m", "3h 5m", "2d 4h".
std::string AgeText(std::time_t seconds) {
  // A file time ahead of this machine's clock, as a network share can give, counts as age zero
  // instead of printing a minus sign.
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m";
  if (seconds < 86400) {
    // The remainder below the larger unit is cut down to the smaller one, not rounded: 11100
    // seconds is 3h and 300 seconds over, so "3h 5m".
    return std::to_string(seconds / 3600) + "h " + std::to_string(seconds % 3600 / 60) + "m";
  }
  return std::to_string(seconds / 86400) + "d " + std::to_string(seconds % 86400 / 3600) + "h";
}

// A "yyyymmddhhnnss" local time of a control file, or nothing.
std::optional<std::time_t> QueueTime(const std::string& text) {
  std::tm parts{};
  // The length check comes first because the field widths alone would also accept a shorter last
  // field or extra text after the seconds.
  if (text.size() != 14 ||
      std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
    return std::nullopt;
  }
  // struct tm counts years from 1900 and months from 0, so "20240305143000" becomes year 124 and
  // month 2.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // A negative value lets mktime work out whether daylight saving time applies at that date; 0
  // would shift summer times by an hour.
  parts.tm_isdst = -1;
  const std::time_t time = std::mktime(&parts);
  if (time == -1) return std::nullopt;
  return time;
}

// A stamp that is not a time is shown as it was written, so the user can see what the control file
// holds; an empty one becomes "?".
std::string WhenText(const std::string& stamp, std::time_t now) {
  const std::optional<std::time_t> time = QueueTime(stamp);
  if (!time) return stamp.empty() ? "?" : ValidUtf8(stamp);
  // The smaller time is subtracted from the larger, so AgeText gets no negative value: a Next time
  // 120 seconds ahead reads "in 2m".
  return *time <= now ? AgeText(now - *time) + " ago" : "in " + AgeText(*time - now);
}

// Selects the messages to show. Both conditions must hold, and one that was not given lets every
// message through. It has no say over the problems, which are reported for the whole folder.
struct Filter {
  std::optional<std::time_t> older_than;
  std::string status;

  bool Keeps(const QueuedMessage& message, std::time_t now) const {
    // An age equal to the limit is kept: with 60 seconds, a message of 59 is dropped and one of 60
    // stays.
    if (older_than && now - message.modified < *older_than) return false;
    if (status.empty()) return true;
    // One matching control file is enough, whatever the others say. A message without control
    // files cannot match a Status.
    for (const ControlFile& control : message.control_files) {
      if (SameText(control.status, status)) return true;
    }
    return false;
  }
};

// The value is now minus the stamp, so times still to come are negative: a Next time two minutes
// ahead gives -120.
Json TimeJson(const std::string& stamp, std::time_t now) {
  const std::optional<std::time_t> time = QueueTime(stamp);
  return time ? Json(static_cast<int64_t>(now - *time)) : Json();
}

// The pointers in shown refer to the listing's own messages, so the listing must outlive this
// call. Messages come from shown, but problems come from the listing itself and are not filtered.
Json ListingJson(const QueueListing& listing, const std::vector<const QueuedMessage*>& shown,
                 std::time_t now) {
  Json messages(Json::Array{});
  for (const QueuedMessage* message : shown) {
    Json controls(Json::Array{});
    for (const ControlFile& control : message->control_files) {
      Json recipients(Json::Array{});
      for (const auto& [address, state] : control.recipients) {
        recipients.Push(Json(Json::Object{}).Add("address", address).Add("state", state));
      }
      const std::optional<int> priority = control.PriorityNumber();
      controls.Push(Json(Json::Object{})
                        .Add("name", control.name)
                        .Add("status", control.status)
                        .Add("priority", priority ? Json(*priority) : Json())
                        .Add("start", control.start)
                        .Add("start_age_seconds", TimeJson(control.start, now))
                        .Add("next", control.next)
                        .Add("next_age_seconds", TimeJson(control.next, now))
                        .Add("recipients", std::move(recipients)));
    }
    messages.Push(Json(Json::Object{})
                      .Add("name", message->name)
                      .Add("kind", message->mail_file_only ? "mail-file" : "queued")
                      .Add("size", message->size)
                      .Add("age_seconds", static_cast<int64_t>(now - message->modified))
                      .Add("control_files", std::move(controls)));
  }
  Json problems(Json::Array{});
  for (const QueueProblem& problem : listing.problems) {
    problems.Push(Json(Json::Object{}).Add("file", problem.file).Add("problem", problem.problem));
  }
  return Json(Json::Object{})
      .Add("directory", listing.directory)
      .Add("messages", std::move(messages))
      .Add("problems", std::move(problems));
}

void PrintListing(const QueueListing& listing, const std::vector<const QueuedMessage*>& shown,
                  std::time_t now) {
  const size_t count = shown.size();
  std::printf("%s: %zu message%s\n", ValidUtf8(listing.directory).c_str(), count,
              count == 1 ? "" : "s");
  for (const QueuedMessage* message : shown) {
    // Message and control file names are printed directly because Classify admits only hexadecimal
    // ids with fixed endings. Text read from a file, and the folder's name, pass through ValidUtf8
    // first.
    std::printf("%s  %llu bytes  %s old%s\n", message->name.c_str(),
                static_cast<unsigned long long>(message->size),
                AgeText(now - message->modified).c_str(),
                message->mail_file_only ? "  (mail file only, no control files)" : "");
    for (const ControlFile& control : message->control_files) {
      std::printf("  %s  %s  priority %s  start %s  next %s\n", control.name.c_str(),
                  control.status.empty() ? "(no status)" : ValidUtf8(control.status).c_str(),
                  control.priority.empty() ? "?" : ValidUtf8(control.priority).c_str(),
                  WhenText(control.start, now).c_str(), WhenText(control.next, now).c_str());
      for (const auto& [address, state] : control.recipients) {
        std::printf("    %s  %s\n", ValidUtf8(address).c_str(), ValidUtf8(state).c_str());
      }
    }
  }
  if (listing.problems.empty()) {
    std::printf("No problems.\n");
    return;
  }
  std::printf("Problems:\n");
  for (const QueueProblem& problem : listing.problems) {
    std::printf("  %s: %s\n", ValidUtf8(problem.file).c_str(), ValidUtf8(problem.problem).c_str());
  }
}

// Expects args[0] to be "clean", since ParseOptions skips the first element. Works through the
// leftovers one by one and goes on after a failed removal, so one stubborn file does not keep the
// others in the folder; the exit status still records it.
int CleanQueue(const Args& args) {
  bool dry_run = false;
  bool json = false;
  bool help = false;
  // One hour by default, so that the files of a send still in progress are not removed from under
  // it.
  std::time_t older_than = 3600;
  const std::vector<std::string> operands =
      ParseOptions(args,
                   {{"dry-run", no_argument, nullptr, 'n'},
                    {"older-than", required_argument, nullptr, kOlderThan},
                    {"json", no_argument, nullptr, kJson},
                    {"help", no_argument, nullptr, 'h'}},
                   [&](int id, const char* value) {
                     if (id == 'h') help = true;
                     if (id == 'n') dry_run = true;
                     if (id == kJson) json = true;
                     if (id == kOlderThan) older_than = ParseAge(value);
                   });
  if (help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (operands.size() > 1) throw UsageError("unexpected argument '" + operands[1] + "'");
  std::string directory = operands.empty() ? DefaultQueue() : operands[0];
  if (directory.back() != '/') directory += '/';
  // The clock is read once, so the age test and the ages printed agree for the whole run.
  const std::time_t now = std::time(nullptr);
  Json removed(Json::Array{});
  int status = 0;
  for (const Leftover& leftover : FindLeftovers(directory)) {
    // Files younger than the limit stay: by default one of 3599 seconds is passed over and one of
    // 3600 is taken.
    if (now - leftover.modified < older_than) continue;
    std::string error;
    // A dry run stops at the first condition and never reaches unlink. ENOENT is no failure: the
    // file went away after the folder was listed, which is the result wanted.
    if (!dry_run && unlink((directory + leftover.name).c_str()) != 0 && errno != ENOENT) {
      error = ErrnoText();
      status = EX_CANTCREAT;
    }
    // With --json a failure becomes part of the file's entry, so standard output stays one
    // parseable object; otherwise it goes to standard error.
    if (json) {
      Json entry = Json(Json::Object{})
                       .Add("file", leftover.name)
                       .Add("kind", leftover.kind)
                       .Add("age_seconds", static_cast<int64_t>(now - leftover.modified));
      if (!error.empty()) entry.Add("error", error);
      removed.Push(std::move(entry));
    } else if (!error.empty()) {
      std::fprintf(stderr, "orvamail queue clean: cannot remove %s: %s\n", leftover.name.c_str(),
                   error.c_str());
    } else {
      std::printf("%s %s (%s, %s old)\n", dry_run ? "Would remove" : "Removed",
                  leftover.name.c_str(), leftover.kind.c_str(),
                  AgeText(now - leftover.modified).c_str());
    }
  }
  if (json) {
    std::printf("%s\n", Json(Json::Object{})
                            .Add("directory", directory)
                            .Add("dry_run", dry_run)
                            .Add(dry_run ? "would_remove" : "removed", std::move(removed))
                            .Dump()
                            .c_str());
  }
  return status;
}

}  // namespace

int RunQueue(const Args& args) {
  // The word counts only as the first argument; a folder of that name can be listed as "./clean".
  // The arguments are passed on from "clean" itself, which takes the place of the command's name.
  if (args.size() > 1 && args[1] == "clean") return CleanQueue(Args(args.begin() + 1, args.end()));
  bool json = false;
  bool help = false;
  bool check = false;
  Filter filter;
  const std::vector<std::string> operands =
      ParseOptions(args,
                   {{"json", no_argument, nullptr, kJson},
                    {"older-than", required_argument, nullptr, kOlderThan},
                    {"status", required_argument, nullptr, kStatus},
                    {"check", no_argument, nullptr, kCheck},
                    {"help", no_argument, nullptr, 'h'}},
                   [&](int id, const char* value) {
                     // The flag is only noted here and acted on after parsing, so a wrong option
                     // is still reported when --help stands beside it.
                     if (id == 'h') help = true;
                     if (id == kJson) json = true;
                     if (id == kCheck) check = true;
                     if (id == kOlderThan) filter.older_than = ParseAge(value);
                     if (id == kStatus) filter.status = value;
                   });
  if (help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (operands.size() > 1) throw UsageError("unexpected argument '" + operands[1] + "'");
  // One reading of the clock serves the stale-lock test, the filter and the printed ages, so they
  // cannot contradict each other.
  const std::time_t now = std::time(nullptr);
  const QueueListing listing = ListQueue(operands.empty() ? DefaultQueue() : operands[0], now);
  std::vector<const QueuedMessage*> shown;
  for (const QueuedMessage& message : listing.messages) {
    // Keeping addresses is sound because the listing is const and its vector does not change until
    // the function ends.
    if (filter.Keeps(message, now)) shown.push_back(&message);
  }
  if (json) {
    std::printf("%s\n", ListingJson(listing, shown, now).Dump().c_str());
  } else {
    PrintListing(listing, shown, now);
  }
  // Looks at the problems of the whole folder, so --status or --older-than can hide a message
  // without hiding its problem from the exit status.
  return check && !listing.problems.empty() ? kProblemStatus : 0;
}

}  // namespace orvamail::cli
