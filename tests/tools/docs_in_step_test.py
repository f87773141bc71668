"""Keeps the README's command lines, each command's --help and the manual
page in step: every option a --help lists is in the manual, every option the
manual names is in some --help, and every option a README command line uses
is one its command's --help lists.

    docs_in_step_test.py ORVAMAIL SOURCE_DIR
"""

import re
import subprocess
import sys
import unittest

ORVAMAIL, SOURCE = sys.argv[1:3]

COMMANDS = {
    "": [],
    "send": ["send"],
    "queue": ["queue"],
    "config": ["config"],
    "config set": ["config", "set"],
    "register": ["register"],
    "unregister": ["unregister"],
}
LONG = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")
SHORT = re.compile(r"(?<![\w-])-[a-zA-Z](?![\w-])")


def help_text(words):
    run = subprocess.run([ORVAMAIL] + words + ["--help"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout


def manual_text():
    with open(SOURCE + "/docs/orvamail.1", encoding="utf-8") as manual:
        roff = manual.read()
    # The options as a reader sees them: "\-" is a minus, font changes go.
    return re.sub(r"\\f[BIRP]", "", roff.replace("\\-", "-"))


def readme_command_lines():
    """(command words, options) of every orvamail command line of the README."""
    with open(SOURCE + "/README.md", encoding="utf-8") as readme:
        text = readme.read()
    lines = []
    for block in re.findall(r"^```sh\n(.*?)^```$", text, flags=re.S | re.M):
        for line in block.replace("\\\n", " ").split("\n"):
            for found in re.finditer(r"(?:^|[|;&(]\s*)orvamail((?:\s+\S+)*)", line):
                words = []
                for word in found.group(1).split():
                    if word[0] in "|;&<>)" or word.startswith("2>"):
                        break  # the end of this command
                    words.append(word)
                command = [w for w in words[:2] if not w.startswith("-")]
                if command[1:] and command[1] not in ("set", "clean"):
                    command = command[:1]
                lines.append((command, [w.split("=")[0] for w in words if w.startswith("-")]))
    return lines


class DocsInStepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.helps = {name: help_text(words) for name, words in COMMANDS.items()}
        cls.manual = manual_text()

    def test_every_option_of_a_help_is_in_the_manual(self):
        for name, text in self.helps.items():
            for option in set(LONG.findall(text)) | set(SHORT.findall(text)):
                with self.subTest(command=name, option=option):
                    self.assertRegex(self.manual, r"(?<![\w-])%s(?![\w-])" % re.escape(option))

    def test_every_option_of_the_manual_is_in_a_help(self):
        known = set()
        for text in self.helps.values():
            known |= set(LONG.findall(text))
        for option in set(LONG.findall(self.manual)):
            with self.subTest(option=option):
                self.assertIn(option, known)

    def test_the_manual_describes_every_command(self):
        listed = re.findall(r"^  (\w+)  ", self.helps[""], flags=re.M)
        self.assertIn("send", listed)
        for command in listed:
            with self.subTest(command=command):
                self.assertRegex(self.manual, r"\n\.B(?:I)? \"?%s\b" % command)

    def test_readme_command_lines_use_options_their_help_lists(self):
        lines = readme_command_lines()
        self.assertGreater(len(lines), 10)
        for command, options in lines:
            name = " ".join(command)
            text = self.helps["queue" if name == "queue clean" else name]
            for option in options:
                with self.subTest(command=name, option=option):
                    pattern = LONG if option.startswith("--") else SHORT
                    self.assertIn(option, pattern.findall(text))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
