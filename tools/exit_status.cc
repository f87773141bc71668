/*
 * Maps the result codes of a send to process exit statuses and builds the error for wrong usage.
 * Several results share a status: a missing output directory and a failed saved copy both give
 * EX_CANTCREAT, so the status alone cannot tell them apart.
 */
#include "tools/exit_status.h"

#include "orvamail/orvamail.h"

namespace orvamail::cli {

int ExitStatusForResult(int result) {
  switch (result) {
    case SendMailResult_Success:
      return EX_OK;
    case SendMailResult_NoBody:
      return EX_DATAERR;
    case SendMailResult_EmailFileNotFound:
      return EX_NOINPUT;
    case SendMailResult_NoRecipients:
      return EX_NOUSER;
    case SendMailResult_NoOutputDirectory:
      return EX_CANTCREAT;
    case SendMailResult_RawFileCopyFailed:
      return EX_IOERR;
    case SendMailResult_SaveCopyFailed:
      return EX_CANTCREAT;
    default:  // SendMailResult_Exception, and anything unknown
      return EX_SOFTWARE;
  }
}

CommandError UsageError(const std::string& message) { return CommandError(EX_USAGE, message); }

}  // namespace orvamail::cli
