// The send: one request turned into the mail server's queue files (a control
// file per recipient domain, the message file under its final name and an
// optional saved copy), with its outcome code and message.
#ifndef ORVAMAIL_REQUEST_SEND_OPERATION_H_
#define ORVAMAIL_REQUEST_SEND_OPERATION_H_

#include "common/env.h"
#include "request/request_state.h"

namespace orvamail::request {

// Sends the request that `state` holds through `env`, and leaves the outcome in Result and
// ResultString, and the size of a composed message file in
// StoredMessageSize. Result 0 means that every file the send promises is
// complete and flushed to disk, folders included. A failure of any step ends
// the send with its code; an exception becomes Result -1. Does not reset the
// request: that is the caller's part.
void SendRequest(Env& env, RequestState& state);

}  // namespace orvamail::request

#endif  // ORVAMAIL_REQUEST_SEND_OPERATION_H_
