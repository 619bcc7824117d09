#!/usr/bin/python3
"""The FTP server of the tests, on 127.0.0.1.

ftpd.py ROOT USER PASSWORD PORTFILE

Serves ROOT to one user with every right, on a free port that it writes to
PORTFILE once it listens. A file whose name holds "dropmid" is never
transferred whole, so that tests can see a transfer break in the middle: a
download of it stops after half its bytes, an upload to such a name after
its first block, both with the 426 answer a real broken transfer gives. A
folder whose name holds "droplist" cannot be listed: its listing fails with
the 425 answer of a data connection that cannot be opened (what a client
behind a firewall meets).
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler, FileProducer
from pyftpdlib.servers import FTPServer


class HalfProducer(FileProducer):
    """Gives half of the file, then fails like a broken connection."""

    def __init__(self, file, type):
        super().__init__(file, type)
        file.seek(0, 2)
        self.left = file.tell() // 2
        file.seek(0)

    def more(self):
        if self.left <= 0:
            raise IOError("dropped in the middle")
        data = super().more()[: self.left]
        self.left -= len(data)
        return data


class DroppingDTPHandler(DTPHandler):
    def handle_read(self):
        name = getattr(self.file_obj, "name", "") or ""
        if "dropmid" in name and self.tot_bytes_received > 0:
            # The first block was written; the rest never comes.
            self.handle_error_dropped()
            return
        super().handle_read()

    handle_read_event = handle_read

    def handle_error_dropped(self):
        self._resp = ("426 Connection closed; transfer aborted.", lambda *a: None)
        self.close()


class Handler(FTPHandler):
    dtp_handler = DroppingDTPHandler
    use_sendfile = False   # a sent file must go through the producer above

    def ftp_NLST(self, path):
        return self._broken_listing() if "droplist" in path else super().ftp_NLST(path)

    def ftp_LIST(self, path):
        return self._broken_listing() if "droplist" in path else super().ftp_LIST(path)

    def _broken_listing(self):
        if self.data_channel is not None:
            self.data_channel.close()
        self.respond("425 Can't open data connection.")

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if cmd == "RETR" and file is not None and "dropmid" in file.name:
            data = HalfProducer(file, self._current_type)
        return super().push_dtp_data(data, isproducer, file, cmd)


def main():
    root, user, password, portfile = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    with open(portfile + ".tmp", "w") as f:
        f.write(str(port))
    import os
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
