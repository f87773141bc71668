// Every property of a new object from JScript: values before any write,
// what a write reads back, booleans as true and false.
var mail = new ActiveXObject("OrvaMail.SendMail");

checkEqual(mail.Priority, 5, "Priority at first");
checkEqual(mail.WordWrap, 9999, "WordWrap at first");
checkEqual(mail.Result, 0, "Result at first");
checkEqual(mail.ResultString, "", "ResultString at first");
checkEqual(mail.StoredMessageSize, 0, "StoredMessageSize at first");
checkEqual(mail.StoredFileName, "", "StoredFileName at first");
checkEqual(mail.SavedFileName, "", "SavedFileName at first");

var texts = ["SMTPFROM", "SMTPTO", "EmailFile", "AuthUser", "AuthPass", "HostName",
             "RFC822Attachment", "Body", "HTML", "MX", "FailTo", "WarnTo"];
for (var i = 0; i < texts.length; i++) {
  var name = texts[i];
  checkEqual(mail[name], "", name + " at first");
  var value = name + " value \"quoted\", caf\u00e9";
  mail[name] = value;
  checkEqual(mail[name], value, name + " read back");
}

var flags = ["CreateMailFileOnly", "Log", "DeleteMailFile", "SaveCopy"];
for (var i = 0; i < flags.length; i++) {
  var name = flags[i];
  checkEqual(mail[name], false, name + " at first");
  mail[name] = 1;
  checkEqual(mail[name], true, name + " written as 1");
  mail[name] = false;
  checkEqual(mail[name], false, name + " written as false");
  mail[name] = true;
  checkEqual(mail[name], true, name + " written as true");
}

// Pairs of written value and value read back.
var priorities = [[-3, 0], [0, 0], [7, 7], [12, 9]];
for (var i = 0; i < priorities.length; i++) {
  mail.Priority = priorities[i][0];
  checkEqual(mail.Priority, priorities[i][1], "Priority written as " + priorities[i][0]);
}
var wraps = [[5, 20], [20, 20], [100000, 100000]];
for (var i = 0; i < wraps.length; i++) {
  mail.WordWrap = wraps[i][0];
  checkEqual(mail.WordWrap, wraps[i][1], "WordWrap written as " + wraps[i][0]);
}

mail.SpoolDir = "C:\\queue";
checkEqual(mail.SpoolDir, "C:\\queue\\", "SpoolDir gains its backslash");
mail.SaveDir = "C:\\saved";
checkEqual(mail.SaveDir, "", "SaveDir reads empty");

finish("properties");
