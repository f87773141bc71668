"""Composed messages read back by mail readers that no one here wrote.

    corpus_test.py BUILD_DIR

Each message of the corpus is made by the built OrvaMail.so (a send with
CreateMailFileOnly) and then read by Python's email package under its default
and its compat32 policy, by Perl's MIME::Parser (read_mime.pl) and by ripmime.
Every reader must find the structure of the request, its texts decoded in the
character set the message names, and every attachment's exact bytes and name;
Python's parser must report no defect in any part or header. SpamAssassin's
local rules then score a few of the messages: none of its rules about MIME,
character sets or transfer encodings may fire. The message file ends with the
terminating "." line, which is not part of the message and is left out.
Exits 1, naming each disagreement, when a reader disagrees.
"""

import email
import email.policy
import email.utils
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1]
sys.path.insert(0, os.path.join(build, "python"))
import orvamail  # noqa: E402
from corpus import attachment, corpus, embedded, multipart, text  # noqa: E402

TERMINATOR = b"\r\n.\r\n"
failures = []


# Readers' texts are compared with their line ends made "\n" and the line
# ends at the very end left out (the line break before a boundary belongs to
# the boundary).
def normal_text(content):
    return content.replace("\r\n", "\n").replace("\r", "\n").rstrip("\n")


def leaf(kind, charset, name, data):
    """A readers' leaf part in the form of the expected ones."""
    if name:
        return attachment(kind, name, data)
    try:
        return text(kind, normal_text(data.decode(charset or "us-ascii")), charset or "us-ascii")
    except (LookupError, UnicodeDecodeError) as error:
        return text(kind, "undecodable in %s: %s" % (charset, error), charset)


# Python's email package.
def python_tree(part, defects):
    defects.extend("%s: %s" % (part.get_content_type(), type(d).__name__) for d in part.defects)
    for name, value in part.items():
        defects.extend("%s header %s: %s" % (part.get_content_type(), name, type(d).__name__)
                       for d in getattr(value, "defects", ()))
    kind = part.get_content_type()
    if kind == "message/rfc822":
        return embedded(python_tree(part.get_payload()[0], defects))
    if part.is_multipart():
        return multipart(kind, *[python_tree(p, defects) for p in part.get_payload()])
    return leaf(kind, part.get_content_charset(), part.get_filename(),
                part.get_payload(decode=True))


def read_with_python(data, policy):
    message = email.message_from_bytes(data, policy=policy)
    defects = []
    tree = python_tree(message, defects)
    return tree, defects, message


# Perl's MIME::Parser.
def perl_tree(part):
    kind = part["type"]
    if kind == "message/rfc822":
        return embedded(perl_tree(part["parts"][0]))
    if "parts" in part:
        return multipart(kind, *[perl_tree(p) for p in part["parts"]])
    return leaf(kind, part["charset"], part["name"], bytes.fromhex(part["hex"]))


def read_with_perl(path):
    result = subprocess.run(["perl", os.path.join(HERE, "read_mime.pl"), path],
                            capture_output=True, check=True)
    description = json.loads(result.stdout)
    return perl_tree(description), description["problems"]


# ripmime: it saves every leaf part as a file, attachments under their names
# and texts as textfileN, and names each part's type and file as it goes
# (a "%" doubled). It saves a name that holds a backslash under the part
# after the last one, as it would a Windows path.
def leaves(tree):
    if tree[0] == "multi":
        return [p for part in tree[2] for p in leaves(part)]
    if tree[0] == "message":
        return leaves(tree[2])
    return [tree]


def read_with_ripmime(path, folder, expected):
    out = os.path.join(folder, "ripmime")
    os.mkdir(out)
    report = subprocess.run(["ripmime", "-i", path, "-d", out, "-v", "--verbose-contenttype",
                             "--overwrite"], capture_output=True, check=True).stdout
    seen = []
    for kind, name in re.findall(rb"^Decoding content-type=(\S+) filename=(.*)$", report, re.M):
        kind = kind.decode().lower()
        if kind.startswith("multipart/") or kind == "message/rfc822":
            continue
        name = os.fsdecode(name).replace("%%", "%")
        with open(os.path.join(out, name), "rb") as f:
            data = f.read()
        charsets = [e[2] for e in leaves(expected) if e[0] == "text" and e[1] == kind]
        seen.append(leaf(kind, charsets[0] if charsets else "us-ascii",
                         None if re.fullmatch(r"textfile\d+", name) else name, data))
    return seen


def check(name, reader, found, expected):
    if found != expected:
        failures.append("%s, %s:\n  expected %r\n  found    %r" % (name, reader, expected, found))


