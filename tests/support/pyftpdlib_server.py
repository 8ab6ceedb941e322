#!/usr/bin/env python3
"""pyftpdlib as a real server for the tests, on 127.0.0.1 only: one user (or anonymous) with
write access to --root. With --cert and --key it is an FTPS server that requires explicit TLS
on the control and data connections. The port it listens on goes to --port-file once it
accepts connections; with --transcript every command line is written there (the password
as <password>)."""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", help="without it: anonymous")
    parser.add_argument("--password", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--passive", default="40000:49999", help="first:last passive port")
    parser.add_argument("--transcript")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    if args.user:
        authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    else:
        authorizer.add_anonymous(args.root, perm="elradfmwMT")
    base = TLS_FTPHandler if args.cert else FTPHandler
    transcript = open(args.transcript, "a", buffering=1) if args.transcript else None

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            if transcript:
                transcript.write(("PASS <password>" if cmd == "PASS" else line) + "\n")
            super().pre_process_command(line, cmd, arg)

    if args.cert:
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    first, last = (int(part) for part in args.passive.split(":"))
    Handler.authorizer = authorizer
    Handler.passive_ports = range(first, last + 1)
    server = FTPServer(("127.0.0.1", 0), Handler)
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(server.socket.getsockname()[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
