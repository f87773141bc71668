"""Runs the commands of README.md, so that the README cannot go stale.

The quick start's first command runs as a newcomer runs it, against the
build under test; its second command is the one .ci/run runs, so it is only
checked to be that. The tour runs as one shell session in a scratch folder
that stands for the top of the checkout, with its own home folder: its
code blocks that start with a "file: NAME" comment are written to NAME in
README order, its sh blocks run in between.

    readme_test.py SOURCE_DIR BUILD_DIR BUILD_TYPE
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD, BUILD_TYPE = sys.argv[1:4]

FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.S | re.M)
FILE_MARK = re.compile(r"^(?:#|//|/\*) file: (\S+)(?: \*/)?$")


def sections(text):
    """The README's level-two sections as {heading: text}."""
    parts = re.split(r"^## (.+)$", text, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def blocks(text):
    """(language, body) of every fenced block, in order."""
    return [(m.group(1), m.group(2)) for m in FENCE.finditer(text)]


def tour_script(text):
    """The tour as one bash script: file blocks become here-documents."""
    lines = []
    for language, body in blocks(text):
        first = body.split("\n", 1)[0]
        mark = FILE_MARK.match(first)
        if language == "sh":
            lines.append(body)
        elif mark:
            name = mark.group(1)
            lines.append("mkdir -p \"$(dirname '%s')\"\ncat > '%s' <<'README_FILE_END'\n%s"
                         "README_FILE_END\n" % (name, name, body))
        else:
            raise AssertionError("a %s block of the tour names no file: %r" % (language, first))
    return "\n".join(lines)


class ReadmeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
            cls.sections = sections(readme.read())

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.top = scratch.name
        # Stands for the top of the checkout: the scripts, the Python
        # module's sources, and build/ as the build under test.
        os.symlink(os.path.join(SOURCE, "scripts"), os.path.join(self.top, "scripts"))
        os.symlink(os.path.join(SOURCE, "python"), os.path.join(self.top, "python"))
        os.symlink(BUILD, os.path.join(self.top, "build"))
        self.env = dict(os.environ, HOME=self.top, ORVAMAIL_BUILD_DIR=BUILD,
                        ORVAMAIL_BUILD_TYPE=BUILD_TYPE,
                        ORVAMAIL_REGISTRY=os.path.join(self.top, "not-the-tours.reg"))
        for name in ("PKG_CONFIG_PATH", "PYTHONPATH", "PYTHONNOUSERSITE", "CMAKE_PREFIX_PATH"):
            self.env.pop(name, None)

    def run_shell(self, script):
        run = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=self.top,
                             env=self.env, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0,
                         "stdout:\n%s\nstderr:\n%s" % (run.stdout, run.stderr))
        return run

    def test_quick_start(self):
        commands = [body.strip() for language, body in blocks(self.sections["Quick start"])]
        self.assertEqual(commands, ["bash scripts/quick-start", "bash scripts/run-tests"])
        with open(os.path.join(SOURCE, ".ci", "run"), encoding="utf-8") as ci:
            self.assertIn("\nbash scripts/run-tests\n", ci.read())

        run = self.run_shell(commands[0])
        self.assertIn("Result: 0\nResultString: Success\n", run.stdout)
        self.assertIn("queue/: 1 message\n", run.stdout)
        self.assertIn("No problems.\n", run.stdout)
        queued = os.listdir(os.path.join(self.top, "queue"))
        self.assertEqual(sum(name.endswith(".mbx") for name in queued), 1)

    def test_further_checks_are_what_ci_runs(self):
        # Each takes many minutes, so the test sees that .ci/run runs them.
        commands = [body.strip() for language, body in blocks(self.sections["Checks beyond the tests"])]
        self.assertEqual(len(commands), 1)
        with open(os.path.join(SOURCE, ".ci", "run"), encoding="utf-8") as ci:
            stages = re.findall(r"^stage (\S+)$", ci.read(), flags=re.M)
        self.assertEqual(["bash " + stage for stage in stages], commands[0].split("\n"))

    def test_performance_commands_exist(self):
        # A full benchmark run takes half an hour; bench/smoke, which .ci/run
        # runs, drives the same script at tiny sizes.
        section = self.sections["Performance"]
        lines = re.findall(r"^    (bench/\S+)", section, flags=re.M)
        self.assertIn("bench/run", lines)
        for program in set(lines):
            self.assertTrue(os.access(os.path.join(SOURCE, program), os.X_OK), program)
        run = subprocess.run([os.path.join(SOURCE, "bench", "run"), "--help"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        for option in set(re.findall(r"^    bench/run (--[\w-]+)", section, flags=re.M)):
            self.assertIn(option, run.stdout)

    def test_tour(self):
        run = self.run_shell(tour_script(self.sections["Tour"]))
        queue = os.path.join(self.top, "orvamail", "queue")
        messages = [name for name in os.listdir(queue) if name.endswith(".mbx")]
        # The shell's message, the finished message and the merge rows, then
        # C, C++ and Python (twice: the virtual environment, the install).
        self.assertEqual(len(messages), 1 + 1 + 2 + 4)
        self.assertIn(queue + "/: 8 messages\n", run.stdout)
        self.assertIn("refused with status 65\n", run.stdout)
        self.assertIn("[Tokens]\nname=Ann\ncity=Paris\n", run.stdout)
        self.assertFalse(os.path.exists(self.env["ORVAMAIL_REGISTRY"]),
                         "the tour used the store it did not choose")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
