// Checks shared by the JScript tests. A failed check prints what it saw and
// counts; finish prints the completion line and quits with the count, so a
// script that stops early shows neither.
var failures = 0;
var fso = new ActiveXObject("Scripting.FileSystemObject");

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

// The names of the files in a folder that match a regular expression; none
// when the folder does not exist.
function filesMatching(folder, pattern) {
  var found = [];
  if (!fso.FolderExists(folder)) return found;
  for (var e = new Enumerator(fso.GetFolder(folder).Files); !e.atEnd(); e.moveNext()) {
    var file = e.item();
    if (pattern.test(file.Name)) found.push(file.Name);
  }
  return found;
}

var hex32 = "[0-9A-F]{32}";

function finish(name) {
  WScript.Echo("DONE " + name);
  WScript.Quit(failures);
}
