// Where the registry store lives and how it is read and changed. Nothing is
// cached: every access reads the file as it is then, and every change
// rewrites the whole file under a lock that all writers of the store take,
// then renames it over the old one, so a reader sees the old or the new file
// and never a part of one.
#ifndef ORVAMAIL_RUNTIME_REGISTRY_STORE_H_
#define ORVAMAIL_RUNTIME_REGISTRY_STORE_H_

#include <functional>
#include <string>

#include "runtime/reg_document.h"
#include "runtime/store_location.h"

namespace olert::reg {

// The store's content now; a missing file is an empty store. Returns
// ERROR_SUCCESS, ERROR_ACCESS_DENIED when the file may not be read,
// ERROR_BADDB when it holds anything that cannot be read (a file cut off
// included), so that no part of it is taken for the whole, or
// ERROR_CANTREAD when reading it fails otherwise.
LONG ReadStore(Content* content);

// ERROR_SUCCESS when this process may change the store: the file, if it
// exists, and the folder that holds it (or would) are writable. Otherwise
// ERROR_ACCESS_DENIED.
LONG CheckStoreWritable();

struct ChangeOutcome {
  LONG result = ERROR_SUCCESS;
  bool write = false;  // whether the document changed and must be stored
};

// A change gets the store's document and its content, and applies the same
// edit to both: the content is what the rewritten file must mean.
using Change = std::function<ChangeOutcome(Document& document, Content& expected)>;

// Runs `change` on the store under the writers' lock and, when it asks for
// it, replaces the file with the new text. Returns the change's result, or
// ERROR_ACCESS_DENIED (the store may not be changed), ERROR_BADDB (the file
// cannot be read completely and is left exactly as it is), ERROR_CANTREAD,
// ERROR_LOCK_FAILED, ERROR_PATH_NOT_FOUND (its folder cannot be made) or
// ERROR_CANTWRITE (the new file could not be written; the old one stays and
// no temporary file is left behind).
LONG UpdateStore(const Change& change);

}  // namespace olert::reg

#endif  // ORVAMAIL_RUNTIME_REGISTRY_STORE_H_
