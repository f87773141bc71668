"""Prints the MIME structure of a message file as a mail reader sees it.

One line per part, indented by nesting: its content type, file name,
disposition, subject and any defects the parser found; below a leaf part its
decoded content (hexadecimal for attachments, a Python bytes literal for
text). The file must end with the terminating "." line, which is not part of
the message and is left out.
"""
import email
import email.policy
import sys


def describe(part, depth):
    words = [part.get_content_type()]
    if part.get_filename():
        words.append("filename=" + part.get_filename())
    if part.get_content_disposition():
        words.append(part.get_content_disposition())
    if part["Subject"]:
        words.append("subject=" + str(part["Subject"]))
    if part.defects:
        words.append("defects=" + ",".join(type(d).__name__ for d in part.defects))
    print("  " * depth + " ".join(words))
    if part.is_multipart():
        for inner in part.get_payload():
            describe(inner, depth + 1)
        return
    content = part.get_payload(decode=True)
    shown = content.hex() if part.get_content_disposition() == "attachment" else repr(content)
    print("  " * (depth + 1) + shown)


def main():
    with open(sys.argv[1], "rb") as file:
        data = file.read()
    end = b"\r\n.\r\n"
    if not data.endswith(end):
        print("no terminating line")
        return 1
    message = email.message_from_bytes(data[: -len(end) + 2], policy=email.policy.default)
    describe(message, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
