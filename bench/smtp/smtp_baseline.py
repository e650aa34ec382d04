#!/usr/bin/python3
"""The yardstick for sending: a bare Python smtplib loop against the aiosmtpd sink.

    /usr/bin/python3 bench/smtp/smtp_baseline.py [--port PORT] [--security 0|1|2] [--runs N]
        [--attachment-mb 50] [--count 2000] [--size 20000] [--nagle]

(a) one message with a binary attachment of --attachment-mb MB (10^6 bytes, random, base64
as Python's email package encodes it), (b) --count messages of about --size bytes of plain
text over one connection. Prints MB/s and messages/s per run.

Without --port it starts its own discarding sink (tests/support/smtpsink.py) on a free
loopback port and stops it at the end; with --port it sends to a sink already running there
(the C++ benchmark's SmtpPeer in discard mode, so that both senders meet the same server).
"""

import argparse
import json
import os
import random
import socket
import smtplib
import ssl
import subprocess
import sys
import tempfile
import time
from email.message import EmailMessage

HERE = os.path.dirname(os.path.abspath(__file__))
SINK = os.path.join(HERE, "..", "..", "tests", "support", "smtpsink.py")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_sink(folder, security):
    config = {"port": free_port(), "security": security, "discard": True,
              "spool": os.path.join(folder, "spool"), "sizeLimit": 0}
    if security:
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        config.update(cert=cert, key=key)
    path = os.path.join(folder, "sink.json")
    with open(path, "w") as f:
        json.dump(config, f)
    sink = subprocess.Popen([sys.executable, SINK, path], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    line = sink.stdout.readline()
    if "listening" not in line:
        sys.exit("the sink did not start: " + line + sink.stdout.read())
    return sink, config["port"]


class NoDelaySMTP(smtplib.SMTP):
    def _get_socket(self, host, port, timeout):
        sock = super()._get_socket(host, port, timeout)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock


class NoDelaySMTP_SSL(smtplib.SMTP_SSL):
    def _get_socket(self, host, port, timeout):
        sock = super()._get_socket(host, port, timeout)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock


def connect(port, security, nagle):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # the sink's certificate is made for the run
    # Over TLS a 20 KB message leaves in two records, and with Nagle's algorithm the second
    # waits for the server's delayed ACK (40 ms on Linux): without TCP_NODELAY the loop
    # measures that timer, not the sending.
    if security == 2:
        kind = smtplib.SMTP_SSL if nagle else NoDelaySMTP_SSL
        client = kind("127.0.0.1", port, context=context, timeout=600)
    else:
        kind = smtplib.SMTP if nagle else NoDelaySMTP
        client = kind("127.0.0.1", port, timeout=600)
        if security == 1:
            client.starttls(context=context)
    client.ehlo("bench.example.org")
    return client


def attachment_message(megabytes):
    data = random.Random(1).randbytes(megabytes * 1000 * 1000)
    message = EmailMessage()
    message["From"] = "Sender <sender@example.org>"
    message["To"] = "Receiver <receiver@example.org>"
    message["Subject"] = "A large attachment"
    message.set_content("The file is attached.\n")
    message.add_attachment(data, maintype="application", subtype="octet-stream",
                           filename="large.bin")
    return message, len(data)


def text_messages(count, size):
    messages = []
    for number in range(1, count + 1):
        head = ("From: Sender %d <sender%d@example.org>\r\nTo: receiver@example.org\r\n"
                "Subject: Message %d\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                "Message-ID: <m%d@example.org>\r\nMIME-Version: 1.0\r\n"
                "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
                % (number, number, number, number))
        body = []
        length = len(head)
        line = 0
        while length < size:
            line += 1
            text = ("Line %d of message %d: " % (line, number) + "lorem ipsum " * 7)[:74]
            body.append(text)
            length += 76
        messages.append((head + "\r\n".join(body) + "\r\n").encode("ascii"))
    return messages


def run_attachment(port, security, nagle, megabytes):
    started = time.perf_counter()
    message, attachment = attachment_message(megabytes)
    built = time.perf_counter()
    raw = message.as_bytes(policy=message.policy.clone(linesep="\r\n"))
    encoded = time.perf_counter()
    client = connect(port, security, nagle)
    client.sendmail("sender@example.org", ["receiver@example.org"], raw)
    client.quit()
    sent = time.perf_counter()
    send = sent - encoded
    whole = sent - built
    print("  %d MB attachment: message %.1f MB; encode %.2f s, send %.2f s: %.1f MB/s on the "
          "wire; encode + send %.2f s: %.1f MB/s of attachment (data made in %.2f s)"
          % (megabytes, len(raw) / 1e6, encoded - built, send, len(raw) / 1e6 / send, whole,
             attachment / 1e6 / whole, built - started), flush=True)
    return len(raw) / 1e6 / send, attachment / 1e6 / whole


def run_messages(port, security, nagle, count, size):
    messages = text_messages(count, size)
    total = sum(len(m) for m in messages)
    started = time.perf_counter()
    client = connect(port, security, nagle)
    for raw in messages:
        client.sendmail("sender@example.org", ["receiver@example.org"], raw)
    client.quit()
    elapsed = time.perf_counter() - started
    print("  %d messages of %d bytes: %.2f s: %.0f messages/s (%.1f MB/s)"
          % (count, total // count, elapsed, count / elapsed, total / 1e6 / elapsed), flush=True)
    return count / elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--security", type=int, default=0, choices=(0, 1, 2))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--attachment-mb", type=int, default=50)
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--size", type=int, default=20000)
    parser.add_argument("--nagle", action="store_true",
                        help="leave Nagle's algorithm on, as smtplib does by default")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        sink = None
        port = args.port
        if not port:
            sink, port = start_sink(folder, args.security)
        try:
            for run in range(1, args.runs + 1):
                print("run %d (smtplib, security %d, %s, port %d)"
                      % (run, args.security, "Nagle on" if args.nagle else "TCP_NODELAY", port),
                      flush=True)
                if args.attachment_mb:
                    run_attachment(port, args.security, args.nagle, args.attachment_mb)
                if args.count:
                    run_messages(port, args.security, args.nagle, args.count, args.size)
        finally:
            if sink:
                sink.terminate()
                sink.wait(30)


if __name__ == "__main__":
    main()
