#!/usr/bin/env python3
"""The Python peer: the queue files of a send, written the way a script would
write them with Python's email package and standard library, and as durably
as OrvaMail writes them.

It produces the same lines as OrvaMail for the benchmark's requests (single
and multipart messages with base64 attachments, one control file per run of
recipients of one domain) and the same sequence of creates, flushes and
renames: each control file under a temporary name, fdatasync, rename; the
message under its bare MessageId, fdatasync, then linked to its .mbx name
(never replacing a file) and unlinked; the folder fsync'ed; each control file
rewritten with Status=UNLOCKED the same atomic way.

  orvamail_peer.py small      --out DIR --body FILE --count N [--threads T]
  orvamail_peer.py attachment --out DIR --body FILE --file PATH
  orvamail_peer.py recipients --out DIR --body FILE --addresses FILE
  orvamail_peer.py parse      --addresses FILE

bench/run also imports it to compute the bytes the floor program writes.
"""

import argparse
import configparser
import email.base64mime
import email.generator
import email.message
import email.policy
import io
import itertools
import os
import sys
import threading
import time
import uuid

SENDER = "sender@example.org"
SINGLE_RECIPIENT = "recipient@example.net"
SUBJECT = "Benchmark message"
BOUNDARY_MARKER = ".OrvaMail.Part.7c3e91d5"
DEFAULT_WORD_WRAP = 9999
SERVER_PORT = 25
DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
POLICY = email.policy.compat32.clone(linesep="\r\n")
CONTROL = "Control"
PARAMETERS = "Parameters"

_temporaries = itertools.count()


def guid_hex():
    """32 uppercase hex digits of a random GUID, its bytes in memory order."""
    return uuid.uuid4().bytes_le.hex().upper()


def internet_date(now):
    local = time.localtime(now)
    bias = -local.tm_gmtoff // 60
    if bias == 0:
        zone = "GMT"
    else:
        zone = ("+" if bias < 0 else "-") + "%02d%02d" % divmod(abs(bias), 60)
    return "%s, %d %s %d %02d:%02d:%02d %s" % (
        DAYS[local.tm_wday], local.tm_mday, MONTHS[local.tm_mon - 1], local.tm_year,
        local.tm_hour, local.tm_min, local.tm_sec, zone)


def make_boundary(now):
    local_seconds = now + time.localtime(now).tm_gmtoff
    return "%d%s==" % (int(local_seconds + 0.5), BOUNDARY_MARKER)


def queue_timestamp():
    return time.strftime("%Y%m%d%H%M%S", time.localtime())


def _sequence_length(lead):
    return 4 if lead >= 0xF0 else 3 if lead >= 0xE0 else 2 if lead >= 0xC0 else 1


def _is_continuation(byte):
    return 0x80 <= byte < 0xC0


def _hard_cut(line, width):
    """A cut after `width` bytes, moved back so it splits no UTF-8 sequence."""
    if not _is_continuation(line[width]):
        return width
    start = width
    while start > 0 and width - start < 3 and _is_continuation(line[start]):
        start -= 1
    lead = line[start]
    if lead < 0xC0 or start + _sequence_length(lead) <= width:
        return width
    return start if start > 0 else min(len(line), _sequence_length(lead))


def _wrapped(line, width):
    pieces = []
    while len(line) > width:
        space = line.rfind(b" ", 0, width)
        cut = space + 1 if space >= 0 else _hard_cut(line, width)
        if cut == len(line):
            break
        pieces.append(line[:cut])
        line = line[cut:]
    pieces.append(line)
    return [b".." if piece == b"." else piece for piece in pieces]


