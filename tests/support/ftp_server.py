"""A loopback FTP server for the cloud tests (pyftpdlib from Debian).

ftp_server.py ROOT PORT USER PASSWORD [--no-mlsd] [--die-after-bytes N] [--tls CERTFILE]

Serves ROOT to one user on 127.0.0.1:PORT and prints "ready" once it listens.
--no-mlsd answers MLSD as an unknown command, as servers that only offer LIST do.
--die-after-bytes ends the whole server process once an upload has received N bytes, as a
server that crashes or loses its network in the middle of a transfer.
--tls requires explicit TLS (AUTH TLS) on the control and data connections, with the
certificate and key in CERTFILE (PEM).
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main(argv):
    root, port, user, password = argv[1], int(argv[2]), argv[3], argv[4]
    options = argv[5:]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")

    tls = "--tls" in options
    base, data_base = (TLS_FTPHandler, TLS_DTPHandler) if tls else (FTPHandler, DTPHandler)

    class Handler(base):
        pass

    if tls:
        Handler.certfile = options[options.index("--tls") + 1]
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.use_gmt_times = False
    if "--no-mlsd" in options:
        Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k not in ("MLSD", "MLST")}
    if "--die-after-bytes" in options:
        limit = int(options[options.index("--die-after-bytes") + 1])

        class DyingDTP(data_base):
            def handle_read(self):
                super().handle_read()
                if self.receive and self.tot_bytes_received >= limit:
                    os._exit(3)

            handle_read_event = handle_read  # the base class binds its own handle_read here

        Handler.dtp_handler = DyingDTP
    server = FTPServer(("127.0.0.1", port), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
