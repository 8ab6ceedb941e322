#!/usr/bin/env python3
"""A small FTPS server that misbehaves on purpose, for the TLS fault tests.

One client at a time on 127.0.0.1, passive data connections only. Data
connections must resume the control connection's TLS session (as vsftpd's
require_ssl_reuse asks); a fresh one is answered "522". Every command line
received goes to the transcript file, one per line, as soon as it arrives.

Modes (--mode): normal, auth-refused, pbsz-refused, prot-refused,
no-resumption (the server issues no session to resume, so every data
connection is refused), no-close-notify (downloads end without close_notify),
stall-handshake (accepts and never answers the control handshake),
stall-data-handshake (never answers the handshake of a data connection, and
answers 426 once the client gives up on it),
drop-first-retr (the first RETR the server gets closes the control connection
without a reply; every later session is served as normal), cut-first-retr (the
first download's data connection is closed without close_notify and answered
426; every later one is served as normal).
"""
import argparse
import os
import socket
import ssl
import sys


def parse():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--transcript", required=True)
    parser.add_argument("--mode", default="normal")
    parser.add_argument("--implicit", action="store_true")
    parser.add_argument("--file", default="hello over tls\n", help="what RETR sends")
    return parser.parse_args()


class Session:
    # Across the sessions of one server: whether the one-time fault of a *-first-* mode happened.
    faulted = False

    def __init__(self, args, context, control):
        self.args = args
        self.context = context
        self.control = control
        self.pending = b""
        self.passive = None
        self.protected = False

    def log(self, line):
        with open(self.args.transcript, "a") as out:
            out.write(line + "\n")

    def send(self, text):
        self.control.sendall(text.encode())

    def read_line(self):
        while b"\r\n" not in self.pending:
            chunk = self.control.recv(4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\r\n", 1)
        return line.decode("latin-1")

    def secure_control(self):
        self.control = self.context.wrap_socket(self.control, server_side=True)

    def open_passive(self):
        if self.passive is not None:
            self.passive.close()
        self.passive = socket.socket()
        self.passive.bind(("127.0.0.1", 0))
        self.passive.listen(1)
        port = self.passive.getsockname()[1]
        self.send("227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (port >> 8, port & 255))

    def data_connection(self):
        """Accepts and secures the data connection; None after a refusal reply."""
        self.passive.settimeout(10)
        raw, _ = self.passive.accept()
        self.passive.close()
        self.passive = None
        self.send("150 Opening data connection.\r\n")
        if not self.protected:
            return raw
        if self.args.mode == "stall-data-handshake":
            # The client's hello is read and dropped until it closes the connection.
            raw.settimeout(30)
            try:
                while raw.recv(4096):
                    pass
            except OSError:
                pass
            raw.close()
            self.send("426 Data connection closed before its TLS handshake.\r\n")
            return None
        try:
            # A cut without close_notify then raises instead of reading as the end.
            data = self.context.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
        except (ssl.SSLError, OSError):
            raw.close()
            self.send("522 TLS handshake on the data connection failed.\r\n")
            return None
        if not data.session_reused:
            data.close()
            self.send("522 SSL connection failed: session reuse required\r\n")
            return None
        return data

    def retrieve(self):
        data = self.data_connection()
        if data is None:
            return
        if self.args.mode == "cut-first-retr" and not Session.faulted:
            Session.faulted = True
            data.close()
            self.send("426 Connection closed; transfer aborted.\r\n")
            return
        data.sendall(self.args.file.encode())
        if self.args.mode == "no-close-notify":
            # Straight to the socket's close: no close_notify goes out.
            data.close()
        else:
            try:
                data.unwrap().close()
            except (ssl.SSLError, OSError):
                data.close()
        self.send("226 Transfer complete.\r\n")

    def store(self, name):
        data = self.data_connection()
        if data is None:
            return
        received = b""
        clean = True
        while True:
            try:
                chunk = data.recv(65536)
            except (ssl.SSLError, OSError):
                clean = False
                break
            if not chunk:
                break
            received += chunk
        try:
            if self.protected and clean:
                data = data.unwrap()
        except (ssl.SSLError, OSError):
            pass
        data.close()
        with open(os.path.join(os.path.dirname(self.args.transcript), "stored-" + name), "wb") as out:
            out.write(received)
        self.send("226 Transfer complete.\r\n" if clean else "426 Upload cut without close_notify.\r\n")

    def run(self):
        if self.args.implicit:
            self.secure_control()
        self.send("220 FTPS fault server ready.\r\n")
        while True:
            line = self.read_line()
            if line is None:
                return
            self.log(line)
            verb, _, argument = line.partition(" ")
            verb = verb.upper()
            mode = self.args.mode
            if verb == "AUTH":
                if mode == "auth-refused":
                    self.send("500 AUTH not understood.\r\n")
                    continue
                self.send("234 Proceed with negotiation.\r\n")
                self.secure_control()
            elif verb == "USER":
                self.send("331 Please specify the password.\r\n")
            elif verb == "PASS":
                self.send("230 Login successful.\r\n")
            elif verb == "PBSZ":
                self.send("534 PBSZ refused.\r\n" if mode == "pbsz-refused" else "200 PBSZ set to 0.\r\n")
            elif verb == "PROT":
                if mode == "prot-refused":
                    self.send("534 Protection level refused.\r\n")
                    continue
                self.protected = argument.upper() == "P"
                self.send("200 PROT now Private.\r\n")
            elif verb == "PWD":
                self.send('257 "/" is the current directory\r\n')
            elif verb in ("TYPE", "NOOP"):
                self.send("200 OK.\r\n")
            elif verb == "SIZE":
                if argument == "f.txt":
                    self.send("213 %d\r\n" % len(self.args.file))
                else:
                    self.send("550 No such file.\r\n")
            elif verb == "MDTM":
                self.send("213 20200101000000\r\n")
            elif verb == "PASV":
                self.open_passive()
            elif verb == "RETR":
                if mode == "drop-first-retr" and not Session.faulted:
                    Session.faulted = True
                    return
                self.retrieve()
            elif verb == "STOR":
                self.store(os.path.basename(argument))
            elif verb == "QUIT":
                self.send("221 Goodbye.\r\n")
                return
            else:
                self.send("502 Command not implemented.\r\n")


def main():
    args = parse()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.mode == "no-resumption":
        context.minimum_version = ssl.TLSVersion.TLSv1_3
        context.num_tickets = 0
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    open(args.transcript, "w").close()
    with open(args.port_file + ".tmp", "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    stalled = []
    while True:
        control, _ = listener.accept()
        if args.mode == "stall-handshake":
            stalled.append(control)
            continue
        control.settimeout(30)
        try:
            Session(args, context, control).run()
        except (OSError, ssl.SSLError) as error:
            print("session ended: %s" % error, file=sys.stderr, flush=True)
        finally:
            control.close()


if __name__ == "__main__":
    main()
