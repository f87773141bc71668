"""Carries out the requests of requests.txt on the Linux build's server and
writes one line per send: its name, Result, ResultString and
StoredMessageSize, separated by "|".

    drive.py LINUX_BUILD REQUESTS DATA OUT RESULTS    (folders ending in "/")
"""

import os
import re
import sys

build, requests_path, data, out, results_path = sys.argv[1:]
sys.path.insert(0, os.path.join(build, "python"))
import orvamail  # noqa: E402

ESCAPES = {"r": "\r", "n": "\n", "t": "\t"}


def value(field):
    text = re.sub(r"\\(u[0-9a-fA-F]{4}|.)", lambda m: chr(int(m.group(1)[1:], 16))
                  if len(m.group(1)) == 5 else ESCAPES.get(m.group(1), m.group(1)), field)
    return text.replace("@DATA@", data).replace("@OUT@", out)


server = orvamail.Server(os.path.join(build, "OrvaMail.so"))
mail = None
with open(requests_path, encoding="ascii") as requests, \
        open(results_path, "w", encoding="ascii", newline="\r\n") as results:
    for number, line in enumerate(requests.read().splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        kind, name, *args = line.split("\t")
        if mail is None:
            mail = server.create()
        if kind == "text":
            setattr(mail, name, value(args[0]))
        elif kind == "int":
            setattr(mail, name, int(args[0]))
        elif kind == "bool":
            setattr(mail, name, args[0] != "0")
        elif kind == "call":
            getattr(mail, name)(*[value(arg) for arg in args])
        elif kind == "send":
            mail.SendMail()
            results.write("%s|%s|%s|%s\n" % (name, mail.Result, mail.ResultString,
                                             mail.StoredMessageSize))
            mail.release()
            mail = None
        else:
            sys.exit("line %d is not understood: %s" % (number, line))
