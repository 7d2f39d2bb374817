#!/usr/bin/python3
"""A session server's web service ISpoEx for tests (SOAP 1.1, RPC/encoded, attachments
as multipart/related MIME parts), written from the terminal's contract.

Serves the service description at /Quillomar.exe/wsdl/ISpoEx and the SOAP port at
/Quillomar.exe/soap/ISpoEx on 127.0.0.1 (PORT, or a free port), prints the port, and
answers until it is ended. Every call is logged into LOG, one record a line (tab-separated):
  CALL <operation> <SOAPAction header>
  ARG <name> <xsi:type or "attachment"> <value; an attachment's bytes in hex>

The reply follows SCENARIO:
  ok            getspofileFromcode gives package PACKAGE as "sessions\\TASTE.spo" with
                ID 7, JID 8, ConnectionId 9, SendPartialAnswer true; getnextorder 2;
                returnrpofile true
  order-N       as ok, with getnextorder N
  no-partial    as ok, with SendPartialAnswer false
  long-name     as ok, the package named "sessions\\" + 240 letters + ".spo"
  name:HEX      as ok, the package named by the UTF-8 bytes HEX (hexadecimal)
  fault         every call answers a SOAP fault
  malformed     the envelope is cut short
  html          an HTML page in place of the envelope
  no-part       the package's attachment part is missing
  bad-int       ID is "seven"
  no-name       sponame is empty (and no attachment)
  dots-name     sponame is "sessions\\.."
  foreign-port  the description names a SOAP port on another server
  wrong-op      getspofileFromcode answers as getnextorder
  start-500     getspofileFromcode answers HTTP 500 with a plain text
  start-stall   getspofileFromcode is never answered
  order-500     as ok, but getnextorder answers HTTP 500 with a plain text
  order-fault   as ok, but getnextorder answers a SOAP fault
  order-down    as ok, but the server stops listening as it gives the package and
                ends once it is sent: getnextorder finds no server
  upload-500    as ok, but returnrpofile answers HTTP 500 with a plain text
  upload-fault  as ok, but returnrpofile answers a SOAP fault
  upload-false  as ok, but returnrpofile answers false

Whatever the scenario, GET /bytes/N answers N bytes announced by Content-Length, and
GET /bytes/N/unannounced the same without it (the end of the reply is the end of the
connection).

With CERT and KEY (PEM files) the server speaks HTTPS with that certificate.

Usage: spoex_server.py LOG SCENARIO [PACKAGE [PORT [CERT KEY]]]
"""
import email
import email.policy
import http.server
import os
import ssl
import sys
import time
import xml.etree.ElementTree as ET

NS = "urn:SpoExIntf-ISpoEx"
ENV = "http://schemas.xmlsoap.org/soap/envelope/"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
ENC = "http://schemas.xmlsoap.org/soap/encoding/"
BOUNDARY = "spoex-test-boundary-0123456789"


def envelope(body):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema"'
            ' xmlns:xsi="%s" xmlns:SOAP-ENC="%s"><SOAP-ENV:Body SOAP-ENV:encodingStyle="%s">%s'
            '</SOAP-ENV:Body></SOAP-ENV:Envelope>' % (ENV, XSI, ENC, ENC, body)).encode("utf-8")


def response(operation, values):
    return envelope('<NS1:%sResponse xmlns:NS1="%s">%s</NS1:%sResponse>'
                    % (operation, NS, "".join(values), operation))


def value(name, xsd_type, text):
    text = text.replace("&", "&amp;").replace("<", "&lt;")
    return '<%s xsi:type="xsd:%s">%s</%s>' % (name, xsd_type, text, name)


