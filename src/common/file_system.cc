#include "common/file_system.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

#include "common/env_internal.h"
#include "common/error.h"

namespace orvamail::fs {
namespace {

using internal::HoldsNul;

constexpr size_t kCopyChunk = 1 << 20;

#ifdef _WIN32
// The system takes both slashes as separators; a drive letter's colon ends
// the directory part of "C:name", which names a file in C:'s current folder.
size_t EndOfDirectoryPart(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

constexpr const char* kNameSeparators = "\\:";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A root ("\", "C:\") or a drive's current folder ("C:"), which exists or
// not but is never created.
bool IsRoot(const std::string& directory) {
  if (directory.size() < 2) return directory.size() == 1 && IsSeparator(directory[0]);
  return directory[1] == ':' &&
         (directory.size() == 2 || (directory.size() == 3 && IsSeparator(directory[2])));
}

// The directory above `directory` (which ends in no separator), or empty
// when it has none that could be missing.
std::string ParentOf(const std::string& directory) {
  size_t end = directory.find_last_of("\\/");
  if (end == std::string::npos) return {};
  while (end > 0 && IsSeparator(directory[end - 1])) --end;
  if (end == 0) return {};
  // "C:\name": the parent is the drive root.
  if (end == 2 && directory[1] == ':') return directory.substr(0, 3);
  return directory.substr(0, end);
}
#else
size_t EndOfDirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

constexpr const char* kNameSeparators = "/";

bool IsSeparator(char c) { return c == '/'; }

bool IsRoot(const std::string& directory) { return directory == "/"; }

std::string ParentOf(const std::string& directory) {
  const size_t slash = directory.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return {};
  return directory.substr(0, slash);
}
#endif

// ".<name>.<unique>.tmp" in the folder of `path`: unique per process and call.
std::string TemporaryPathFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::string directory = DirectoryOf(path);
  char unique[32];
  std::snprintf(unique, sizeof unique, "%lx.%x", internal::CurrentProcessId(),
                counter.fetch_add(1, std::memory_order_relaxed));
  return directory + "." + path.substr(directory.size()) + "." + unique + ".tmp";
}

// An open file of the environment, closed once whatever path the caller
// leaves by.
class OpenFile final {
 public:
  OpenFile(Env& env, Env::File file) : env_(env), file_(file) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (file_ != Env::kNoFile) env_.Close(file_);
  }
  Env::File get() const { return file_; }
  // Closes now and returns the system's error number, 0 when it closed.
  int Close() { return env_.Close(std::exchange(file_, Env::kNoFile)); }
  // Hands the open file to the caller, who closes it.
  Env::File Release() { return std::exchange(file_, Env::kNoFile); }

 private:
  Env& env_;
  Env::File file_;
};

// The layer's own text followed by the system's reason.
[[noreturn]] void Fail(const std::string& text, int error) {
  throw FileError(text + ": " + Env::ErrorText(error), error);
}

Env::File CreateOrThrow(Env& env, const std::string& path, Env::Readers readers,
                        const std::string& shown) {
  Env::File file = Env::kNoFile;
  if (const int error = env.Create(path, readers, file)) Fail("Cannot create file " + shown, error);
  return file;
}

Env::File OpenForReading(Env& env, const std::string& path) {
  Env::File file = Env::kNoFile;
  if (const int error = env.OpenForReading(path, file)) Fail("Cannot open file " + path, error);
  return file;
}

void WriteAll(Env& env, Env::File file, std::string_view data) {
  while (!data.empty()) {
    size_t written = 0;
    if (const int error = env.Write(file, data.data(), data.size(), written)) {
      Fail("Stream write error", error);
    }
    data.remove_prefix(written);
  }
}

// Reads up to `size` bytes; fewer only at the end of the file.
size_t ReadSome(Env& env, Env::File file, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t got = 0;
    if (const int error = env.Read(file, data + done, size - done, got)) {
      Fail("Stream read error", error);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void CopyContent(Env& env, Env::File from, Env::File to) {
  std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  for (;;) {
    const size_t got = ReadSome(env, from, buffer.get(), kCopyChunk);
    if (got == 0) return;
    WriteAll(env, to, std::string_view(buffer.get(), got));
  }
}

void GiveFinalName(Env& env, const std::string& temporary, const std::string& path,
                   Publish publish) {
  if (publish == Publish::kNoReplace) {
    // To the caller, whatever is in the way made the file impossible to create.
    const int error = env.RenameNoReplace(temporary, path);
    if (error != 0 && Env::MeansNameTaken(error)) Fail("Cannot create file " + path, error);
    if (error != 0) Fail("Cannot rename file " + temporary + " to " + path, error);
    return;
  }
  if (const int error = env.Rename(temporary, path)) {
    Fail("Cannot rename file " + temporary + " to " + path, error);
  }
}

// A new file on its way to its name `path`: `in_place`, written under that
// name itself; else, where the environment makes files without a name in the
// folder, without a name until it is whole and flushed, so that no name is
// made for it while it is written; else under a temporary name beside
// `path`. An unnamed file that replaces none is linked to its name, which
// refuses anything in the way; one that replaces a file is linked to a
// temporary name, which is then renamed over it. Nothing of it stays unless
// TakeName succeeds.
class PendingFile final {
 public:
  PendingFile(Env& env, std::string path, Env::Readers readers, Publish publish, bool in_place)
      : env_(env), path_(std::move(path)), publish_(publish) {
    if (!in_place && env.CreateUnnamed(DirectoryOf(path_), readers, file_) == 0) return;
    file_ = Env::kNoFile;
    std::string made = in_place ? path_ : TemporaryPathFor(path_);
    // Nothing was made when the creation fails.
    file_ = CreateOrThrow(env, made, readers, path_);
    made_ = std::move(made);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Closed before it is removed, which Windows needs.
  ~PendingFile() {
    if (file_ != Env::kNoFile) env_.Close(file_);
    if (!made_.empty()) env_.Remove(made_);
  }

  Env::File get() const { return file_; }

  // Gives the written and flushed file its name, and closes it.
  void TakeName() {
    if (made_.empty()) {
      std::string name = publish_ == Publish::kReplace ? TemporaryPathFor(path_) : path_;
      if (const int error = env_.LinkUnnamed(file_, name)) {
        Fail("Cannot create file " + path_, error);
      }
      made_ = std::move(name);
    }
    if (const int error = env_.Close(std::exchange(file_, Env::kNoFile))) {
      Fail("Stream write error", error);
    }
    if (made_ != path_) GiveFinalName(env_, made_, path_, publish_);
    made_.clear();
  }

 private:
  Env& env_;
  std::string path_;
  Publish publish_;
  Env::File file_ = Env::kNoFile;
  std::string made_;  // the name the file has on disk until it is published
};

template <typename WriteContent>
void WriteThroughTemporary(Env& env, const std::string& path, Publish publish, Env::Readers readers,
                           WriteContent write_content) {
  PendingFile file(env, path, readers, publish, /*in_place=*/false);
  write_content(file.get());
  if (const int error = env.Sync(file.get())) Fail("Stream write error", error);
  file.TakeName();
}

// The earliest file of a batch that failed; the later ones need no work.
class FirstFailure final {
 public:
  explicit FirstFailure(size_t none) : first_(none) {}

  bool Before(size_t i) const { return first_.load(std::memory_order_relaxed) < i; }
  void Note(size_t i) {
    size_t first = first_.load(std::memory_order_relaxed);
    while (i < first && !first_.compare_exchange_weak(first, i, std::memory_order_relaxed)) {
    }
  }

 private:
  std::atomic<size_t> first_;
};

// Files first to first + count - 1 of WriteFilesAtomic: created in order,
// written and flushed together (Env::RunEach), then named in order. A file
// that cannot be written names none of the batch.
void WriteBatch(Env& env, const std::vector<AtomicFile>& all, size_t first, size_t count,
                Publish publish, const std::function<void(size_t)>& published) {
  const AtomicFile* files = all.data() + first;
  std::deque<PendingFile> pending;
  for (size_t i = 0; i < count; ++i) {
    pending.emplace_back(env, files[i].path, files[i].readers, publish, /*in_place=*/false);
  }
  std::vector<std::exception_ptr> unwritten(count);
  std::vector<int> errors(count, 0);
  FirstFailure failure(count);
  env.RunEach(count, [&](size_t i) {
    if (failure.Before(i)) return;
    try {
      WriteAll(env, pending[i].get(), files[i].data);
      errors[i] = env.Sync(pending[i].get());
    } catch (...) {
      unwritten[i] = std::current_exception();
    }
    if (unwritten[i] || errors[i] != 0) failure.Note(i);
  });
  for (const std::exception_ptr& error : unwritten) {
    if (error) std::rethrow_exception(error);
  }
  for (size_t i = 0; i < count; ++i) {
    if (errors[i] != 0) Fail("Stream write error", errors[i]);
    pending[i].TakeName();
    published(first + i);
  }
}

// Writes the file at `path` through `write_content`; a file that is not
// completely written and flushed is removed again.
template <typename WriteContent>
void WriteInPlace(Env& env, const std::string& path, WriteContent write_content) {
  PendingFile file(env, path, Env::Readers::kEveryone, Publish::kNoReplace, /*in_place=*/true);
  write_content(file.get());
  if (const int error = env.Sync(file.get())) Fail("Stream write error", error);
  file.TakeName();
}

}  // namespace

bool IsDirectory(Env& env, const std::string& path) {
  return env.KindOf(path) == Env::Kind::kDirectory;
}

bool IsRegularFile(Env& env, const std::string& path) {
  return env.KindOf(path) == Env::Kind::kRegularFile;
}

bool ForceDirectories(Env& env, const std::string& path) {
  std::string directory = path;
  while (directory.size() > 1 && IsSeparator(directory.back()) && !IsRoot(directory)) {
    directory.pop_back();
  }
  if (directory.empty() || HoldsNul(directory)) return false;
  if (IsDirectory(env, directory)) return true;
  if (IsRoot(directory)) return false;
  const std::string parent = ParentOf(directory);
  if (!parent.empty()) ForceDirectories(env, parent);
  env.MakeDirectory(directory);
  return IsDirectory(env, directory);
}

std::string ReadFile(Env& env, const std::string& path) {
  OpenFile file(env, OpenForReading(env, path));
  uint64_t size = 0;
  if (const int error = env.SizeOf(file.get(), size)) Fail("Stream read error", error);
  std::string content;
  content.resize(static_cast<size_t>(size));
  size_t got = ReadSome(env, file.get(), content.data(), content.size());
  content.resize(got);
  // The file may have grown since its size was taken: take the rest too.
  if (got == static_cast<size_t>(size)) {
    char more[4096];
    while (size_t extra = ReadSome(env, file.get(), more, sizeof more)) content.append(more, extra);
  }
  return content;
}

FileReader::FileReader(Env& env, const std::string& path)
    : env_(env), file_(OpenForReading(env, path)) {}

FileReader::~FileReader() { env_.Close(file_); }

size_t FileReader::Read(char* data, size_t size) { return ReadSome(env_, file_, data, size); }

std::optional<uint64_t> FileSize(Env& env, const std::string& path) {
  uint64_t size = 0;
  if (env.FileSize(path, size) != 0) return std::nullopt;
  return size;
}

void WriteFileAtomic(Env& env, const std::string& path, std::string_view data, Publish publish,
                     Env::Readers readers) {
  WriteThroughTemporary(env, path, publish, readers,
                        [&](Env::File file) { WriteAll(env, file, data); });
}

void WriteFilesAtomic(Env& env, const std::vector<AtomicFile>& files, Publish publish,
                      const std::function<void(size_t)>& published) {
  // Few files ask nothing of the environment.
  const size_t batch = files.size() > kFilesAtOnce ? env.FilesAtOnce() : kFilesAtOnce;
  for (size_t first = 0; first < files.size(); first += batch) {
    WriteBatch(env, files, first, std::min(batch, files.size() - first), publish, published);
  }
}

void CopyFileAtomic(Env& env, const std::string& from, const std::string& to, Publish publish) {
  OpenFile source(env, OpenForReading(env, from));
  WriteThroughTemporary(env, to, publish, Env::Readers::kEveryone,
                        [&](Env::File file) { CopyContent(env, source.get(), file); });
}

void WriteFileDurable(Env& env, const std::string& path, std::string_view data) {
  WriteInPlace(env, path, [&](Env::File file) { WriteAll(env, file, data); });
}

void StreamFileAtomic(Env& env, const std::string& path, const Producer& produce, Publish publish) {
  WriteThroughTemporary(env, path, publish, Env::Readers::kEveryone, [&](Env::File file) {
    produce([&](std::string_view data) { WriteAll(env, file, data); });
  });
}

void RenameNoReplace(Env& env, const std::string& from, const std::string& to) {
  if (const int error = env.RenameNoReplace(from, to)) {
    Fail("Cannot rename file " + from + " to " + to, error);
  }
}

RenamedLater::RenamedLater(Env& env, std::string path, std::string to, bool read_meanwhile)
    : env_(env), path_(std::move(path)), to_(std::move(to)), read_meanwhile_(read_meanwhile) {}

RenamedLater::~RenamedLater() {
  if (unnamed_ != Env::kNoFile) env_.Close(unnamed_);
}

template <typename WriteContent>
void RenamedLater::Make(WriteContent write_content) {
  Env::File file = Env::kNoFile;
  if (read_meanwhile_ ||
      env_.CreateUnnamed(DirectoryOf(path_), Env::Readers::kEveryone, file) != 0) {
    WriteInPlace(env_, path_, write_content);
    return;
  }
  OpenFile unnamed(env_, file);
  write_content(file);
  if (const int error = env_.Sync(file)) Fail("Stream write error", error);
  unnamed_ = unnamed.Release();
}

void RenamedLater::Stream(const Producer& produce) {
  Make(
      [&](Env::File file) { produce([&](std::string_view data) { WriteAll(env_, file, data); }); });
}

void RenamedLater::Copy(const std::string& from) {
  OpenFile source(env_, OpenForReading(env_, from));
  Make([&](Env::File file) { CopyContent(env_, source.get(), file); });
}

void RenamedLater::Rename() {
  if (unnamed_ == Env::kNoFile) {
    RenameNoReplace(env_, path_, to_);
    return;
  }
  if (const int error = env_.LinkUnnamed(unnamed_, to_)) {
    Fail("Cannot rename file " + path_ + " to " + to_, error);
  }
  // A close that fails may have lost what was written: the name goes again.
  if (const int error = env_.Close(std::exchange(unnamed_, Env::kNoFile))) {
    env_.Remove(to_);
    Fail("Stream write error", error);
  }
}

bool RemoveFile(Env& env, const std::string& path) { return env.Remove(path) == 0; }

void SyncDirectory(Env& env, const std::string& path) {
  if (const int error = env.SyncDirectory(path)) Fail("Cannot flush directory " + path, error);
}

FolderFlusher::FolderFlusher(Env& env, std::string path) : env_(env), path_(std::move(path)) {}

// The folder's entries are flushed already: a failing close loses nothing.
FolderFlusher::~FolderFlusher() {
  if (directory_ != Env::kNoFile) env_.Close(directory_);
}

void FolderFlusher::Flush() {
  int error = 0;
  if (!opened_) {
    error = env_.OpenDirectory(path_, directory_);
    opened_ = error == 0;
  }
  if (error == 0) {
    error =
        directory_ == Env::kNoFile ? env_.SyncDirectory(path_) : env_.SyncOpenDirectory(directory_);
  }
  if (error != 0) Fail("Cannot flush directory " + path_, error);
}

std::string DirectoryOf(const std::string& path) {
  return path.substr(0, EndOfDirectoryPart(path));
}

std::string_view FileNameOf(std::string_view path) {
  const size_t separator = path.find_last_of(kNameSeparators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace orvamail::fs
