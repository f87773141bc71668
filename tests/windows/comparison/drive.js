// Carries out the requests of requests.txt on the registered server and
// writes one line per send: its name, Result, ResultString and
// StoredMessageSize, separated by "|".
//
//   drive.js REQUESTS DATA OUT RESULTS    (folders ending in "\")
var requestsPath = WScript.Arguments.Item(0);
var data = WScript.Arguments.Item(1);
var out = WScript.Arguments.Item(2);
var resultsPath = WScript.Arguments.Item(3);

var fso = new ActiveXObject("Scripting.FileSystemObject");
var lines = fso.OpenTextFile(requestsPath, 1).ReadAll().split(/\r?\n/);
var results = fso.CreateTextFile(resultsPath, true);

var escapes = {r: "\r", n: "\n", t: "\t"};
function value(field) {
  var text = field.replace(/\\(u[0-9a-fA-F]{4}|.)/g, function(all, c) {
    return c.length == 5 ? String.fromCharCode(parseInt(c.substr(1), 16)) : escapes[c] || c;
  });
  return text.replace(/@DATA@/g, function() { return data; })
             .replace(/@OUT@/g, function() { return out; });
}

var mail = null;
for (var i = 0; i < lines.length; i++) {
  if (lines[i] == "" || lines[i].charAt(0) == "#") continue;
  var fields = lines[i].split("\t");
  if (mail == null) mail = new ActiveXObject("OrvaMail.SendMail");
  var kind = fields[0], name = fields[1];
  if (kind == "text") {
    mail[name] = value(fields[2]);
  } else if (kind == "int") {
    mail[name] = parseInt(fields[2], 10);
  } else if (kind == "bool") {
    mail[name] = fields[2] != "0";
  } else if (kind == "call" && fields.length == 3) {
    mail[name](value(fields[2]));
  } else if (kind == "call" && fields.length == 4) {
    mail[name](value(fields[2]), value(fields[3]));
  } else if (kind == "send") {
    mail.SendMail();
    results.WriteLine(name + "|" + mail.Result + "|" + mail.ResultString + "|" +
                      mail.StoredMessageSize);
    mail = null;
  } else {
    check(false, "line " + (i + 1) + " is not understood: " + lines[i]);
  }
}
results.Close();
finish("drive");
