#include "tools/exit_status.h"

namespace orvamail::cli {

int ExitStatusForResult(int result) {
  switch (result) {
    case 0:
      return EX_OK;
    case 1:  // neither a plain nor an HTML body
      return EX_DATAERR;
    case 2:  // the mail file to queue does not exist
      return EX_NOINPUT;
    case 3:  // no recipient survived
      return EX_NOUSER;
    case 4:  // no usable output folder
      return EX_CANTCREAT;
    case 5:  // the mail file could not be copied into the queue
      return EX_IOERR;
    case 6:  // the saved copy could not be created
      return EX_CANTCREAT;
    default:  // -1, an exception inside the send, and anything unknown
      return EX_SOFTWARE;
  }
}

CommandError UsageError(const std::string& message) { return CommandError(EX_USAGE, message); }

}  // namespace orvamail::cli
