' Creating an object fails when its initialisation runs out of memory: run
' against the copy of the server whose operator new fails for large
' requests, with a limit that lets the library load.
Dim mail
On Error Resume Next
Set mail = CreateObject("OrvaMail.SendMail")
Dim number : number = Err.Number
On Error GoTo 0
' The engine's own error for a class that makes no object.
CheckEqual number, 429, "Err.Number of CreateObject"
Check IsEmpty(mail), "no object"
Finish "creation_failure"
