#pragma once

// How a connection to a mail server is protected; the settings store it as 0, 1, 2.
enum TConnectionSecurity : int
{
    SecurityNone = 0, // plain text (POP3 of RFC 1939)
    SecurityStartTls = 1, // upgraded on the normal port: STLS (RFC 2595), SMTP STARTTLS (RFC 3207)
    SecurityTls = 2, // TLS from the first byte (POP3S, port 995)
};