def check_header(name, reader, message, header, value):
    found = [re.sub(r"\r?\n", "", str(v)) for v in message.get_all(header) or []]
    if header == "Date" and len(found) == 1:
        found[0] = email.utils.parsedate_to_datetime(found[0])
        value = email.utils.parsedate_to_datetime(value)
    check(name, "%s header %s" % (reader, header), found, [value])


def check_message(case, folder):
    name, expected = case.name, case.expected
    with open(case.path, "rb") as f:
        data = f.read()
    if not data.endswith(TERMINATOR):
        failures.append("%s: no terminating line" % name)
        return
    data = data[: -len(TERMINATOR) + 2]
    path = os.path.join(folder, "message.eml")
    with open(path, "wb") as f:
        f.write(data)
    if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
        failures.append("%s: a bare CR or LF" % name)
    if any(len(line) > 998 for line in data.split(b"\r\n")):
        failures.append("%s: a line over 998 octets" % name)
    for policy_name, policy in (("default", email.policy.default), ("compat32", email.policy.compat32)):
        tree, defects, message = read_with_python(data, policy)
        check(name, "Python " + policy_name, tree, expected)
        if defects:
            failures.append("%s, Python %s: defects %s" % (name, policy_name, defects))
        for header, value in case.headers.items():
            check_header(name, "Python " + policy_name, message, header, value)
    tree, problems = read_with_perl(path)
    check(name, "MIME::Parser", tree, expected)
    if problems:
        failures.append("%s, MIME::Parser: %s" % (name, problems))
    if not case.ripmime:
        return
    saved = [attachment(e[1], e[2].rsplit("\\", 1)[-1], e[3]) if e[0] == "file" else e
             for e in leaves(expected)]
    check(name, "ripmime", read_with_ripmime(path, folder, expected), saved)


# SpamAssassin's rules about the MIME structure, character sets and transfer
# encodings (names as its rule files give them).
MIME_RULES = re.compile(r"MIME|CHARSET|CTYPE|_QP|QUOTED|BASE64|B64|8BIT|ENCOD|BOUND|_CTE")


def score_with_spamassassin(name, folder):
    with open(os.path.join(folder, "message.eml"), "rb") as f:
        data = f.read()
    home = os.path.join(folder, "home")
    os.mkdir(home)
    result = subprocess.run(["spamassassin", "-t", "-L", "--cf=use_bayes 0", "--cf=use_auto_whitelist 0"],
                            input=data, capture_output=True, env=dict(os.environ, HOME=home))
    status = re.search(rb"^X-Spam-Status: .*?tests=(.*?)\s+autolearn", result.stdout, re.M | re.S)
    if not status:
        failures.append("%s, SpamAssassin: no X-Spam-Status (%s)" % (name, result.stderr[-500:]))
        return
    rules = [r for r in re.split(r"[\s,]+", status.group(1).decode()) if r]
    fired = [r for r in rules if MIME_RULES.search(r)]
    if fired:
        failures.append("%s, SpamAssassin: %s" % (name, ", ".join(fired)))


def main():
    work = tempfile.mkdtemp(prefix="orvamail-readers-")
    os.environ["ORVAMAIL_REGISTRY"] = os.path.join(work, "registry.reg")
    server = orvamail.Server(os.path.join(build, "OrvaMail.so"))
    data_dir = os.path.join(work, "data")
    os.mkdir(data_dir)

    def send(name, setup):
        mail = server.create()
        mail.SMTPTO = "ann@example.org"
        mail.SetHeader("From", "Corpus <corpus@example.org>")
        mail.SetHeader("To", "Ann <ann@example.org>")
        mail.SetHeader("Subject", "Corpus " + name)
        mail.SetHeader("Message-ID", "<%s@corpus.example.org>" % name)
        setup(mail)
        mail.CreateMailFileOnly = True
        out = os.path.join(work, "out", name)
        mail.SpoolDir = out
        mail.SendMail()
        outcome = (mail.Result, mail.ResultString)
        mail.release()
        if outcome != (0, "Success"):
            sys.exit("%s: %s" % (name, outcome))
        (file_name,) = os.listdir(out)
        return os.path.join(out, file_name)

    cases = corpus(data_dir, send)
    for case in cases:
        folder = os.path.join(work, "read", case.name)
        os.makedirs(folder)
        check_message(case, folder)
        if case.score:
            score_with_spamassassin(case.name, folder)
    for failure in failures:
        print(failure)
    if failures:
        print("messages kept in", work)
        return 1
    print("%d messages read alike by Python (2 policies), MIME::Parser and ripmime; %d scored by "
          "SpamAssassin" % (len(cases), sum(1 for c in cases if c.score)))
    subprocess.run(["rm", "-rf", work], check=True)
    return 0


if __name__ == "__main__":
    started = time.time()
    code = main()
    print("took %.1fs" % (time.time() - started))
    sys.exit(code)
