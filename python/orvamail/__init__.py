"""OrvaMail from Python: SendMail objects reached by name through IDispatch.

    import orvamail

    with orvamail.create_object("OrvaMail.SendMail") as mail:   # registered server
        mail.SMTPFROM = "sender@example.org"
        mail.AddRecipients("ann@example.org")
        mail.SetHeader("Subject", "Hello")
        mail.Body = "Hello, Ann."
        mail.SendMail()
        print(mail.Result, mail.ResultString)

orvamail.Server().create() makes an object from the OrvaMail.so built or
installed with this module, without registration; Server(path) loads another.
A member that fails raises DispatchError with the error information.
"""

from ._dispatch import DispatchError, DispatchObject, OrvaMailError
from ._server import Server, create_object, runtime

__all__ = ["DispatchError", "DispatchObject", "OrvaMailError", "Server", "create_object",
           "runtime"]
