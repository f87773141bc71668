' Checks shared by the VBScript tests. A failed check prints what it saw
' and counts; Finish prints the completion line and quits with the count,
' so a script that stops early shows neither.
Option Explicit

Dim Failures : Failures = 0
Dim Fso : Set Fso = CreateObject("Scripting.FileSystemObject")

Sub Check(ok, what)
  If Not ok Then
    Failures = Failures + 1
    WScript.Echo "FAIL " & what
  End If
End Sub

Function Shown(value)
  Shown = "[" & value & "] (" & TypeName(value) & ")"
End Function

' Texts only equal texts, and numbers numbers: the engine would otherwise
' compare "5" and 5 by its own rules.
Sub CheckEqual(actual, expected, what)
  Dim ok
  If (VarType(actual) = vbString) <> (VarType(expected) = vbString) Then
    ok = False
  Else
    ok = (actual = expected)
  End If
  If Not ok Then
    Failures = Failures + 1
    WScript.Echo "FAIL " & what & ": got " & Shown(actual) & ", expected " & Shown(expected)
  End If
End Sub

Sub CheckBool(actual, expected, what)
  Check VarType(actual) = vbBoolean, what & " is a boolean, got " & Shown(actual)
  If VarType(actual) = vbBoolean Then CheckEqual CInt(actual), CInt(expected), what
End Sub

' The names of the files in a folder that match a regular expression, in
' the folder's order; none when the folder does not exist.
Function FilesMatching(folder, pattern)
  Dim found, re, file
  Set found = CreateObject("Scripting.Dictionary")
  Set re = New RegExp
  re.Pattern = pattern
  re.IgnoreCase = False
  If Fso.FolderExists(folder) Then
    For Each file In Fso.GetFolder(folder).Files
      If re.Test(file.Name) Then found.Add file.Name, file.Size
    Next
  End If
  Set FilesMatching = found
End Function

Const kHex32 = "[0-9A-F]{32}"

Sub Finish(name)
  WScript.Echo "DONE " & name
  WScript.Quit Failures
End Sub
