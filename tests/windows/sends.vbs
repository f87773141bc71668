' Sends through the registered server from VBScript: composed and raw-file
' messages, every outcome code, and the output folder taken from SpoolDir,
' the registry's POST folder or its base folder.
'
'   sends.vbs MODE WORK
' MODE is spool (SpoolDir; no settings), post (OutDir is WORK\post\out),
' base (BaseDirectory is WORK\base) or none (no settings, no SpoolDir).
' The driver holds WORK\locked.eml open so that nobody else can open it,
' WORK\shared.eml for reading, shared with readers only, and WORK\written.bin
' for writing.
Dim mode : mode = WScript.Arguments(0)
Dim work : work = WScript.Arguments(1)

Function NewRequest(spool)
  Dim mail : Set mail = CreateObject("OrvaMail.SendMail")
  mail.SMTPFROM = "news@example.org"
  mail.SMTPTO = "ann@example.org, bob@example.net"
  mail.SetHeader "Subject", "Spring news"
  mail.Body = "The garden opens on Saturday."
  If spool <> "" Then mail.SpoolDir = work & spool
  Set NewRequest = mail
End Function

Sub CheckOutcome(mail, result, text, what)
  CheckEqual mail.Result, result, what & ": Result"
  CheckEqual mail.ResultString, text, what & ": ResultString"
End Sub

' The outcome of a failed file operation: the text, ": " and the system's
' reason, whose words differ between systems.
Sub CheckFileFailure(mail, text, what)
  CheckEqual mail.Result, -1, what & ": Result"
  CheckEqual Left(mail.ResultString, Len(text) + 2), text & ": ", what & ": ResultString"
  CheckEqual Len(mail.ResultString) > Len(text) + 2, True, what & ": the reason"
End Sub

Function FileCount(folder)
  FileCount = 0
  If Fso.FolderExists(folder) Then FileCount = Fso.GetFolder(folder).Files.Count
End Function

' The folder holds messages .mbx files and controls control files of theirs,
' and nothing else. Returns the size of the first message.
Function CheckQueued(folder, messages, controls, what)
  Dim found : Set found = FilesMatching(folder, "^" & kHex32 & "\.mbx$")
  CheckEqual found.Count, messages, what & ": messages in " & folder
  CheckQueued = -1
  Dim ids : ids = "none"
  If found.Count > 0 Then
    Dim names, sizes : names = found.Keys : sizes = found.Items
    ids = Left(names(0), 32)
    CheckQueued = sizes(0)
  End If
  If messages = 0 Then ids = kHex32
  CheckEqual FilesMatching(folder, "^" & kHex32 & "_" & ids & "\.mail$").Count, controls, _
      what & ": control files in " & folder
  CheckEqual FileCount(folder), messages + controls, what & ": files in " & folder
End Function

Const kExceptionPrefix = "Exception occurred while processing request: "

