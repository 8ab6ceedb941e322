#!/usr/bin/env python3
"""pyftpdlib as a second real FTPS server for the tests: explicit TLS required on the control
and data connections, one anonymous user with write access to --root, 127.0.0.1 only. The port
it listens on goes to --port-file once it accepts connections."""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root, perm="elradfmwMT")
    handler = TLS_FTPHandler
    handler.certfile = args.cert
    handler.keyfile = args.key
    handler.authorizer = authorizer
    handler.tls_control_required = True
    handler.tls_data_required = True
    handler.passive_ports = range(40000, 50000)
    server = FTPServer(("127.0.0.1", 0), handler)
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(server.socket.getsockname()[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
