#!/usr/bin/python3
"""A real SMTP server for tests and benchmarks, on aiosmtpd (Debian's python3-aiosmtpd).

    /usr/bin/python3 smtpsink.py CONFIG.json

CONFIG.json (every key but "port" optional):
    host              "127.0.0.1"
    port              the port to listen on
    security          0 plain, 1 STARTTLS offered (RFC 3207), 2 TLS from the first byte (RFC 8314)
    cert, key         PEM files of the certificate (security 1 and 2)
    requireStartTls   security 1: every command but EHLO/HELO/NOOP/QUIT/STARTTLS before
                      STARTTLS gets "530 Must issue a STARTTLS command first"
    users             {"user": "password"}: AUTH PLAIN and LOGIN offered and checked (RFC 4954)
    authRequired      MAIL, RCPT and DATA without a successful AUTH get 530
    authOverClear     security 1: AUTH offered before STARTTLS too (default: only after it)
    authMechanisms    the mechanisms offered, of "PLAIN" and "LOGIN" (default both)
    refuseRecipients  addresses (any case) that RCPT TO refuses with "550 5.1.1 ..."
    refuseDataCommand a whole reply line ("554 5.3.0 No") sent to DATA in place of 354
    refuseData        a whole reply line sent after the final "." in place of 250
    sizeLimit         largest message in bytes, announced as SIZE (default 256 MiB, 0 none)
    spool             folder that receives every accepted message as N.eml (the DATA bytes,
                      dot-stuffing removed, line ends as sent) and then N.json (the envelope);
                      a message is complete once its .json is there
    discard           accept and count messages without writing them (benchmarks); the counts
                      go to SPOOL/stats.json when the server stops
    hostname          the name in the greeting and the EHLO reply (default "localhost")

A message with a line over 1000 bytes with its CR LF (RFC 5321 §4.5.3.1.6) gets "500 Line
too long" after its final "." and is not kept; the discarding sink does not look.

Stopped by SIGTERM or SIGINT. A port that is taken ends it with the system's "address
already in use" text on standard error, which the C++ fixture looks for to try another.
"""

import json
import os
import signal
import socket
import ssl
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, config):
        self.config = config
        self.spool = config.get("spool")
        self.discard = bool(config.get("discard"))
        self.refused = {a.lower() for a in config.get("refuseRecipients", [])}
        self.refuse_data = config.get("refuseData")
        self.users = config.get("users") or {}
        self.offers_auth = bool(self.users or config.get("authRequired"))
        self.count = 0
        self.bytes = 0
        self.recipients = 0

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        # A refusal must leave the reply to the server (handled=False), or none is sent.
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user = auth_data.login.decode("utf-8", "surrogateescape")
        password = auth_data.password.decode("utf-8", "surrogateescape")
        if user in self.users and self.users[user] == password:
            return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if not self.offers_auth:
            # aiosmtpd announces an empty "AUTH" when every mechanism is left out.
            responses = [r for r in responses if not r.startswith("250-AUTH")]
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.refuse_data:
            return self.refuse_data
        data = envelope.original_content
        self.counted(len(data), len(envelope.rcpt_tos))
        number = self.count
        base = os.path.join(self.spool, "%06d" % number)
        # The envelope is written last: the C++ side counts a message once its .json exists.
        write_atomically(base + ".eml", data)
        login = None
        if session.authenticated and isinstance(session.auth_data, LoginPassword):
            login = session.auth_data.login.decode("utf-8", "surrogateescape")
        envelope_record = {
            "mailFrom": envelope.mail_from,
            "mailOptions": envelope.mail_options,
            "rcptTos": envelope.rcpt_tos,
            "login": login,
            "tls": server._tls_protocol is not None or self.config.get("security") == 2,
            "heloName": session.host_name,
        }
        write_atomically(base + ".json", json.dumps(envelope_record).encode("utf-8"))
        return "250 2.0.0 OK: queued as %d" % number

    def counted(self, size, recipients):
        self.count += 1
        self.bytes += size
        self.recipients += recipients

    def write_stats(self):
        if not self.discard or not self.spool:
            return
        stats = {"messages": self.count, "bytes": self.bytes, "recipients": self.recipients}
        write_atomically(os.path.join(self.spool, "stats.json"), json.dumps(stats).encode())


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


