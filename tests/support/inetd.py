#!/usr/bin/env python3
"""A one-service inetd for the tests: listens on 127.0.0.1, runs the given server command for
each connection with the connection as its standard input and output, and writes the port to
--port-file once it accepts connections. SIGTERM ends it and every session it started."""
import argparse
import os
import signal
import socket
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    sessions = []

    def stop(signum, frame):
        for session in sessions:
            if session.poll() is None:
                session.kill()
        for session in sessions:
            session.wait()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    log = open(args.log, "ab", buffering=0)
    while True:
        connection, _ = listener.accept()
        sessions[:] = [session for session in sessions if session.poll() is None]
        sessions.append(subprocess.Popen(command, stdin=connection, stdout=connection, stderr=log,
                                         close_fds=True))
        connection.close()


if __name__ == "__main__":
    main()
