"""The corpus: requests and the structure every mail reader must find in the
message each one composes. Texts are written with "\n" line ends in the
expectations; a body line "." reaches a reader as "..", which is how the
message file carries it to the mail server.
"""

import collections
import os
import time

Case = collections.namedtuple("Case", "name path expected headers score ripmime")


# The expected structure, in the form corpus_test.py gives what it reads.
def text(kind, content, charset="us-ascii"):
    return ("text", kind, charset, content)


def attachment(kind, name, data):
    return ("file", kind, name, data)


def multipart(kind, *parts):
    return ("multi", kind, list(parts))


def embedded(inner):
    return ("message", "message/rfc822", inner)



SIZES = (0, 1, 45, 46, 57)
NAMES = ("with space.txt", 'quote"name.bin', "back\\slash.bin", "caf\u00e9 \u00fcn\u00efc\u00f8d\u00e9.txt",
         "semi;colon=(x).txt", "50% off.txt")


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def boundary_lines(marker, after):
    """Body lines that would end a part, each followed by `after`, for every
    second around now."""
    now = int(time.time()) + time.localtime().tm_gmtoff
    return "".join("--%d%s\r\n%s\r\n" % (s, marker, after) for s in range(now - 2, now + 6))


def corpus(data, send):
    cases = []

    def add(name, setup, expected, headers=None, score=False, ripmime=True):
        cases.append(Case(name, send(name, setup), expected, headers or {}, score, ripmime))
        return cases[-1].path

    def body(value, html=None, files=(), message=None, word_wrap=None, headers=()):
        properties = {"Body": value, "HTML": html, "RFC822Attachment": message,
                      "WordWrap": word_wrap}

        def setup(mail):
            for header, header_value in headers:
                mail.SetHeader(header, header_value)
            for member, member_value in properties.items():
                if member_value is not None:
                    setattr(mail, member, member_value)
            for path, kind in files:
                mail.AddAttachment(path, kind)
        return setup

    sized = [(write(data, "%d.bin" % n, bytes((7 * i + n) % 256 for i in range(n))), "") for n in SIZES]
    sized.append((write(data, "every-byte.bin", bytes(range(256))), "application/x-every-byte"))
    sized_parts = [attachment("application/octet-stream", "%d.bin" % n,
                              bytes((7 * i + n) % 256 for i in range(n))) for n in SIZES]
    sized_parts.append(attachment("application/x-every-byte", "every-byte.bin", bytes(range(256))))
    named_dir = os.path.join(data, "named")
    os.mkdir(named_dir)
    named = [(write(named_dir, n, n.encode("utf-8")), "text/plain") for n in NAMES]
    named_parts = [attachment("text/plain", n, n.encode("utf-8")) for n in NAMES]
    report = write(data, "report.txt", b"report\r\n")
    report_part = attachment("text/plain", "report.txt", b"report\r\n")

    add("plain", body("Hello,\r\nWorld"), text("text/plain", "Hello,\nWorld"), score=True)
    add("utf8-single", body("Gr\u00fc\u00dfe aus K\u00f6ln\r\n\u2014 3 \u20ac"),
        text("text/plain", "Gr\u00fc\u00dfe aus K\u00f6ln\n\u2014 3 \u20ac", "utf-8"), score=True)
    add("dots-and-from", body("First\r\n.\r\n..\r\nFrom the start\r\n.x\r\nlast"),
        text("text/plain", "First\n..\n..\nFrom the start\n.x\nlast"))
    words = "word " * 300
    accents = "\u00fc" * 700
    add("long-lines", body("short\r\n" + words + "\r\n" + accents + "\r\n=3D end ."),
        text("text/plain", "short\n" + words + "\n" + accents + "\n=3D end .", "utf-8"), score=True)
    add("long-line-in-parts", body(words, html="<p>" + words + "</p>", files=[(report, "text/plain")]),
        multipart("multipart/mixed",
                  multipart("multipart/alternative", text("text/plain", words),
                            text("text/html", "<p>" + words + "</p>")), report_part))
    add("wrapped", body(words, word_wrap=76),
        text("text/plain", "\n".join(["word " * 15] * 20)))
    add("html-only", body(None, html="<p>Only HTML</p>"),
        multipart("multipart/alternative", text("text/html", "<p>Only HTML</p>")))
    add("body-and-html", body("Plain \u00fc", html="<p>HTML \u00fc</p>"),
        multipart("multipart/alternative", text("text/plain", "Plain \u00fc", "utf-8"),
                  text("text/html", "<p>HTML \u00fc</p>", "utf-8")), score=True)
    forwarded = add("html-and-attachments", body("Plain", html="<p>HTML</p>", files=sized),
                    multipart("multipart/mixed",
                              multipart("multipart/alternative", text("text/plain", "Plain"),
                                        text("text/html", "<p>HTML</p>")), *sized_parts),
                    score=True)
    add("html-only-and-attachment", body(None, html="<p>HTML \u20ac</p>", files=[(report, "text/plain")]),
        multipart("multipart/mixed", text("text/html", "<p>HTML \u20ac</p>", "utf-8"), report_part))
    add("names", body("Names", files=named),
        multipart("multipart/mixed", text("text/plain", "Names"), *named_parts), score=True)

    inner = ("From: old@example.org\r\nSubject: Inner\r\n\r\nFirst\r\n.\r\nFrom here\r\n"
             "--not a boundary\r\nlast")
    inner_part = embedded(text("text/plain", "First\n..\nFrom here\n--not a boundary\nlast"))
    for name, message in (("crlf", inner), ("lf", inner.replace("\r\n", "\n")),
                          ("mixed", inner.replace("\r\n", "\n", 2).replace("First\r\n", "First\r"))):
        path = write(data, "inner-%s.eml" % name, message.encode())
        add("embedded-" + name, body("See below.", message=path),
            multipart("multipart/mixed", text("text/plain", "See below."), inner_part))
    add("embedded-and-html", body("Plain", html="<p>HTML</p>",
                                  message=write(data, "inner.eml", inner.encode())),
        multipart("multipart/mixed",
                  multipart("multipart/alternative", text("text/plain", "Plain"),
                            text("text/html", "<p>HTML</p>")), inner_part))
    # A message this product made in the same second, forwarded: its own
    # boundary must not end the outer message's parts.
    with open(forwarded, "rb") as f:
        made = f.read()[: -len(b".\r\n")]
    add("forwarded-same-second", body("Forwarded", message=write(data, "made.eml", made)),
        multipart("multipart/mixed", text("text/plain", "Forwarded"),
                  embedded(multipart("multipart/mixed",
                                     multipart("multipart/alternative", text("text/plain", "Plain"),
                                               text("text/html", "<p>HTML</p>")), *sized_parts))))
    marker = made.split(b'boundary="', 1)[1].split(b'"', 1)[0].lstrip(b"0123456789").decode()
    for name, after, ripmime in (("boundary-in-body", "plain words", True),
                                 # ripmime starts a part at any line that
                                 # begins with "--" and is followed by header
                                 # lines, whatever the boundary.
                                 ("part-in-body", "Content-Type: text/html\r\n\r\n<p>in</p>", False)):
        injected = "Before\r\n" + boundary_lines(marker, after) + "After"
        add(name, body(injected, files=[(report, "text/plain")]),
            multipart("multipart/mixed", text("text/plain", injected.replace("\r\n", "\n")),
                      report_part), ripmime=ripmime)
    add("client-mime-headers",
        body("Hello", files=[(report, "text/plain")],
             headers=[("MIME-Version", "1.0"), ("Content-Type", "text/plain"),
                      ("Content-Transfer-Encoding", "base64")]),
        multipart("multipart/mixed", text("text/plain", "Hello"), report_part))
    add("client-date-and-type",
        body("Gr\u00fc\u00dfe", headers=[("Date", "Mon, 5 Mar 2001 09:07:03 +0100"),
                                          ("Content-Type", "text/plain; charset=utf-8")]),
        text("text/plain", "Gr\u00fc\u00dfe", "utf-8"), {"Date": "Mon, 5 Mar 2001 09:07:03 +0100"})
    long_header = " ".join("word%d" % i for i in range(400))
    add("long-header", body("Hello", headers=[("X-Long", long_header)]),
        text("text/plain", "Hello"), {"X-Long": long_header})
    return cases

