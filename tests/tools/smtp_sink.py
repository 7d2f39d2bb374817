#!/usr/bin/python3
"""A one-mail SMTP server for tests, written from RFC 5321, 4954 and 3207.

Listens on 127.0.0.1 (a free port), prints the port on standard output, takes one
connection and writes what it saw into OUT, one record a line (tab-separated):
  MAIL <address>, RCPT <address>, TLS (STARTTLS done), TLSFAILED <reason>,
  AUTH <mechanism>, AUTHUSER <name>, AUTHPASS <hex of the password>,
  HEADER <name> <decoded value>, TYPE <content type of the message>,
  PART <content type> <transfer encoding> <file name> <hex of the decoded content>,
  HEADERS <a part's Content-Type> <its Content-Disposition>, as sent, their lines
  joined,
  EIGHTBIT <number of bytes above 0x7F in the message>, RAWSUBJECT <its Subject as
  sent, its lines joined>,
  STRICT <"ok", or the first defect>: the message read again by Python's mail reader
  in strict mode (email.policy.strict), every header of every part parsed,
  TEXT <charset> <content>: a text part as its declared charset decodes it (its line
  ends written \r and \n),
  NOCONNECTION when nobody came within the timeout.

Usage: smtp_sink.py OUT [--auth] [--starttls CERT KEY] [--reject-rcpt] [--timeout S]
"""
import base64
import email
import email.policy
import socket
import ssl
import sys


def strict_reading(data):
    """"ok" when the message reads in strict mode without a defect, else the first."""
    try:
        message = email.message_from_bytes(data, policy=email.policy.strict)
        for part in message.walk():
            for name, value in part.items():
                if getattr(value, "defects", None):
                    return "%s: %s" % (name, value.defects[0])
            if part.defects:
                return str(part.defects[0])
            if part.get_content_maintype() == "text":
                part.get_content()
    except Exception as e:  # noqa: BLE001 - every failure is the answer
        return "%s: %s" % (type(e).__name__, e)
    return "ok"


