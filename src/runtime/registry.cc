// The registry functions over the registry store. A handle names a key by
// its path; the store is read again at every call, so a handle sees changes
// made by other handles and processes, and a key deleted meanwhile answers
// ERROR_KEY_DELETED.
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "orvamail/olert/api.h"
#include "runtime/reg_document.h"
#include "runtime/registry_store.h"

using olert::reg::ChangeOutcome;
using olert::reg::Content;
using olert::reg::Document;
using olert::reg::Hive;

// What an HKEY from the open and create functions points to: a location and the rights granted,
// with no store data. Two opens of the same key give two separate objects. The fields are set once
// in NewHandle and not changed afterwards.
struct olert_hkey {
  Hive hive;
  std::string path;
  REGSAM access;
};

namespace {

// Rights that change the key or the store; asking for any of them needs a
// store this process may write.
constexpr REGSAM kDelete = 0x00010000;
constexpr REGSAM kWriteDac = 0x00040000;
constexpr REGSAM kWriteOwner = 0x00080000;
// CheckAccess tests a requested mask against this set, so a handle asked for with read rights
// alone needs no writable store.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | kDelete | kWriteDac | kWriteOwner;

// Guards open_handles and the lifetime of the objects in it: a handle may be dereferenced only
// while this lock is held and the set contains it.
std::mutex handles_mutex;
std::unordered_set<HKEY> open_handles;

// What a handle stands for, copied so that another thread may close it.
struct KeyRef {
  Hive hive;
  std::string path;
  REGSAM access;
};

// Turns a handle into a copy the caller can use without the lock. The two predefined keys are
// matched first because they are never in open_handles; they stand for a hive's root, an empty
// path, with full access.
std::optional<KeyRef> Resolve(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return KeyRef{Hive::kLocalMachine, "", KEY_ALL_ACCESS};
  if (key == HKEY_CLASSES_ROOT) return KeyRef{Hive::kClassesRoot, "", KEY_ALL_ACCESS};
  std::lock_guard lock(handles_mutex);
  // The lookup compares the pointer's value only, so a closed or made-up handle is rejected before
  // the dereference below.
  if (!open_handles.contains(key)) return std::nullopt;
  return KeyRef{key->hive, key->path, key->access};
}

HKEY NewHandle(Hive hive, const std::string& path, REGSAM access) {
  HKEY key = new olert_hkey{hive, path, access};
  std::lock_guard lock(handles_mutex);
  open_handles.insert(key);
  return key;
}

// The path of `sub_key` below `base`. A trailing "\" is ignored; an empty
// name anywhere else, or a line break that the store could not hold, makes
// the path invalid.
std::optional<std::string> SubkeyPath(const std::string& base, const char* sub_key) {
  std::string_view sub = sub_key != nullptr ? sub_key : "";
  if (!sub.empty() && sub.back() == '\\') sub.remove_suffix(1);
  if (sub.empty()) return base;
  size_t start = 0;
  while (true) {
    const size_t slash = sub.find('\\', start);
    // At the last name `slash` is npos, and the oversized count is clamped by substr to the end of
    // the string.
    const std::string_view name = sub.substr(start, slash - start);
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return base.empty() ? std::string(sub) : base + "\\" + std::string(sub);
}

// Reads the store and checks that the handle's key still exists.
LONG ReadKey(const KeyRef& base, Content* content) {
  if (const LONG result = olert::reg::ReadStore(content); result != ERROR_SUCCESS) return result;
  return content->Find(base.hive, base.path) != nullptr ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG CheckAccess(REGSAM access) {
  return (access & kWriteRights) != 0 ? olert::reg::CheckStoreWritable() : ERROR_SUCCESS;
}

// Creates the key under the writers' lock; `created` tells whether it was
// missing, `path` receives its stored spelling.
LONG CreateKeyInStore(const KeyRef& base, const std::string& wanted, bool* created,
                      std::string* path) {
  return olert::reg::UpdateStore([&](Document& document, Content& expected) -> ChangeOutcome {
    // The caller's own read happened before the lock was taken, so both the base key and the
    // wanted one are looked up again here.
    if (expected.Find(base.hive, base.path) == nullptr) return {ERROR_KEY_DELETED, false};
    *created = expected.Find(base.hive, wanted) == nullptr;
    if (*created) {
      // Parents that exist keep their stored case: with "Software" stored, "SOFTWARE\New" becomes
      // "Software\New". The same spelling goes to both `expected` and `document`, which must
      // receive the same edit.
      const std::string spelled = expected.Spelled(base.hive, wanted);
      expected.CreateKey(base.hive, spelled);
      document.CreateKey(base.hive, spelled);
    }
    *path = expected.Spelled(base.hive, wanted);
    // If another writer made the key first, `created` is false, neither argument was edited and
    // the call still succeeds.
    return {ERROR_SUCCESS, *created};
  });
}

// Keeps an allocation failure from leaving a C function as an exception. Only std::bad_alloc is
// translated; anything else passes through.
template <typename Body>
LONG Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

// A null or empty `sub_key` opens the same key again, which gives a second handle with different
// rights. The rights in `sam` are stored as asked and tested later by the functions that use the
// handle.
OLERT_EXTERN_C LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD, REGSAM sam, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&]() -> LONG {
    const std::optional<KeyRef> base = Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    const std::optional<std::string> path = SubkeyPath(base->path, sub_key);
    if (!path) return ERROR_INVALID_PARAMETER;
    Content content;
    if (const LONG r = ReadKey(*base, &content); r != ERROR_SUCCESS) return r;
    // Existence is tested before access, so a missing key answers ERROR_FILE_NOT_FOUND even when
    // write rights were requested on a store that can't be written.
    if (content.Find(base->hive, *path) == nullptr) return ERROR_FILE_NOT_FOUND;
    if (const LONG r = CheckAccess(sam); r != ERROR_SUCCESS) return r;
    *result = NewHandle(base->hive, content.Spelled(base->hive, *path), sam);
    return ERROR_SUCCESS;
  });
}

