// An environment for one test over the real one: a clock and GUIDs of the
// test's choosing, and a hook that sees every call that can fail, with the
// file it concerns, and may make it fail.
#ifndef ORVAMAIL_TESTS_SUPPORT_TEST_ENV_H_
#define ORVAMAIL_TESTS_SUPPORT_TEST_ENV_H_

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "common/env.h"

namespace orvamail::testing {

enum class Primitive {
  kCreate,
  kOpenForReading,
  kSizeOf,
  kRead,
  kWrite,
  kSync,
  kClose,
  kRename,
  kRenameNoReplace,
  kRemove,
  kMakeDirectory,
  kSyncDirectory,
};
// The name of each primitive, in the order of Primitive.
inline constexpr std::array<const char*, 12> kPrimitiveNames = {
    "create", "open",   "size",
    "read",   "write",  "flush",
    "close",  "rename", "rename-no-replace",
    "remove", "mkdir",  "flush folder"};

struct EnvCall {
  Primitive primitive = Primitive::kCreate;
  // The file or folder; for a call on an open file, the path it was opened by.
  std::string path = {};
  std::string to = {};     // the new name of a rename
  bool read_only = false;  // an open file that was opened for reading
};

class TestEnv final : public EnvWrapper {
 public:
  TestEnv() : EnvWrapper(Env::Default()) {}

  // Sees each call before it is made; a non-zero result fails it with that
  // error number (a failing Close has still closed the file).
  std::function<int(const EnvCall&)> fault;
  // When set, the clock and the GUID source.
  std::function<timespec()> now;
  std::function<GUID()> guid;

  int Create(const std::string& path, Readers readers, File& file) override {
    if (const int error = Check({Primitive::kCreate, path})) return error;
    const int error = target().Create(path, readers, file);
    if (error == 0) open_files_[file] = {path, false};
    return error;
  }
  int OpenForReading(const std::string& path, File& file) override {
    if (const int error = Check({Primitive::kOpenForReading, path, {}, true})) return error;
    const int error = target().OpenForReading(path, file);
    if (error == 0) open_files_[file] = {path, true};
    return error;
  }
  int SizeOf(File file, uint64_t& size) override {
    if (const int error = Check(On(Primitive::kSizeOf, file))) return error;
    return target().SizeOf(file, size);
  }
  int Read(File file, char* data, size_t size, size_t& done) override {
    if (const int error = Check(On(Primitive::kRead, file))) return error;
    return target().Read(file, data, size, done);
  }
  int Write(File file, const char* data, size_t size, size_t& done) override {
    if (const int error = Check(On(Primitive::kWrite, file))) return error;
    return target().Write(file, data, size, done);
  }
  int Sync(File file) override {
    if (const int error = Check(On(Primitive::kSync, file))) return error;
    return target().Sync(file);
  }
  int Close(File file) override {
    const EnvCall call = On(Primitive::kClose, file);
    open_files_.erase(file);
    const int closed = target().Close(file);
    const int error = Check(call);
    return error != 0 ? error : closed;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (const int error = Check({Primitive::kRename, from, to})) return error;
    return target().Rename(from, to);
  }
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (const int error = Check({Primitive::kRenameNoReplace, from, to})) return error;
    return target().RenameNoReplace(from, to);
  }
  int Remove(const std::string& path) override {
    if (const int error = Check({Primitive::kRemove, path})) return error;
    return target().Remove(path);
  }
  int MakeDirectory(const std::string& path) override {
    if (const int error = Check({Primitive::kMakeDirectory, path})) return error;
    return target().MakeDirectory(path);
  }
  int SyncDirectory(const std::string& path) override {
    if (const int error = Check({Primitive::kSyncDirectory, path})) return error;
    return target().SyncDirectory(path);
  }
  // A flush of an open directory is the flush of the folder it was opened
  // by; opening it changes nothing.
  int OpenDirectory(const std::string& path, File& directory) override {
    const int error = target().OpenDirectory(path, directory);
    if (error == 0 && directory != kNoFile) open_files_[directory] = {path, true};
    return error;
  }
  int SyncOpenDirectory(File directory) override {
    if (const int error =
            Check({Primitive::kSyncDirectory, On(Primitive::kSyncDirectory, directory).path})) {
      return error;
    }
    return target().SyncOpenDirectory(directory);
  }
  timespec Now() override { return now ? now() : target().Now(); }
  GUID NewGuid() override { return guid ? guid() : target().NewGuid(); }

 private:
  int Check(const EnvCall& call) const { return fault ? fault(call) : 0; }

  EnvCall On(Primitive primitive, File file) const {
    const auto found = open_files_.find(file);
    if (found == open_files_.end()) return {primitive};
    return {primitive, found->second.first, {}, found->second.second};
  }

  std::map<File, std::pair<std::string, bool>> open_files_;
};

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_SUPPORT_TEST_ENV_H_