class Session:
    def __init__(self, conn, options):
        self.conn = conn
        self.file = conn.makefile("rb")
        self.options = options
        self.tls = False
        self.records = []

    def send(self, text):
        self.conn.sendall(text.encode("ascii") + b"\r\n")

    def readline(self):
        return self.file.readline()

    def ehlo(self):
        lines = ["sink"]
        if self.options["starttls"] and not self.tls:
            lines.append("STARTTLS")
        if self.options["auth"]:
            lines.append("AUTH PLAIN LOGIN")
        for i, line in enumerate(lines):
            self.send(("250 " if i == len(lines) - 1 else "250-") + line)

    def starttls(self):
        if not self.options["starttls"] or self.tls:
            self.send("502 no")
            return True
        self.send("220 go ahead")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cert, key = self.options["starttls"]
        context.load_cert_chain(cert, key)
        try:
            self.conn = context.wrap_socket(self.conn, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.records.append("TLSFAILED\t" + type(e).__name__)
            return False
        self.file = self.conn.makefile("rb")
        self.tls = True
        self.records.append("TLS")
        return True

    def auth(self, words):
        mechanism = words[1].upper() if len(words) > 1 else ""
        self.records.append("AUTH\t" + mechanism)
        if mechanism == "PLAIN":
            if len(words) > 2:
                response = words[2]
            else:
                self.send("334 ")
                response = self.readline().strip().decode("ascii")
            _, user, password = base64.b64decode(response).split(b"\0", 2)
        elif mechanism == "LOGIN":
            if len(words) > 2:
                user = base64.b64decode(words[2])
            else:
                self.send("334 VXNlcm5hbWU6")
                user = base64.b64decode(self.readline().strip())
            self.send("334 UGFzc3dvcmQ6")
            password = base64.b64decode(self.readline().strip())
        else:
            self.send("504 unknown")
            return
        self.records.append("AUTHUSER\t" + user.decode("latin-1"))
        self.records.append("AUTHPASS\t" + password.hex())
        self.send("235 ok")

    def data(self):
        self.send("354 end with .")
        lines = []
        while True:
            line = self.readline()
            if not line or line == b".\r\n":
                break
            if line.startswith(b".."):
                line = line[1:]
            lines.append(line)
        self.send("250 queued")
        data = b"".join(lines)
        self.records.append("EIGHTBIT\t%d" % sum(1 for b in data if b > 0x7F))
        message = email.message_from_bytes(data, policy=email.policy.default)
        # The same message as sent, its headers not decoded.
        raw = email.message_from_bytes(data, policy=email.policy.compat32)
        raw_parts = raw.get_payload() if raw.is_multipart() else [raw]
        self.records.append("RAWSUBJECT\t" + " ".join(str(raw.get("Subject", "")).split()))
        for name in ("From", "To", "Subject"):
            self.records.append("HEADER\t%s\t%s" % (name, message.get(name, "")))
        self.records.append("STRICT\t" + strict_reading(data))
        self.records.append("TYPE\t" + message.get_content_type())
        parts = message.iter_parts() if message.is_multipart() else [message]
        for part, raw_part in zip(parts, raw_parts):
            payload = part.get_payload(decode=True) or b""
            self.records.append("PART\t%s\t%s\t%s\t%s" % (
                part.get_content_type(), part.get("Content-Transfer-Encoding", ""),
                part.get_filename() or "", payload.hex()))
            if part.get_content_maintype() == "text":
                content = part.get_content().replace("\r", "\\r").replace("\n", "\\n")
                self.records.append("TEXT\t%s\t%s" % (part.get_content_charset() or "", content))
            self.records.append("HEADERS\t%s\t%s" % tuple(
                " ".join(str(raw_part.get(name, "")).split())
                for name in ("Content-Type", "Content-Disposition")))

    def run(self):
        self.send("220 sink ESMTP")
        while True:
            line = self.readline()
            if not line:
                return
            words = line.rstrip(b"\r\n").decode("latin-1").split(" ")
            verb = words[0].upper()
            if verb == "EHLO":
                self.ehlo()
            elif verb == "HELO":
                self.send("250 sink")
            elif verb == "STARTTLS":
                if not self.starttls():
                    return
            elif verb == "AUTH":
                self.auth(words)
            elif verb == "MAIL":
                self.records.append("MAIL\t" + " ".join(words[1:])[5:])
                self.send("250 ok")
            elif verb == "RCPT":
                self.records.append("RCPT\t" + " ".join(words[1:])[3:])
                self.send("550 no such user" if self.options["reject_rcpt"] else "250 ok")
            elif verb == "DATA":
                self.data()
            elif verb == "QUIT":
                self.send("221 bye")
                return
            elif verb in ("RSET", "NOOP"):
                self.send("250 ok")
            else:
                self.send("500 what")


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    options = {"auth": False, "starttls": None, "reject_rcpt": False, "timeout": 10.0}
    i = 2
    while i < len(argv):
        if argv[i] == "--auth":
            options["auth"] = True
        elif argv[i] == "--starttls":
            options["starttls"] = (argv[i + 1], argv[i + 2])
            i += 2
        elif argv[i] == "--reject-rcpt":
            options["reject_rcpt"] = True
        elif argv[i] == "--timeout":
            options["timeout"] = float(argv[i + 1])
            i += 1
        i += 1
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(options["timeout"])
    print(server.getsockname()[1], flush=True)
    records = []
    try:
        conn, _ = server.accept()
        conn.settimeout(options["timeout"])
        session = Session(conn, options)
        try:
            session.run()
        except (OSError, ValueError) as e:
            session.records.append("ERROR\t" + type(e).__name__)
        records = session.records
    except socket.timeout:
        records = ["NOCONNECTION"]
    with open(out, "w", encoding="utf-8") as f:
        for record in records:
            f.write(record + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