class SinkSMTP(SMTP):
    # RFC 5321 §4.5.3.1.6: a text line is at most 1000 bytes with its CR LF (aiosmtpd lets
    # one more through). A longer line gets "500 Line too long" after the final ".".
    line_length_limit = 1000
    refuse_data_command = None

    async def smtp_DATA(self, arg):
        # Only once the command would otherwise be answered with 354: a DATA out of order
        # keeps aiosmtpd's own replies.
        if (self.refuse_data_command and not arg and self.session.host_name
                and self.envelope.rcpt_tos
                and not (self._auth_required and not self.session.authenticated)):
            await self.push(self.refuse_data_command)
            return
        if self.event_handler.discard and not self.event_handler.refuse_data:
            await self.discard_data(arg)
            return
        await super().smtp_DATA(arg)

    async def discard_data(self, arg):
        # aiosmtpd reads DATA a line at a time in Python, which makes the server, not the
        # client, the limit of a benchmark; a discarding sink looks only for the final ".".
        if await self.check_helo_needed() or await self.check_auth_needed("DATA"):
            return
        if not self.envelope.rcpt_tos:
            await self.push("503 Error: need RCPT command")
            return
        if arg:
            await self.push("501 Syntax: DATA")
            return
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        reader = self._reader
        line_limit = reader._limit
        # The data starts at a line start: a CR LF before it lets one search find the end of
        # an empty message too.
        reader._buffer[:0] = b"\r\n"
        reader._limit = 1 << 40
        try:
            chunk = await reader.readuntil(b"\r\n.\r\n")
        finally:
            reader._limit = line_limit
        # Every line that starts with "." carries a dot of the client's dot-stuffing.
        size = len(chunk) - 5 - chunk.count(b"\r\n.", 0, len(chunk) - 3)
        self.event_handler.counted(size, len(self.envelope.rcpt_tos))
        self._set_post_data_state()
        await self.push("250 2.0.0 OK: discarded")


class SinkController(Controller):
    """Serves on a socket bound beforehand: aiosmtpd's own bind reports a taken port only
    after its ready timeout."""

    def __init__(self, handler, listener, **kwargs):
        self.listener = listener
        super().__init__(handler, **kwargs)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self.listener,
                                       ssl=self.ssl_context)

    def factory(self):
        smtp = SinkSMTP(self.handler, **self.SMTP_kwargs)
        smtp.refuse_data_command = self.handler.config.get("refuseDataCommand")
        return smtp


def server_context(config):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(config["cert"], config["key"])
    return context


def main():
    # aiosmtpd sets its own deprecated session.login_data on every login.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    security = int(config.get("security", 0))
    sink = Sink(config)
    size_limit = config.get("sizeLimit", 256 * 1024 * 1024)
    smtp_args = {
        "data_size_limit": size_limit or None,
        "decode_data": False,
        # aiosmtpd counts only STARTTLS as TLS: over TLS from the first byte it would never
        # offer AUTH.
        "auth_require_tls": security == 1 and not config.get("authOverClear"),
        "auth_required": bool(config.get("authRequired")),
    }
    if sink.offers_auth:
        smtp_args["authenticator"] = sink.authenticate
        offered = config.get("authMechanisms") or ["PLAIN", "LOGIN"]
        smtp_args["auth_exclude_mechanism"] = [m for m in ["PLAIN", "LOGIN"] if m not in offered]
    else:
        # No user table: AUTH not offered, as on a server without accounts.
        smtp_args["auth_exclude_mechanism"] = ["PLAIN", "LOGIN"]
    controller_args = {}
    if security == 1:
        smtp_args["tls_context"] = server_context(config)
        smtp_args["require_starttls"] = bool(config.get("requireStartTls"))
    elif security == 2:
        controller_args["ssl_context"] = server_context(config)
    if sink.spool:
        os.makedirs(sink.spool, exist_ok=True)

    # Blocked before the server's thread starts, so that the thread inherits the mask and
    # the main thread alone takes the signal in sigwait.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    host = config.get("host", "127.0.0.1")
    # The protocol named, as aiosmtpd's own bind does: asyncio sets TCP_NODELAY only on
    # sockets that say they are TCP, and without it each line of a multi-line reply after the
    # first waits for the client's delayed ACK (40 ms per EHLO).
    listener = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET,
                             socket.SOCK_STREAM, socket.IPPROTO_TCP)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind((host, int(config["port"])))
        listener.listen(128)
    except OSError as error:
        print("smtpsink: cannot listen on %s:%s: %s" % (host, config["port"], error),
              file=sys.stderr, flush=True)
        sys.exit(1)
    controller = SinkController(
        sink,
        listener,
        hostname=host,
        port=int(config["port"]),
        server_hostname=config.get("hostname", "localhost"),
        ready_timeout=30,
        **controller_args,
        **smtp_args,
    )
    controller.start()
    print("smtpsink: listening on %s:%s" % (host, config["port"]), flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()
    sink.write_stats()


if __name__ == "__main__":
    main()
