"""A loopback FTP server for the cloud tests (pyftpdlib from Debian).

ftp_server.py ROOT PORT USER PASSWORD [options]

Serves ROOT to one user on 127.0.0.1:PORT and prints "ready" once it listens.
--no-mlsd answers MLSD as an unknown command, as servers that only offer LIST do.
--die-after-bytes N ends the whole server process once an upload has received N bytes, as a
server that crashes or loses its network in the middle of a transfer.
--die-after-sent-bytes N does the same once a download has sent N bytes.
--tls CERTFILE requires explicit TLS (AUTH TLS) on the control and data connections, with the
certificate and key in CERTFILE (PEM).
--extra-names FILE adds to every listing a file entry for each line of FILE (raw bytes, so
names that no file system allows: "a/b.zip", "..", control characters, NUL).
--endless-listing sends listings that never end; --trickle-listing sends them at 2 bytes a
second.
--idle-timeout N closes a control connection idle for N seconds (with "421") and prints
"idle closed" on standard output.
--short-downloads N sends only the first N bytes of each download, reports success, and
answers no SIZE, as a server that loses the end of a file.
"""
import itertools
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import (DTPHandler, FTPHandler, ThrottledDTPHandler, TLS_DTPHandler,
                                TLS_FTPHandler)
from pyftpdlib.servers import FTPServer


def option_value(options, name):
    return options[options.index(name) + 1] if name in options else None


def make_filesystem(options):
    extra_file = option_value(options, "--extra-names")
    extra = []
    if extra_file:
        with open(extra_file, "rb") as names:
            extra = [name for name in names.read().split(b"\n") if name]
    endless = "--endless-listing" in options or "--trickle-listing" in options
    short = option_value(options, "--short-downloads")

    class Filesystem(AbstractedFS):
        def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
            yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)
            for name in extra:
                yield b"type=file;size=10;modify=20200101000000; " + name + b"\r\n"
            for n in (itertools.count() if endless else ()):
                yield ("type=file;size=1;modify=20200101000000; endless %d.zip\r\n" % n).encode()

        def format_list(self, basedir, listing, ignore_err=True):
            yield from super().format_list(basedir, listing, ignore_err)
            for name in extra:
                yield b"-rw-r--r--   1 owner group   10 Jan 01  2020 " + name + b"\r\n"
            for n in (itertools.count() if endless else ()):
                yield ("-rw-r--r--   1 owner group    1 Jan 01  2020 endless %d.zip\r\n" % n).encode()

        def open(self, filename, mode):
            file = super().open(filename, mode)
            if short is None or "r" not in mode:
                return file
            limit = int(short)

            class Short:
                name = file.name
                closed = False

                def read(self, size=-1):
                    left = limit - file.tell()
                    return file.read(max(0, left if size < 0 else min(size, left)))

                def seek(self, *args):
                    return file.seek(*args)

                def close(self):
                    self.closed = True
                    file.close()

            return Short()

    return Filesystem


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
        Handler.certfile = option_value(options, "--tls")
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.use_gmt_times = False
    Handler.abstracted_fs = make_filesystem(options)
    removed = set()
    if "--no-mlsd" in options:
        removed |= {"MLSD", "MLST"}
    if "--short-downloads" in options:
        removed |= {"SIZE"}
        Handler.use_sendfile = False
    if removed:
        Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k not in removed}
    if "--die-after-bytes" in options:
        limit = int(option_value(options, "--die-after-bytes"))

        class DyingDTP(data_base):
            def handle_read(self):
                super().handle_read()
                if self.receive and self.tot_bytes_received >= limit:
                    os._exit(3)

            handle_read_event = handle_read  # the base class binds its own handle_read here

        Handler.dtp_handler = DyingDTP
    if "--die-after-sent-bytes" in options:
        sent_limit = int(option_value(options, "--die-after-sent-bytes"))
        Handler.use_sendfile = False

        class DyingSenderDTP(data_base):
            ac_out_buffer_size = 16384

            def send(self, data):
                result = super().send(data)
                if self.tot_bytes_sent >= sent_limit:
                    os._exit(3)
                return result

        Handler.dtp_handler = DyingSenderDTP
    if "--trickle-listing" in options:
        class TrickleDTP(ThrottledDTPHandler):
            write_limit = 2

        Handler.dtp_handler = TrickleDTP
    if "--idle-timeout" in options:
        Handler.timeout = int(option_value(options, "--idle-timeout"))

        def handle_timeout(self):
            self.idle_closing = True
            base.handle_timeout(self)

        def close(self):
            base.close(self)
            if getattr(self, "idle_closing", False):
                print("idle closed", flush=True)  # the "421" sent and the connection closed

        Handler.handle_timeout = handle_timeout
        Handler.close = close
    server = FTPServer(("127.0.0.1", port), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
