// orvamail queue: lists a queue folder with its problems.
#include <cstdio>

#include "config/server_directories.h"
#include "runtime/store_location.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/json.h"
#include "tools/options.h"
#include "tools/queue_listing.h"
#include "tools/utf8.h"

namespace orvamail::cli {
namespace {

constexpr const char* kHelp = R"(Usage: orvamail queue [OPTION]... [DIR]
List the queue folder DIR as the mail server sees it: each message with its
size and its control files (status, priority, recipients), then the problems:
control files whose message is missing, messages without control files,
leftover temporary files and files that cannot be read.

Without DIR, the folder a send without --spool-dir uses: the POST folder from
the registry store, else the Out/ folder below its base folder.

      --json       print the listing as one JSON object
  -h, --help       show this help and exit
)";

std::string DefaultQueue() {
  const std::string queue = config::ReadServerDirectories().QueueDirectory();
  if (queue.empty()) {
    throw CommandError(EX_CONFIG, "no queue folder is configured in the registry store " +
                                      olert::reg::StorePath() + "; name one: orvamail queue DIR");
  }
  return queue;
}

Json ListingJson(const QueueListing& listing) {
  Json messages(Json::Array{});
  for (const QueuedMessage& message : listing.messages) {
    Json controls(Json::Array{});
    for (const ControlFile& control : message.control_files) {
      Json recipients(Json::Array{});
      for (const auto& [address, state] : control.recipients) {
        recipients.Push(Json(Json::Object{}).Add("address", address).Add("state", state));
      }
      controls.Push(Json(Json::Object{})
                        .Add("name", control.name)
                        .Add("status", control.status)
                        .Add("priority", control.priority)
                        .Add("recipients", std::move(recipients)));
    }
    messages.Push(Json(Json::Object{})
                      .Add("name", message.name)
                      .Add("kind", message.mail_file_only ? "mail-file" : "queued")
                      .Add("size", message.size)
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

void PrintListing(const QueueListing& listing) {
  const size_t count = listing.messages.size();
  std::printf("%s: %zu message%s\n", ValidUtf8(listing.directory).c_str(), count,
              count == 1 ? "" : "s");
  for (const QueuedMessage& message : listing.messages) {
    std::printf("%s  %llu bytes%s\n", message.name.c_str(),
                static_cast<unsigned long long>(message.size),
                message.mail_file_only ? "  (mail file only, no control files)" : "");
    for (const ControlFile& control : message.control_files) {
      std::printf("  %s  %s  priority %s\n", control.name.c_str(),
                  control.status.empty() ? "(no status)" : ValidUtf8(control.status).c_str(),
                  control.priority.empty() ? "?" : ValidUtf8(control.priority).c_str());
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
    std::printf("  %s: %s\n", ValidUtf8(problem.file).c_str(), problem.problem.c_str());
  }
}

}  // namespace

int RunQueue(const Args& args) {
  bool json = false;
  std::vector<std::string> operands;
  if (!ParsePrintingOptions(args, kHelp, json, operands)) return 0;
  if (operands.size() > 1) throw UsageError("unexpected argument '" + operands[1] + "'");
  const QueueListing listing = ListQueue(operands.empty() ? DefaultQueue() : operands[0]);
  if (json) {
    std::printf("%s\n", ListingJson(listing).Dump().c_str());
  } else {
    PrintListing(listing);
  }
  return 0;
}

}  // namespace orvamail::cli