OLERT_EXTERN_C LONG RegCreateKeyExA(HKEY key, const char* sub_key, DWORD, char*, DWORD, REGSAM sam,
                                    void*, HKEY* result, DWORD* disposition) {
  // Unlike RegOpenKeyExA, a null `sub_key` is refused here; an empty one still means the base key
  // and opens it as existing.
  if (result == nullptr || sub_key == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&]() -> LONG {
    const std::optional<KeyRef> base = Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    const std::optional<std::string> wanted = SubkeyPath(base->path, sub_key);
    if (!wanted) return ERROR_INVALID_PARAMETER;
    Content content;
    if (const LONG r = ReadKey(*base, &content); r != ERROR_SUCCESS) return r;
    bool created = false;
    std::string path;
    // An existing key needs neither the writers' lock nor KEY_CREATE_SUB_KEY on the base handle.
    if (content.Find(base->hive, *wanted) != nullptr) {
      path = content.Spelled(base->hive, *wanted);
    } else {
      if ((base->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
      // `created` may come back false, when the key appeared between the read above and the
      // update; the disposition then reports an existing key.
      if (const LONG r = CreateKeyInStore(*base, *wanted, &created, &path); r != ERROR_SUCCESS) {
        return r;
      }
    }
    if (const LONG r = CheckAccess(sam); r != ERROR_SUCCESS) return r;
    if (disposition != nullptr) {
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = NewHandle(base->hive, path, sam);
    return ERROR_SUCCESS;
  });
}

OLERT_EXTERN_C LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type,
                                     BYTE* data, DWORD* data_size) {
  // `data_size` carries the buffer's capacity, so a buffer without it can't be filled within
  // bounds.
  if (reserved != nullptr || (data != nullptr && data_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  return Guarded([&]() -> LONG {
    const std::optional<KeyRef> base = Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    if ((base->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Content content;
    if (const LONG r = ReadKey(*base, &content); r != ERROR_SUCCESS) return r;
    // The pointer refers into `content`, which stays unchanged until this call returns. A null
    // name selects the default value, stored under the empty name.
    const olert::reg::Value* value =
        content.FindValue(base->hive, base->path, value_name != nullptr ? value_name : "");
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = value->type;
    if (data_size == nullptr) return ERROR_SUCCESS;
    // The size includes the terminator: REG_SZ "abc" needs 4. With room for 3, the caller gets the
    // type, a size of 4 and ERROR_MORE_DATA, and no byte is copied. With null `data` the same size
    // comes back with ERROR_SUCCESS.
    const DWORD needed = static_cast<DWORD>(value->data.size());
    const DWORD room = *data_size;
    *data_size = needed;
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < needed) return ERROR_MORE_DATA;
    value->data.copy(reinterpret_cast<char*>(data), needed);
    return ERROR_SUCCESS;
  });
}

OLERT_EXTERN_C LONG RegSetValueExA(HKEY key, const char* value_name, DWORD, DWORD type,
                                   const BYTE* data, DWORD data_size) {
  // Null data with size 0 is accepted and reaches NormalizeData as an empty view.
  if (data == nullptr && data_size != 0) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    const std::optional<KeyRef> base = Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    if ((base->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    olert::reg::Value value;
    value.name = value_name != nullptr ? value_name : "";
    // The store keeps a value's name within a line of text, so a line break in it is refused, as
    // SubkeyPath does for key names.
    if (value.name.find_first_of("\r\n") != std::string::npos) return ERROR_INVALID_PARAMETER;
    value.type = type;
    // REG_SZ "abc" passed with size 3 gains its terminator and is stored as 4 bytes, so a later
    // query can report more than was passed in.
    value.data = olert::reg::NormalizeData(
        type, std::string_view(reinterpret_cast<const char*>(data), data_size));
    return olert::reg::UpdateStore([&](Document& document, Content& expected) -> ChangeOutcome {
      // Document::SetValue requires an existing key, and another process may have deleted this one
      // since the handle was opened.
      if (expected.Find(base->hive, base->path) == nullptr) return {ERROR_KEY_DELETED, false};
      expected.SetValue(base->hive, base->path, value);
      document.SetValue(base->hive, base->path, value);
      return {ERROR_SUCCESS, true};
    });
  });
}

OLERT_EXTERN_C LONG RegDeleteKeyA(HKEY key, const char* sub_key) {
  if (sub_key == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    const std::optional<KeyRef> base = Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    const std::optional<std::string> path = SubkeyPath(base->path, sub_key);
    if (!path) return ERROR_INVALID_PARAMETER;
    // The path is empty only when the handle is a hive's root and `sub_key` names nothing below
    // it. Hives can't be deleted. On any other handle an empty `sub_key` means the handle's own
    // key.
    if (path->empty()) return ERROR_ACCESS_DENIED;
    // Run once on a plain read and again inside the update, since a subkey may be added or the key
    // removed in between. With "A\B" stored, deleting "A" is denied until "B" is gone.
    const auto check = [&](const Content& content) -> LONG {
      if (content.Find(base->hive, *path) == nullptr) return ERROR_FILE_NOT_FOUND;
      if (content.HasSubkeys(base->hive, *path)) return ERROR_ACCESS_DENIED;
      return ERROR_SUCCESS;
    };
    // A key that is not there is reported as such without taking the lock.
    Content content;
    if (const LONG r = olert::reg::ReadStore(&content); r != ERROR_SUCCESS) return r;
    if (const LONG r = check(content); r != ERROR_SUCCESS) return r;
    return olert::reg::UpdateStore([&](Document& document, Content& expected) -> ChangeOutcome {
      if (const LONG r = check(expected); r != ERROR_SUCCESS) return {r, false};
      // The check found no subkeys, so this removes a single key and matches what
      // Document::DeleteKey does. Handles still open on it stay in open_handles and must still be
      // closed.
      expected.DeleteTree(base->hive, *path);
      document.DeleteKey(base->hive, *path);
      return {ERROR_SUCCESS, true};
    });
  });
}

OLERT_EXTERN_C LONG RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  {
    std::lock_guard lock(handles_mutex);
    // The erase decides who owns the object: if two threads close the same handle, one removes it
    // and goes on to delete, the other gets ERROR_INVALID_HANDLE.
    if (open_handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  // Needs no lock: once out of the set, the object can't be reached by Resolve, and earlier calls
  // hold their own copies.
  delete key;
  return ERROR_SUCCESS;
}
