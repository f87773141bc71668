"""Compares the files a send wrote under Wine with those the Linux build
wrote for the same requests, once identifiers and time stamps are replaced
by placeholders; checks on the way that each replaced value has its form.

    compare.py WINDOWS_OUT LINUX_OUT WINDOWS_RESULTS LINUX_RESULTS \
               WINDOWS_DATA LINUX_DATA

Output folders hold one folder per send. Exits 1 with a diff when the
builds differ.
"""

import difflib
import os
import re
import sys
import time

HEX32 = "[0-9A-F]{32}"
DATE = re.compile(rb"^Date: ((?:Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d{1,2} "
                  rb"(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} "
                  rb"\d{2}:\d{2}:\d{2}) (GMT|[+-]\d{4})\r$", re.M)
BOUNDARY = re.compile(rb'boundary="(\d+)([A-Za-z0-9.]+==)"')
STAMP = re.compile(rb"^(Start|Next)=(\d*)\r$", re.M)
problems = []


def normal_name(name, message_id):
    patterns = [
        ("^(%s)\\.mbx$" % HEX32, "MESSAGEID.mbx"),
        ("^%s_(%s)\\.mail$" % (HEX32, HEX32), "CONTROL_MESSAGEID.mail"),
        ("^Orva-%s\\.mail$" % HEX32, "Orva-SAVED.mail"),
        ("^%s\\.mail$" % HEX32, "MAILFILE.mail"),
    ]
    for pattern, placeholder in patterns:
        match = re.match(pattern, name)
        if match:
            if match.groups() and message_id and match.group(1) != message_id:
                problems.append("%s names another message than %s" % (name, message_id))
            return placeholder
    return name


def normal_content(path, content):
    def date(match):
        return b"Date: DATE " + match.group(2) + b"\r"

    content = DATE.sub(date, content)
    for match in BOUNDARY.finditer(content):
        seconds, marker = int(match.group(1)), match.group(2)
        # Local wall-clock seconds since 1970, so ahead of the file's UTC
        # time by the local offset.
        offset = seconds - os.path.getmtime(path)
        expected = time.localtime(os.path.getmtime(path)).tm_gmtoff
        if abs(offset - expected) > 5:
            problems.append("%s: boundary time %d is %+d s from the file's local time"
                            % (path, seconds, offset - expected))
        content = content.replace(match.group(1) + marker, b"TIME" + marker)

    def stamp(match):
        if len(match.group(2)) != 14:
            problems.append("%s: %s is not 14 digits" % (path, match.group(0)))
        return match.group(1) + b"=TIMESTAMP\r"

    return STAMP.sub(stamp, content)


def in_utf8(path, content, charset):
    """An ansi-... send's file as the Linux build writes it: the Windows
    build's in code page 1252, its charset name that of the code page."""
    label = b'charset="%s"' % charset.encode()
    if path.endswith(".mbx") and label not in content:
        problems.append("%s does not name the charset %s" % (path, charset))
    if charset == "utf-8":
        return content
    return content.decode("cp1252").encode("utf-8").replace(label, b'charset="utf-8"')


def snapshot(root, charset):
    """{send: sorted [(name, content)]} with placeholders."""
    sends = {}
    for folder in sorted(os.listdir(root)):
        names = sorted(os.listdir(os.path.join(root, folder)))
        ids = [n[:32] for n in names if re.match("^%s\\.mbx$" % HEX32, n)]
        message_id = ids[0] if len(ids) == 1 else None
        files = []
        for name in names:
            path = os.path.join(root, folder, name)
            with open(path, "rb") as f:
                content = normal_content(path, f.read())
            if folder.startswith("ansi-"):
                content = in_utf8(path, content, charset)
            files.append((normal_name(name, message_id), content))
        sends[folder] = sorted(files)
    return sends


def results(path, data):
    """The result lines; an ansi-... send's size differs with the code page."""
    with open(path, "rb") as f:
        text = f.read().decode("ascii")
    lines = text.replace(data, "@DATA@").replace("\\", "/").splitlines()
    return [re.sub(r"^(ansi-.*\|)\d+$", r"\1SIZE", line) for line in lines]


def shown(files):
    lines = []
    for name, content in files:
        lines.append("== " + name)
        lines.extend(content.decode("latin-1").replace("\r", "\\r").split("\n"))
    return lines


windows_out, linux_out, windows_results, linux_results, windows_data, linux_data = sys.argv[1:]
differences = list(difflib.unified_diff(results(linux_results, linux_data),
                                        results(windows_results, windows_data),
                                        "linux results", "windows results", lineterm=""))
windows, linux = snapshot(windows_out, "windows-1252"), snapshot(linux_out, "utf-8")
if sorted(windows) != sorted(linux):
    differences.append("folders: windows %s, linux %s" % (sorted(windows), sorted(linux)))
for send in sorted(set(windows) & set(linux)):
    differences.extend(difflib.unified_diff(shown(linux[send]), shown(windows[send]),
                                            "linux " + send, "windows " + send, lineterm=""))
for line in problems + differences:
    print(line)
if problems or differences:
    sys.exit(1)
print("%d sends wrote the same files in both builds: %s"
      % (len(windows), ", ".join(sorted(windows))))
