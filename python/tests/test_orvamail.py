"""The Python module against the built server: late binding by name,
activation by ProgID, error information, and deterministic release."""

import ctypes
import os
import tempfile
import unittest

import orvamail
from orvamail import _types as t


class TempStore:
    """A registry store of the test's own, named by ORVAMAIL_REGISTRY."""

    def __init__(self, folder):
        self.previous = os.environ.get("ORVAMAIL_REGISTRY")
        os.environ["ORVAMAIL_REGISTRY"] = os.path.join(folder, "registry.reg")

    def restore(self):
        if self.previous is None:
            del os.environ["ORVAMAIL_REGISTRY"]
        else:
            os.environ["ORVAMAIL_REGISTRY"] = self.previous


class ServerTestCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        store = TempStore(self.folder.name)
        self.addCleanup(store.restore)
        self.server = orvamail.Server()

    def can_unload(self):
        can_unload_now = self.server._entry("DllCanUnloadNow")
        return can_unload_now() == t.S_OK


class LateBindingTest(ServerTestCase):
    def test_properties_read_back_as_the_object_stores_them(self):
        cases = [
            ("SMTPFROM", "sender@example.org", "sender@example.org"),
            ("Body", "Grüße, 😀\0after a NUL", "Grüße, 😀\0after a NUL"),
            ("SpoolDir", "/var/spool/x", "/var/spool/x/"),
            ("SaveDir", "/tmp/saved", ""),
            ("Priority", 12, 9),
            ("Priority", -3, 0),
            ("WordWrap", 5, 20),
            ("SaveCopy", True, True),
            ("SaveCopy", 1, True),
            ("Log", False, False),
        ]
        with self.server.create() as mail:
            for name, written, expected in cases:
                with self.subTest(name=name, written=written):
                    setattr(mail, name, written)
                    self.assertEqual(getattr(mail, name), expected)

    def test_send_queues_the_message_and_reports_the_outcome(self):
        spool = os.path.join(self.folder.name, "queue")
        with self.server.create() as mail:
            mail.SMTPFROM = "sender@example.org"
            mail.AddRecipients("ann@example.org, bob@example.net")
            mail.SetHeader("Subject", "Hello")
            mail.SetToken("name", "Ann")
            mail.Body = "Hello from Python."
            mail.SpoolDir = spool
            self.assertIsNone(mail.SendMail())
            self.assertEqual((mail.Result, mail.ResultString), (0, "Success"))
            names = sorted(os.listdir(spool))
            messages = [n for n in names if n.endswith(".mbx")]
            self.assertEqual(len(messages), 1)
            self.assertEqual(len(names), 3)  # the message and one control file per domain
            self.assertEqual(mail.StoredMessageSize,
                             os.path.getsize(os.path.join(spool, messages[0])))
            # The object is reset: a second send has no body.
            mail.SendMail()
            self.assertEqual(mail.Result, 1)

    def test_reading_a_method_does_not_call_it(self):
        with self.server.create() as mail:
            send = mail.SendMail
            self.assertTrue(callable(send))
            self.assertEqual(mail.ResultString, "")

    def test_failures_raise(self):
        with self.server.create() as mail:
            with self.assertRaises(AttributeError):
                mail.NoSuchMember
            with self.assertRaises(orvamail.OrvaMailError) as read_only:
                mail.Result = 3
            self.assertEqual(read_only.exception.hresult, t.DISP_E_MEMBERNOTFOUND)
            with self.assertRaises(AttributeError):
                mail.NoSuchMember = 1
            with self.assertRaises(orvamail.OrvaMailError) as mismatch:
                mail.Priority = "high"
            self.assertEqual(mismatch.exception.hresult & 0xFFFFFFFF, 0x80020005)
            self.assertEqual(str(mismatch.exception),
                             "writing Priority failed: DISP_E_TYPEMISMATCH (0x80020005)")
            self.assertEqual(mismatch.exception.hresult_name, "DISP_E_TYPEMISMATCH")
            with self.assertRaises(orvamail.OrvaMailError) as count:
                mail.SetHeader("Subject")
            self.assertEqual(count.exception.hresult, t.DISP_E_BADPARAMCOUNT)
            with self.assertRaises(OverflowError):
                mail.Priority = 2**40


class TypeInformationTest(ServerTestCase):
    def test_dir_lists_the_members_once_each(self):
        with self.server.create() as mail:
            members = mail.members()
            self.assertEqual(len(members), len(set(members)))
            for name in ("SMTPFROM", "Body", "Priority", "AddRecipients", "SendMail",
                         "Result", "StoredMessageSize"):
                self.assertIn(name, members)
                self.assertIn(name, dir(mail))
            self.assertNotIn("QueryInterface", members)
            self.assertIn("release", dir(mail))