def body_lines(text, width=DEFAULT_WORD_WRAP):
    """The lines of a body text: CR LF, LF CR, CR and LF each end one line;
    lines longer than `width` wrap after their last space within it."""
    lines = []
    position, size = 0, len(text)
    while position < size:
        cr, lf = text.find(b"\r", position), text.find(b"\n", position)
        ends = [e for e in (cr, lf) if e >= 0]
        end = min(ends) if ends else size
        lines.extend(_wrapped(text[position:end], width))
        position = end + 1
        if end < size - 1 and text[end + 1] in b"\r\n" and text[end + 1] != text[end]:
            position += 1
    return lines


def _text(data):
    return data.decode("utf-8", "surrogateescape")


def _joined(lines):
    return b"".join(line + b"\r\n" for line in lines)


def compose_message(headers, body, attachments=(), now=None):
    """The message file's bytes. `headers` are (name, value) pairs in call
    order, `attachments` (path, content type) pairs."""
    now = time.time() if now is None else now
    boundary = make_boundary(now)
    message = email.message.Message(policy=POLICY)
    for name, value in headers:
        message[name] = value
    lines = body_lines(body)
    if attachments:
        message["MIME-Version"] = "1.0"
        message["Content-Type"] = 'multipart/mixed; boundary="%s"' % boundary
        message["Content-Transfer-Encoding"] = "7bit"
    message["Date"] = internet_date(now)
    if not attachments:
        message.set_payload(_text(_joined(lines) + b".\r\n"))
    else:
        # The generator puts an empty line before each boundary line and
        # after the header; the queue format wants one more of each.
        message.preamble = ""
        message.epilogue = "\r\n.\r\n"
        text = email.message.Message(policy=POLICY)
        text["Content-Type"] = 'text/plain; charset="us-ascii"'
        text.set_payload(_text(_joined(lines) + b"\r\n"))
        message.attach(text)
        for index, (path, content_type) in enumerate(attachments):
            name = os.path.basename(path)
            part = email.message.Message(policy=POLICY)
            part["Content-type"] = '%s; name="%s"' % (content_type, name)
            part["Content-Disposition"] = 'attachment; filename="%s"' % name
            part["Content-Transfer-Encoding"] = "base64"
            with open(path, "rb") as attachment:
                encoded = email.base64mime.body_encode(attachment.read(), 60, "\r\n")
            last = index == len(attachments) - 1
            part.set_payload(encoded if last else encoded + "\r\n")
            message.attach(part)
    out = io.BytesIO()
    email.generator.BytesGenerator(out, mangle_from_=False, maxheaderlen=0,
                                   policy=POLICY).flatten(message)
    return out.getvalue()


def _ini_parser():
    parser = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=(";",),
                                          strict=False, empty_lines_in_values=False)
    parser.optionxform = str
    return parser


def _ini_set(parser, section, key, value):
    """Sets key=value; a key that exists in another letter case is replaced
    in its place, taking the new spelling."""
    if not parser.has_section(section):
        parser.add_section(section)
    items = parser[section]
    folded = key.upper()
    existing = next((k for k in items if k.upper() == folded), None)
    if existing is None or existing == key:
        parser.set(section, key, value)
        return
    kept = [(key if k == existing else k, value if k == existing else v)
            for k, v in items.items()]
    parser.remove_section(section)
    parser.add_section(section)
    for k, v in kept:
        parser.set(section, k, v)


def _ini_bytes(parser):
    text = io.StringIO(newline="\r\n")
    parser.write(text, space_around_delimiters=False)
    return text.getvalue().encode("utf-8", "surrogateescape")


def is_mail_address(text):
    return "@" in text and "." in text


def control_file(recipients, priority=5):
    """The bytes of a control file for one recipient group."""
    ini = _ini_parser()
    _ini_set(ini, CONTROL, "Status", "LOCKED")
    _ini_set(ini, "Delivery", "Start", queue_timestamp())
    _ini_set(ini, "Delivery", "Next", queue_timestamp())
    _ini_set(ini, "Delivery", "Priority", str(priority if 0 <= priority <= 9 else 5))
    for key, value in (("SMTPFrom", SENDER), ("MX", ""), ("ServerPort", str(SERVER_PORT)),
                       ("FailTo", ""), ("WarnTo", ""), ("ParseTokens", "NO")):
        _ini_set(ini, PARAMETERS, key, value)
    for address in recipients:
        if is_mail_address(address):
            _ini_set(ini, "Recipients", address.replace("<", "").replace(">", ""), "Pending")
    _ini_set(ini, CONTROL, "Status", "UNLOCKED")
    return _ini_bytes(ini)


