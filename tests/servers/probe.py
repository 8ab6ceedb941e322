#!/usr/bin/env python3
"""Asks a running FTP server what it offers, as the capability table of the README was made:
FEAT, the listings (MLSD, LIST, LIST -a, NLST) of the login directory, MLST, the ways to set a
file's time (each followed by MDTM to see whether it held) and the hash commands. It needs a
file a.txt in that directory, whose time it changes. Prints every reply as received and writes
FEAT and the listings byte for byte into OUTDIR (for the fuzz corpus and the listing tables).
usage: probe.py HOST PORT USER PASSWORD OUTDIR"""
import ftplib
import os
import sys


def main():
    host, port, user, password, outdir = sys.argv[1:6]
    os.makedirs(outdir, exist_ok=True)
    ftp = ftplib.FTP()
    ftp.connect(host, int(port), timeout=10)
    ftp.login(user, password)

    def raw(command):
        ftp.putcmd(command)
        try:
            return ftp.getmultiline()
        except ftplib.Error as error:
            return str(error)

    def save(name, data):
        with open(os.path.join(outdir, name), "wb") as out:
            out.write(data)

    def listing(command):
        try:
            ftp.voidcmd("TYPE A")
            connection = ftp.transfercmd(command)
            data = b""
            while True:
                block = connection.recv(65536)
                if not block:
                    break
                data += block
            connection.close()
            return data, ftp.voidresp()
        except ftplib.Error as error:
            return None, str(error)

    feat = raw("FEAT")
    print(feat)
    save("feat", (feat.replace("\n", "\r\n") + "\r\n").encode())
    for command in ["MLSD", "LIST", "LIST -a", "NLST"]:
        data, reply = listing(command)
        print("==", command, "->", reply)
        if data is not None:
            save(command.replace(" -", "-").lower(), data)
            print(data.decode("utf-8", "replace"))
    for command in ["MLST a.txt", "MLST", "MDTM a.txt", "TYPE I", "SIZE a.txt",
                    "MFMT 20200102030405 a.txt", "MDTM a.txt",
                    "MDTM 20190102030405 a.txt", "MDTM a.txt",
                    "SITE UTIME 20170102030405 a.txt", "MDTM a.txt",
                    "HASH a.txt", "OPTS HASH SHA-256", "HASH a.txt", "RANG 0 1", "HASH a.txt",
                    "XSHA512 a.txt", "XSHA256 a.txt", "XSHA1 a.txt", "XMD5 a.txt", "XCRC a.txt",
                    "XCRC a.txt 0 2", "SYST", "STAT a.txt"]:
        print(">>", command)
        print(raw(command))
    ftp.quit()


if __name__ == "__main__":
    main()