Dim mail, size
Select Case mode
Case "spool"
  ' A composed message for two domains into a SpoolDir that does not exist
  ' yet, with a saved copy; the object is reset afterwards.
  Set mail = NewRequest("spool\new\deeper")
  mail.SaveCopy = True
  mail.SaveDir = work & "saved\composed"
  mail.Priority = 2
  mail.SendMail
  CheckOutcome mail, 0, "Success", "composed"
  size = CheckQueued(work & "spool\new\deeper", 1, 2, "composed")
  CheckEqual mail.StoredMessageSize, size, "composed: StoredMessageSize"
  CheckEqual FilesMatching(work & "saved\composed", "^Orva-" & kHex32 & "\.mail$").Count, 1, _
      "composed: saved copies"
  CheckEqual mail.SMTPFROM, "", "after the send: SMTPFROM"
  CheckEqual mail.SMTPTO, "", "after the send: SMTPTO"
  CheckEqual mail.Body, "", "after the send: Body"
  CheckEqual mail.SpoolDir, "", "after the send: SpoolDir"
  CheckEqual mail.Priority, 5, "after the send: Priority"
  CheckBool mail.SaveCopy, False, "after the send: SaveCopy"

  ' Right after a send the request is empty.
  mail.SendMail
  CheckOutcome mail, 1, "Mail BODY or HTML not set (required for dynamic mail).", "empty request"
  CheckEqual mail.StoredMessageSize, size, "empty request: StoredMessageSize"

  ' A raw file, copied unchanged, saved, and deleted afterwards; the
  ' message size of the composed send stays.
  mail.EmailFile = work & "rawdel.eml"
  mail.SMTPTO = "ann@example.org"
  mail.SetHeader "X-Ignored", "in raw-file mode"
  mail.SpoolDir = work & "spool\raw"
  mail.SaveCopy = True
  mail.SaveDir = work & "saved\raw"
  mail.DeleteMailFile = True
  mail.SendMail
  CheckOutcome mail, 0, "Success", "raw file"
  CheckQueued work & "spool\raw", 1, 1, "raw file"
  CheckEqual FilesMatching(work & "saved\raw", "^Orva-" & kHex32 & "\.mail$").Count, 1, _
      "raw file: saved copies"
  Check Not Fso.FileExists(work & "rawdel.eml"), "raw file: the client's file is deleted"
  CheckEqual mail.StoredMessageSize, size, "raw file: StoredMessageSize"

  ' Only the mail file.
  Set mail = NewRequest("spool\fileonly")
  mail.CreateMailFileOnly = True
  mail.SendMail
  CheckOutcome mail, 0, "Success", "mail file only"
  CheckEqual FilesMatching(work & "spool\fileonly", "^" & kHex32 & "\.mail$").Count, 1, _
      "mail file only: mail files"
  CheckEqual FileCount(work & "spool\fileonly"), 1, "mail file only: files"

  Set mail = CreateObject("OrvaMail.SendMail")
  mail.EmailFile = work & "missing.eml"
  mail.SendMail
  CheckOutcome mail, 2, "Specified EMAILFILE (" & work & "missing.eml) not found.", "missing file"

  Set mail = NewRequest("spool\norecipients")
  mail.SMTPTO = ""
  mail.SendMail
  CheckOutcome mail, 3, "No recipients specified.", "no recipients"
  CheckEqual FileCount(work & "spool\norecipients"), 0, "no recipients: files"

  ' A folder below a file cannot be made.
  Set mail = NewRequest("afile\queue")
  mail.SendMail
  CheckOutcome mail, 4, "Error - output directory (" & work & _
      "afile\queue\) does not exist or is not accessible", "SpoolDir below a file"

  ' The held file cannot be copied; the send removes its control files.
  Set mail = NewRequest("spool\code5")
  mail.EmailFile = work & "locked.eml"
  mail.SendMail
  CheckOutcome mail, 5, "Error copying raw file to spool.", "raw file held open"
  CheckQueued work & "spool\code5", 0, 0, "raw file held open"

  ' The saved copy cannot be made below a file; the message is queued.
  Set mail = NewRequest("spool\code6")
  mail.EmailFile = work & "raw.eml"
  mail.SaveCopy = True
  mail.SaveDir = work & "afile\saved"
  mail.SendMail
  CheckOutcome mail, 6, "Error creating copy of mail file.", "SaveDir below a file"
  ' Code 6 means nothing was queued: the send removed what it wrote.
  CheckQueued work & "spool\code6", 0, 0, "SaveDir below a file"

  ' An attachment that cannot be opened ends the send before any file.
  Set mail = NewRequest("spool\exception")
  mail.AddAttachment work & "locked.eml", ""
  mail.SendMail
  CheckFileFailure mail, kExceptionPrefix & "Cannot open file " & work & "locked.eml", _
      "attachment held open"
  CheckEqual FileCount(work & "spool\exception"), 0, "attachment held open: files"
  CheckEqual mail.Body, "", "attachment held open: the request is reset"

  ' Attachments are opened for reading, sharing with readers but no writer.
  Set mail = NewRequest("spool\readerattachment")
  mail.AddAttachment work & "shared.eml", "message/rfc822"
  mail.SendMail
  CheckOutcome mail, 0, "Success", "attachment open by a reader"
  CheckQueued work & "spool\readerattachment", 1, 2, "attachment open by a reader"
  Set mail = NewRequest("spool\writerattachment")
  mail.AddAttachment work & "written.bin", ""
  mail.SendMail
  CheckFileFailure mail, kExceptionPrefix & "Cannot open file " & work & "written.bin", _
      "attachment open by a writer"

  ' An embedded message that cannot be opened leaves its part empty.
  Set mail = NewRequest("spool\lockedembedded")
  mail.RFC822Attachment = work & "locked.eml"
  mail.SendMail
  CheckOutcome mail, 0, "Success", "embedded message held open"
  CheckQueued work & "spool\lockedembedded", 1, 2, "embedded message held open"

  ' A raw file that its reader keeps from being deleted is still queued.
  Set mail = NewRequest("spool\undeletable")
  mail.EmailFile = work & "shared.eml"
  mail.DeleteMailFile = True
  mail.SendMail
  CheckOutcome mail, 0, "Success", "raw file that cannot be deleted"
  CheckQueued work & "spool\undeletable", 1, 2, "raw file that cannot be deleted"
  Check Fso.FileExists(work & "shared.eml"), "the raw file that cannot be deleted stays"

Case "post"
  Set mail = NewRequest("")
  Check Fso.FolderExists(work & "post\out"), "the POST folder is made with the object"
  mail.SendMail
  CheckOutcome mail, 0, "Success", "POST folder"
  CheckQueued work & "post\out", 1, 2, "POST folder"

Case "base"
  Set mail = NewRequest("")
  Check Fso.FolderExists(work & "base\Logs"), "the log folder is made with the object"
  mail.SendMail
  CheckOutcome mail, 0, "Success", "base folder"
  CheckQueued work & "base\Out", 1, 2, "base folder"

Case "none"
  Set mail = NewRequest("")
  mail.SendMail
  CheckOutcome mail, 4, "Error - output directory () does not exist or is not accessible", _
      "no folder at all"

Case Else
  Check False, "unknown mode " & mode
End Select

Finish "sends"