def parse_recipients(text):
    """(domain, address) pairs in case-insensitive order of "domain=address";
    among equal entries the later one first, as one-by-one insertion gives."""
    entries = []
    for piece in text.split(","):
        address = piece.replace("=", ":").strip("".join(map(chr, range(33))))
        at = address.find("@")
        if at >= 0:
            entries.append((address[at + 1:], address))
    entries.reverse()
    entries.sort(key=lambda entry: (entry[0] + "=" + entry[1]).upper())
    return entries


def recipient_groups(entries):
    """The addresses of each run of entries whose domains are equal."""
    return [[address for _, address in run]
            for _, run in itertools.groupby(entries, key=lambda entry: entry[0])]


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _write_flush_close(fd, data):
    try:
        _write_all(fd, data)
        os.fdatasync(fd)
    finally:
        os.close(fd)


def write_atomic(path, data):
    directory, name = os.path.split(path)
    temporary = os.path.join(directory, ".%s.%x.%x.tmp" % (name, os.getpid(), next(_temporaries)))
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644)
    try:
        _write_flush_close(fd, data)
        os.rename(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def unlock(path):
    ini = _ini_parser()
    with open(path, encoding="utf-8", errors="surrogateescape", newline=None) as control:
        ini.read_file(control)
    _ini_set(ini, CONTROL, "Status", "UNLOCKED")
    write_atomic(path, _ini_bytes(ini))


def send(out, headers, body, recipient_text, attachments=()):
    """One send into the folder `out`; returns the stored message size."""
    message = compose_message(headers, body, attachments)
    message_id = guid_hex()
    controls = []
    for group in recipient_groups(parse_recipients(recipient_text)):
        path = os.path.join(out, "%s_%s.mail" % (guid_hex(), message_id))
        write_atomic(path, control_file(group))
        controls.append(path)
    bare = os.path.join(out, message_id)
    _write_flush_close(os.open(bare, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o644),
                       message)
    size = os.stat(bare).st_size
    os.link(bare, bare + ".mbx")
    os.unlink(bare)
    directory = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(directory)
    finally:
        os.close(directory)
    for path in controls:
        unlock(path)
    return size


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _send_small(out, body, count, errors):
    try:
        for _ in range(count):
            send(out, [("Subject", SUBJECT)], body, SINGLE_RECIPIENT)
    except Exception as error:  # reported by the main thread
        errors.append(error)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scenario", choices=("small", "attachment", "recipients", "parse"))
    parser.add_argument("--out")
    parser.add_argument("--body")
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--file")
    parser.add_argument("--addresses")
    args = parser.parse_args(argv)
    if args.scenario == "parse":
        text = _read(args.addresses).decode("utf-8", "surrogateescape")
        start = time.perf_counter()
        parse_recipients(text)
        print("parse_seconds=%.6f" % (time.perf_counter() - start))
        return 0
    body = _read(args.body)
    headers = [("Subject", SUBJECT)]
    if args.scenario == "small":
        shares = [args.count // args.threads + (t < args.count % args.threads)
                  for t in range(args.threads)]
        errors = []
        workers = [threading.Thread(target=_send_small, args=(args.out, body, share, errors))
                   for share in shares]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        if errors:
            raise errors[0]
    elif args.scenario == "attachment":
        send(args.out, headers, body, SINGLE_RECIPIENT,
             [(args.file, "application/octet-stream")])
    else:
        send(args.out, headers, body,
             _read(args.addresses).decode("utf-8", "surrogateescape"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
