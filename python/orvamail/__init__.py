"""OrvaMail from Python: SendMail objects reached by name through IDispatch.

    import orvamail

    with orvamail.create_object("OrvaMail.SendMail") as mail:   # registered server
        mail.SMTPFROM = "sender@example.org"
        mail.AddRecipients("ann@example.org")
        mail.SetHeader("Subject", "Hello")
        mail.Body = "Hello, Ann."
        mail.SendMail()
        print(mail.Result, mail.ResultString)

orvamail.Server().create() makes an object without registration from the
OrvaMail.so that find_server() finds (an argument, $ORVAMAIL_SERVER, the
registration, the installation); Server(path) loads another. A member that
fails raises DispatchError with the error information; every error names
its HRESULT, e.g. "DISP_E_TYPEMISMATCH (0x80020005)". An unknown member
raises AttributeError, and dir() lists the members.

Threads: give each thread its own object. One object shared between threads
never crashes (its calls take turns), but the threads then build one request
together, and one thread's SendMail sends what the others set.
"""

from ._dispatch import DispatchError, DispatchObject, OrvaMailError
from ._server import Server, create_object, find_server, runtime

__all__ = ["DispatchError", "DispatchObject", "OrvaMailError", "Server", "create_object",
           "find_server", "runtime"]
