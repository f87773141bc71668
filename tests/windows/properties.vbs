' Every property of a new object: its value before any write, and what a
' write reads back (clamps, SpoolDir's backslash, SaveDir reading empty,
' booleans as True (-1)).
Dim mail : Set mail = CreateObject("OrvaMail.SendMail")

CheckEqual mail.Priority, 5, "Priority at first"
CheckEqual mail.WordWrap, 9999, "WordWrap at first"
CheckEqual mail.Result, 0, "Result at first"
CheckEqual mail.ResultString, "", "ResultString at first"
CheckEqual mail.StoredMessageSize, 0, "StoredMessageSize at first"
CheckEqual mail.StoredFileName, "", "StoredFileName at first"
CheckEqual mail.SavedFileName, "", "SavedFileName at first"

' Wine's engine has neither Execute nor Eval, so every member is named here;
' it has no ChrW either, and Chr maps through the ANSI code page.
Dim value
CheckEqual mail.SMTPFROM, "", "SMTPFROM at first"
value = "SMTPFROM value with ""quotes"" and caf" & Chr(233)
mail.SMTPFROM = value : CheckEqual mail.SMTPFROM, value, "SMTPFROM read back"
CheckEqual mail.SMTPTO, "", "SMTPTO at first"
value = "SMTPTO value with ""quotes"" and caf" & Chr(233)
mail.SMTPTO = value : CheckEqual mail.SMTPTO, value, "SMTPTO read back"
CheckEqual mail.EmailFile, "", "EmailFile at first"
value = "EmailFile value with ""quotes"" and caf" & Chr(233)
mail.EmailFile = value : CheckEqual mail.EmailFile, value, "EmailFile read back"
CheckEqual mail.AuthUser, "", "AuthUser at first"
value = "AuthUser value with ""quotes"" and caf" & Chr(233)
mail.AuthUser = value : CheckEqual mail.AuthUser, value, "AuthUser read back"
CheckEqual mail.AuthPass, "", "AuthPass at first"
value = "AuthPass value with ""quotes"" and caf" & Chr(233)
mail.AuthPass = value : CheckEqual mail.AuthPass, value, "AuthPass read back"
CheckEqual mail.HostName, "", "HostName at first"
value = "HostName value with ""quotes"" and caf" & Chr(233)
mail.HostName = value : CheckEqual mail.HostName, value, "HostName read back"
CheckEqual mail.RFC822Attachment, "", "RFC822Attachment at first"
value = "RFC822Attachment value with ""quotes"" and caf" & Chr(233)
mail.RFC822Attachment = value : CheckEqual mail.RFC822Attachment, value, "RFC822Attachment read back"
CheckEqual mail.Body, "", "Body at first"
value = "Body value with ""quotes"" and caf" & Chr(233)
mail.Body = value : CheckEqual mail.Body, value, "Body read back"
CheckEqual mail.HTML, "", "HTML at first"
value = "HTML value with ""quotes"" and caf" & Chr(233)
mail.HTML = value : CheckEqual mail.HTML, value, "HTML read back"
CheckEqual mail.MX, "", "MX at first"
value = "MX value with ""quotes"" and caf" & Chr(233)
mail.MX = value : CheckEqual mail.MX, value, "MX read back"
CheckEqual mail.FailTo, "", "FailTo at first"
value = "FailTo value with ""quotes"" and caf" & Chr(233)
mail.FailTo = value : CheckEqual mail.FailTo, value, "FailTo read back"
CheckEqual mail.WarnTo, "", "WarnTo at first"
value = "WarnTo value with ""quotes"" and caf" & Chr(233)
mail.WarnTo = value : CheckEqual mail.WarnTo, value, "WarnTo read back"

CheckBool mail.CreateMailFileOnly, False, "CreateMailFileOnly at first"
mail.CreateMailFileOnly = 1 : CheckBool mail.CreateMailFileOnly, True, "CreateMailFileOnly written as 1"
mail.CreateMailFileOnly = False : CheckBool mail.CreateMailFileOnly, False, "CreateMailFileOnly written as False"
mail.CreateMailFileOnly = 2 : CheckBool mail.CreateMailFileOnly, True, "CreateMailFileOnly written as 2"
CheckBool mail.Log, False, "Log at first"
mail.Log = 1 : CheckBool mail.Log, True, "Log written as 1"
mail.Log = False : CheckBool mail.Log, False, "Log written as False"
mail.Log = 2 : CheckBool mail.Log, True, "Log written as 2"
CheckBool mail.DeleteMailFile, False, "DeleteMailFile at first"
mail.DeleteMailFile = 1 : CheckBool mail.DeleteMailFile, True, "DeleteMailFile written as 1"
mail.DeleteMailFile = False : CheckBool mail.DeleteMailFile, False, "DeleteMailFile written as False"
mail.DeleteMailFile = 2 : CheckBool mail.DeleteMailFile, True, "DeleteMailFile written as 2"
CheckBool mail.SaveCopy, False, "SaveCopy at first"
mail.SaveCopy = 1 : CheckBool mail.SaveCopy, True, "SaveCopy written as 1"
mail.SaveCopy = False : CheckBool mail.SaveCopy, False, "SaveCopy written as False"
mail.SaveCopy = 2 : CheckBool mail.SaveCopy, True, "SaveCopy written as 2"

Dim cases, c
' Pairs of written value and value read back.
cases = Array(Array(-3, 0), Array(0, 0), Array(7, 7), Array(9, 9), Array(12, 9))
For Each c In cases
  mail.Priority = c(0)
  CheckEqual mail.Priority, c(1), "Priority written as " & c(0)
Next
cases = Array(Array(5, 20), Array(19, 20), Array(20, 20), Array(76, 76), Array(100000, 100000))
For Each c In cases
  mail.WordWrap = c(0)
  CheckEqual mail.WordWrap, c(1), "WordWrap written as " & c(0)
Next

mail.SpoolDir = "C:\queue"
CheckEqual mail.SpoolDir, "C:\queue\", "SpoolDir gains its backslash"
mail.SpoolDir = "C:\queue\"
CheckEqual mail.SpoolDir, "C:\queue\", "SpoolDir keeps one backslash"
mail.SpoolDir = ""
CheckEqual mail.SpoolDir, "", "SpoolDir written empty"

mail.SaveDir = "C:\saved"
CheckEqual mail.SaveDir, "", "SaveDir reads empty"

mail.SMTPTO = "ann@example.org, bob@example.net"
mail.AddRecipients "cid@example.com"
CheckEqual mail.SMTPTO, "ann@example.org, bob@example.net", "SMTPTO after AddRecipients"

' The read-only members have no put.
On Error Resume Next : mail.Result = 1 : Check Err.Number <> 0, "Result cannot be written" : On Error GoTo 0
On Error Resume Next : mail.ResultString = 1 : Check Err.Number <> 0, "ResultString cannot be written" : On Error GoTo 0
On Error Resume Next : mail.StoredFileName = 1 : Check Err.Number <> 0, "StoredFileName cannot be written" : On Error GoTo 0
On Error Resume Next : mail.StoredMessageSize = 1 : Check Err.Number <> 0, "StoredMessageSize cannot be written" : On Error GoTo 0
On Error Resume Next : mail.SavedFileName = 1 : Check Err.Number <> 0, "SavedFileName cannot be written" : On Error GoTo 0
CheckEqual mail.Result, 0, "Result after the refused write"

Finish "properties"
