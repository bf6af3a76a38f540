"""A real SMTP server for the mail tests, on 127.0.0.1: aiosmtpd, with AUTH PLAIN/LOGIN for one
user (offered without TLS, as a local relay would), and each message received written to a file
of its own in the folder given. Prints `PORT=<n>` once it listens; stops on SIGTERM.

usage: smtp_sink.py FOLDER USER PASSWORD [CERT KEY]
With a certificate and its key, STARTTLS is offered and required before AUTH.
"""

import os
import signal
import socket
import ssl
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%04d.eml" % self.count)
        login = session.auth_data if isinstance(session.auth_data, str) else ""
        with open(name + ".tmp", "wb") as out:
            out.write(("X-Sink-Login: %s\r\nX-Sink-Rcpt: %s\r\n" % (login, ",".join(envelope.rcpt_tos))).encode())
            out.write(envelope.original_content)
        os.rename(name + ".tmp", name)
        return "250 OK"


def main():
    warnings.filterwarnings("ignore")
    folder, user, password = sys.argv[1:4]
    tls = None
    if len(sys.argv) >= 6:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[4], sys.argv[5])

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user and auth_data.password.decode() == password
        return AuthResult(success=ok, auth_data=user if ok else None)

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    controller = Controller(Sink(folder), hostname="127.0.0.1", port=port, authenticator=authenticate,
                            auth_require_tls=tls is not None, tls_context=tls, require_starttls=tls is not None)
    controller.start()
    print("PORT=%d" % port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
