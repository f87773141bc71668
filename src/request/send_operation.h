// The send: one request turned into the mail server's queue files (a control
// file per recipient domain, the message file under its final name and an
// optional saved copy), with its outcome code and message.
#ifndef ORVAMAIL_REQUEST_SEND_OPERATION_H_
#define ORVAMAIL_REQUEST_SEND_OPERATION_H_

#include "common/env.h"
#include "config/server_directories.h"
#include "request/request.h"

namespace orvamail::request {

// Sends `request` through `env` into the folder it names or `directories`
// name, and leaves the result code and text in `outcome`, and the size of a
// composed message file in its stored_message_size. Result 0 means that every file the send
// promises is complete and flushed to disk, folders included. A failure of any step ends the send
// with its code; an exception becomes Result -1. Does not reset the request: that is the caller's
// part.
void SendRequest(Env& env, const Request& request, const config::ServerDirectories& directories,
                 Outcome& outcome);

}  // namespace orvamail::request

#endif  // ORVAMAIL_REQUEST_SEND_OPERATION_H_
