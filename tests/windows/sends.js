// Sends through the registered server from JScript: a composed multipart
// message, a raw file, a text beyond ASCII, and outcomes read back. Wine's
// JScript cannot enumerate a folder's files, so the driver counts them.
//
//   sends.js WORK
var work = WScript.Arguments.Item(0);

function newRequest(spool) {
  var mail = new ActiveXObject("OrvaMail.SendMail");
  mail.SMTPFROM = "news@example.org";
  mail.SMTPTO = "ann@example.org";
  mail.SetHeader("Subject", "From JScript");
  mail.Body = "Sent from JScript.";
  mail.SpoolDir = work + spool;
  return mail;
}

function checkOutcome(mail, result, text, what) {
  checkEqual(mail.Result, result, what + ": Result");
  checkEqual(mail.ResultString, text, what + ": ResultString");
}

var mail = newRequest("spool-js\\composed");
mail.HTML = "<p>Sent from JScript.</p>";
mail.AddAttachment(work + "attach.bin", "application/x-test");
mail.SetToken("name", "Ann & co");
mail.SendMail();
checkOutcome(mail, 0, "Success", "composed");
checkEqual(mail.HTML, "", "after the send: HTML");

mail = newRequest("spool-js\\raw");
mail.EmailFile = work + "raw.eml";
mail.SendMail();
checkOutcome(mail, 0, "Success", "raw file");

// The driver looks for the bytes of code page 1252 in the message file:
// 0xE9 for U+00E9, 0x80 for the euro sign U+20AC; and for a word of 31
// bytes cut at exactly 20 of them, as every byte is a character there.
var word = "x";
for (var i = 0; i < 15; ++i) word += "\u00e9\u00a3";
mail = newRequest("ansi");
mail.WordWrap = 20;
mail.Body = "caf\u00e9 \u20ac\r\n" + word;
checkEqual(mail.Body, "caf\u00e9 \u20ac\r\n" + word, "the text beyond ASCII reads back");
mail.SendMail();
checkOutcome(mail, 0, "Success", "text beyond ASCII");

mail = newRequest("afile\\queue");
mail.SendMail();
checkOutcome(mail, 4, "Error - output directory (" + work +
             "afile\\queue\\) does not exist or is not accessible", "SpoolDir below a file");

finish("sends");