def multipart(root, parts):
    out = b""
    for cid, content_type, data in [("root", "text/xml; charset=utf-8", root)] + parts:
        out += ("--%s\r\nContent-Type: %s\r\nContent-ID: <%s>\r\n\r\n"
                % (BOUNDARY, content_type, cid)).encode("ascii") + data + b"\r\n"
    out += ("--%s--\r\n" % BOUNDARY).encode("ascii")
    return out, 'multipart/related; type="text/xml"; start="<root>"; boundary="%s"' % BOUNDARY


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, content_type, data):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/bytes/"):
            fields = self.path.split("/")
            data = b"x" * int(fields[2])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if len(fields) < 4:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client stopped reading at its limit
            return
        if self.path != "/Quillomar.exe/wsdl/ISpoEx":
            self.send(404, "text/plain", b"no")
            return
        host = "example.invalid" if SCENARIO == "foreign-port" else "127.0.0.1:%d" % PORT
        wsdl = ('<?xml version="1.0"?><definitions xmlns="http://schemas.xmlsoap.org/wsdl/"'
                ' xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" name="ISpoExservice">'
                '<service name="ISpoExservice"><port name="ISpoExPort" binding="ISpoExbinding">'
                '<soap:address location="http://%s/Quillomar.exe/soap/ISpoEx"/></port>'
                '</service></definitions>' % host)
        self.send(200, "text/xml", wsdl.encode("utf-8"))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        content_type = self.headers.get("Content-Type", "")
        parts = {}
        if content_type.startswith("multipart/related"):
            message = email.message_from_bytes(
                b"Content-Type: " + content_type.encode("ascii") + b"\r\n\r\n" + body,
                policy=email.policy.default)
            root = None
            for part in message.iter_parts():
                cid = part.get("Content-ID", "").strip("<>")
                data = part.get_payload(decode=True)
                if root is None:
                    root = data
                parts[cid] = data
            body = root
        tree = ET.fromstring(body)
        call = tree.find("{%s}Body" % ENV)[0]
        operation = call.tag.split("}")[1]
        records = ["CALL\t%s\t%s" % (operation, self.headers.get("SOAPAction", ""))]
        for arg in call:
            href = arg.get("href")
            if href is not None:
                records.append("ARG\t%s\tattachment\t%s" % (arg.tag, parts[href[4:]].hex()))
            else:
                records.append("ARG\t%s\t%s\t%s" % (arg.tag, arg.get("{%s}type" % XSI),
                                                     arg.text or ""))
        with open(LOG, "a", encoding="utf-8") as f:
            for r in records:
                f.write(r + "\n")
        self.answer(operation)

    def answer(self, operation):
        if SCENARIO in ("start-500", "order-500") and operation == {
                "start-500": "getspofileFromcode", "order-500": "getnextorder"}[SCENARIO]:
            self.send(500, "text/plain", b"Internal Server Error")
            return
        if SCENARIO == "start-stall" and operation == "getspofileFromcode":
            time.sleep(3600)  # until the test ends the server
            return
        if SCENARIO == "order-fault" and operation == "getnextorder":
            self.send(500, "text/xml", envelope(
                "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                "<faultstring>No order table</faultstring></SOAP-ENV:Fault>"))
            return
        if SCENARIO == "order-down" and operation == "getspofileFromcode":
            # Nobody listens any more before the package goes out: the next call is
            # refused, whenever it comes.
            self.server.socket.close()
        if SCENARIO == "fault":
            self.send(500, "text/xml", envelope(
                "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                "<faultstring>Unknown test number</faultstring></SOAP-ENV:Fault>"))
            return
        if SCENARIO == "html":
            self.send(200, "text/html", b"<html><body>Service unavailable</body></html>")
            return
        if operation == "getspofileFromcode":
            name = {"no-name": "", "dots-name": "sessions\\..",
                    "long-name": "sessions\\" + "L" * 240 + ".spo"}.get(SCENARIO,
                                                                       "sessions\\TASTE.spo")
            if SCENARIO.startswith("name:"):
                name = bytes.fromhex(SCENARIO[5:]).decode("utf-8")
            values = [value("ID", "int", "seven" if SCENARIO == "bad-int" else "7"),
                      value("JID", "int", "8"), value("ConnectionId", "int", "9"),
                      value("sponame", "string", name),
                      value("SendPartialAnswer", "boolean",
                            "false" if SCENARIO == "no-partial" else "true")]
            op = "getnextorder" if SCENARIO == "wrong-op" else operation
            if SCENARIO == "no-name":
                self.send(200, "text/xml; charset=utf-8", response(op, values))
                return
            root = response(op, ['<return href="cid:package"/>'] + values)
            if SCENARIO == "malformed":
                self.send(200, "text/xml", root[:len(root) // 2])
                return
            attached = [] if SCENARIO == "no-part" else [
                ("package", "application/octet-stream", open(PACKAGE, "rb").read())]
            data, content_type = multipart(root, attached)
            self.send(200, content_type, data)
            if SCENARIO == "order-down":
                self.wfile.flush()
                os._exit(0)
        elif operation == "getnextorder":
            order = SCENARIO[len("order-"):] if SCENARIO.startswith("order-") else "2"
            self.send(200, "text/xml", response(operation, [value("return", "int", order)]))
        elif operation == "returnrpofile":
            if SCENARIO == "upload-500":
                self.send(500, "text/plain", b"Internal Server Error")
            elif SCENARIO == "upload-fault":
                self.send(500, "text/xml", envelope(
                    "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                    "<faultstring>Results table locked</faultstring></SOAP-ENV:Fault>"))
            else:
                answer = "false" if SCENARIO == "upload-false" else "true"
                self.send(200, "text/xml", response(operation, [value("return", "boolean", answer)]))
        else:
            self.send(500, "text/xml", envelope("<SOAP-ENV:Fault><faultstring>no</faultstring>"
                                                "</SOAP-ENV:Fault>"))


def main(argv):
    global LOG, SCENARIO, PACKAGE, PORT
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    LOG, SCENARIO = argv[1], argv[2]
    PACKAGE = argv[3] if len(argv) > 3 else None
    port = int(argv[4]) if len(argv) > 4 else 0
    server = http.server.HTTPServer(("127.0.0.1", port), Handler)
    if len(argv) > 6:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(argv[5], argv[6])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    PORT = server.server_address[1]
    print(PORT, flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
