// Checks shared by the JScript tests. A failed check prints what it saw and
// counts; finish prints the completion line and quits with the count, so a
// script that stops early shows neither.
var failures = 0;

function check(ok, what) {
  if (!ok) {
    failures++;
    WScript.Echo("FAIL " + what);
  }
}

function shown(value) {
  return "[" + value + "] (" + typeof value + ")";
}

// Strict: a text never equals a number, nor true -1.
function checkEqual(actual, expected, what) {
  if (actual !== expected)
    check(false, what + ": got " + shown(actual) + ", expected " + shown(expected));
}

function finish(name) {
  WScript.Echo("DONE " + name);
  WScript.Quit(failures);
}
