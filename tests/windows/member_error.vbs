' A member that fails reports its error through the error information: run
' against the copy of the server whose operator new fails for large
' requests, so that writing a large Body runs out of memory.
'
'   member_error.vbs WORK LIMIT
' WORK holds big.bin, an attachment larger than LIMIT bytes.
Dim work : work = WScript.Arguments(0)
Dim limit : limit = CLng(WScript.Arguments(1))

Dim mail : Set mail = CreateObject("OrvaMail.SendMail")
mail.Body = "small"
CheckEqual mail.Body, "small", "a small Body is stored"

On Error Resume Next
mail.Body = String(limit + 1, "x")
Dim number, description, source
number = Err.Number : description = Err.Description : source = Err.Source
On Error GoTo 0
CheckEqual number, &H8000FFFF, "Err.Number of the failing put"
CheckEqual description, "std::bad_alloc", "Err.Description of the failing put"
CheckEqual source, "OrvaMail.SendMail", "Err.Source of the failing put"

' Inside a send the same failure becomes Result -1.
mail.SMTPFROM = "news@example.org"
mail.SMTPTO = "ann@example.org"
mail.Body = "small"
mail.SpoolDir = work & "queue"
mail.AddAttachment work & "big.bin", ""
mail.SendMail
CheckEqual mail.Result, -1, "Result of a send that runs out of memory"
CheckEqual mail.ResultString, "Exception occurred while processing request: std::bad_alloc", _
    "ResultString of a send that runs out of memory"
CheckEqual mail.Body, "", "the request is reset after the failed send"

Finish "member_error"