class FindServerTest(unittest.TestCase):
    """The server comes from an argument, the environment, the registration
    or the installation, in that order."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        store = TempStore(self.folder)
        self.addCleanup(store.restore)
        self.built = orvamail.Server().path
        previous = os.environ.pop("ORVAMAIL_SERVER", None)
        if previous is not None:
            self.addCleanup(os.environ.__setitem__, "ORVAMAIL_SERVER", previous)

    def test_each_source_in_its_turn(self):
        copy = os.path.join(self.folder, "elsewhere.so")
        with open(self.built, "rb") as source, open(copy, "wb") as target:
            target.write(source.read())
        self.assertEqual(orvamail.find_server(), self.built)  # the build's own
        orvamail.Server(copy).register()
        self.assertEqual(orvamail.find_server(), copy)
        os.environ["ORVAMAIL_SERVER"] = self.built
        self.addCleanup(os.environ.pop, "ORVAMAIL_SERVER")
        self.assertEqual(orvamail.find_server(), self.built)
        self.assertEqual(orvamail.find_server(copy), copy)

    def test_nothing_found_names_every_place(self):
        os.environ["ORVAMAIL_SERVER"] = os.path.join(self.folder, "missing.so")
        self.addCleanup(os.environ.pop, "ORVAMAIL_SERVER")
        from orvamail import _server
        original = _server._installed_servers
        _server._installed_servers = lambda: [os.path.join(self.folder, "none.so")]
        self.addCleanup(setattr, _server, "_installed_servers", original)
        with self.assertRaises(orvamail.OrvaMailError) as raised:
            orvamail.find_server()
        message = str(raised.exception)
        self.assertIn("missing.so ($ORVAMAIL_SERVER)", message)
        self.assertIn("the registration in %s: none" % os.environ["ORVAMAIL_REGISTRY"], message)
        self.assertIn("none.so (the installation)", message)
        self.assertTrue(message.endswith("CO_E_DLLNOTFOUND (0x800401F8)"), message)


class LifetimeTest(ServerTestCase):
    def test_references_are_released_when_the_object_goes(self):
        mail = self.server.create()
        self.assertFalse(self.can_unload())
        del mail
        self.assertTrue(self.can_unload())

        with self.server.create() as mail:
            self.assertFalse(self.can_unload())
        self.assertTrue(self.can_unload())
        mail.release()  # a second release does nothing
        with self.assertRaises(orvamail.OrvaMailError):
            mail.Body


class ActivationTest(ServerTestCase):
    def test_created_by_progid_once_registered(self):
        with self.assertRaises(orvamail.OrvaMailError) as missing:
            orvamail.create_object("OrvaMail.SendMail")
        self.assertEqual(missing.exception.hresult & 0xFFFFFFFF, 0x800401F3)

        self.server.register()
        self.addCleanup(self.server.unregister)
        with orvamail.create_object("OrvaMail.SendMail") as mail:
            mail.HostName = "client.example.org"
            self.assertEqual(mail.HostName, "client.example.org")


class FakeDispatch:
    """An IDispatch whose Invoke fails as a member that raised an error does:
    DISP_E_EXCEPTION with EXCEPINFO filled from the error information."""

    def __init__(self, rt):
        self.rt = rt
        self.released = 0
        prototypes = [
            (t.HRESULT, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p),  # QueryInterface
            (ctypes.c_uint32, ctypes.c_void_p),  # AddRef
            (ctypes.c_uint32, ctypes.c_void_p),  # Release
            (t.HRESULT, ctypes.c_void_p, ctypes.c_void_p),  # GetTypeInfoCount
            (t.HRESULT, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p),
            (t.HRESULT, ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
             ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32)),
            (t.HRESULT, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32,
             ctypes.c_uint16, ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(t.EXCEPINFO),
             ctypes.c_void_p),
        ]
        handlers = [self._no, self._count, self._release, self._no, self._no, self._ids,
                    self._invoke]
        self.functions = [ctypes.CFUNCTYPE(*p)(h) for p, h in zip(prototypes, handlers)]
        self.vtable = (ctypes.c_void_p * len(self.functions))(
            *[ctypes.cast(f, ctypes.c_void_p) for f in self.functions])
        self.object = ctypes.c_void_p(ctypes.addressof(self.vtable))
        self.pointer = ctypes.c_void_p(ctypes.addressof(self.object))

    def _no(self, *args):
        return t._hr(0x80004001)

    def _count(self, this):
        return 1

    def _release(self, this):
        self.released += 1
        return 0

    def _ids(self, this, riid, names, count, lcid, dispids):
        dispids[0] = 7
        return t.S_OK

    def _invoke(self, this, dispid, riid, lcid, flags, params, result, excepinfo, arg_error):
        excepinfo[0].bstrSource = self.rt.bstr("OrvaMail.SendMail")
        excepinfo[0].bstrDescription = self.rt.bstr("Out of memory")
        excepinfo[0].scode = t._hr(0x8007000E)
        return t.DISP_E_EXCEPTION


class ErrorInformationTest(unittest.TestCase):
    def test_a_failing_member_raises_with_its_error_information(self):
        rt = orvamail.Server()._runtime
        fake = FakeDispatch(rt)
        mail = orvamail.DispatchObject(fake.pointer, rt)
        with self.assertRaises(orvamail.DispatchError) as raised:
            mail.SMTPFROM = "x"
        error = raised.exception
        self.assertEqual(error.member, "SMTPFROM")
        self.assertEqual(error.source, "OrvaMail.SendMail")
        self.assertEqual(error.description, "Out of memory")
        self.assertEqual(error.scode & 0xFFFFFFFF, 0x8007000E)
        self.assertEqual(error.hresult, t.DISP_E_EXCEPTION)
        mail.release()
        self.assertEqual(fake.released, 1)


if __name__ == "__main__":
    unittest.main()
