#!/usr/bin/python3
"""Writes the MIME decoder fixtures of tests/mime/data.

For each case: NAME.eml (the message as the POP3 client hands it over: lines
ended by CR LF, dot-stuffing already removed), NAME.json (the expected
Mail_Text lines and attachment records) and NAME.N.bin (the expected bytes of
attachment N, taken from the original payload, not from any decoder).

The generated files are checked in; the tests never run this script.
Run: /usr/bin/python3 tests/mime/data/make_fixtures.py
"""
import base64
import json
import os
import quopri
import random
from email.message import EmailMessage
from email import policy

HERE = os.path.dirname(os.path.abspath(__file__))
CRLF = b"\r\n"

rng = random.Random(20240611)


def blob(n):
    return bytes(rng.randrange(256) for _ in range(n))


PNG = b"\x89PNG\r\n\x1a\n" + blob(3000)
PDF = b"%PDF-1.4\n" + blob(5000) + b"\n%%EOF\n"


def b64lines(data, width=76):
    s = base64.b64encode(data)
    return [s[i:i + width] for i in range(0, len(s), width)]


def lines(text):
    """A message written as a Python text: LF lines become CR LF lines."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    if text.endswith(b"\n"):
        text = text[:-1]
    return text.split(b"\n")


def write(name, raw_lines, text, attachments):
    raw = CRLF.join(raw_lines)
    if not raw.endswith(CRLF):
        raw += CRLF
    with open(os.path.join(HERE, name + ".eml"), "wb") as f:
        f.write(raw)
    atts = []
    for i, a in enumerate(attachments, 1):
        a = dict(a)
        data = a.pop("data")
        fn = "%s.%d.bin" % (name, i)
        with open(os.path.join(HERE, fn), "wb") as f:
            f.write(data)
        rec = {"FileName": "", "ContentType": "text/plain", "Disposition": "",
               "Description": "", "ContentID": ""}
        rec.update(a)
        rec["data"] = fn
        atts.append(rec)
    with open(os.path.join(HERE, name + ".json"), "w", encoding="utf-8") as f:
        json.dump({"text": text, "attachments": atts}, f, ensure_ascii=False, indent=1)
        f.write("\n")


# -- multipart/mixed: quoted-printable text first, a base64 image -----------
body_qp = ("Hallo Welt,\n"
           "dies ist eine l\u00e4ngere Zeile, die der Kodierer mit einem weichen Zeilenumbruch teilen muss, weil sie so lang ist.\n"
           "a=b bleibt a=b.\n"
           "Gr\u00fc\u00dfe\n")
qp = quopri.encodestring(body_qp.encode("utf-8").replace(b"\n", b"\r\n"))
raw = lines(
    "Return-Path: <anna@example.org>\n"
    "From: Anna Beispiel <anna@example.org>\n"
    "To: bert@example.net\n"
    "Subject: Bild vom Wochenende\n"
    "Date: Tue, 11 Jun 2024 10:15:00 +0200\n"
    "X-UIDL: 0001a\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"==b1==\"\n"
    "\n"
    "This is a multi-part message in MIME format.\n"
    "\n"
    "--==b1==\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n") + qp.rstrip(b"\r\n").split(b"\r\n") + lines(
    "--==b1==\n"
    "Content-Type: image/png; name=\"wochenende.png\"\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"wochenende.png\"\n"
    "Content-Description: Ein Bild\n"
    "Content-ID: <img1@example.org>\n"
    "\n") + b64lines(PNG) + lines("--==b1==--\n")
write("mixed_qp_text_and_image", raw, [
    "Return-Path: <anna@example.org>",
    "From: Anna Beispiel <anna@example.org>",
    "To: bert@example.net",
    "Subject: Bild vom Wochenende",
    "Date: Tue, 11 Jun 2024 10:15:00 +0200",
    "X-UIDL: 0001a",
    "MIME-Version: 1.0",
    "Content-Type: multipart/mixed; boundary=\"==b1==\"",
    "",
    "Hallo Welt,",
    "dies ist eine l\u00e4ngere Zeile, die der Kodierer mit einem weichen Zeilenumbruch teilen muss, weil sie so lang ist.",
    "a=b bleibt a=b.",
    "Gr\u00fc\u00dfe",
], [dict(FileName="wochenende.png", ContentType="image/png", Disposition="attachment",
         Description="Ein Bild", ContentID="<img1@example.org>", data=PNG)])

# -- multipart/alternative, text first ---------------------------------------
html = ("<html><head><title>T</title><style>p{color:red}</style></head><body>"
        "<p>Hello <b>there</b>,</p><p>see <a href=\"https://example.com/x\">our site</a>.</p>"
        "</body></html>\n")
raw = lines(
    "From: news@example.com\n"
    "To: bert@example.net\n"
    "Subject: Alternative\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=alt1\n"
    "\n"
    "--alt1\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "Hello there,\n"
    "see our site <https://example.com/x>.\n"
    "--alt1\n"
    "Content-Type: text/html; charset=us-ascii\n"
    "Content-Transfer-Encoding: 7bit\n"
    "\n" + html +
    "--alt1--\n")
write("alternative_plain_then_html", raw, [
    "From: news@example.com",
    "To: bert@example.net",
    "Subject: Alternative",
    "MIME-Version: 1.0",
    "Content-Type: multipart/alternative; boundary=alt1",
    "",
    "Hello there,",
    "see our site <https://example.com/x>.",
], [dict(ContentType="text/html", data=html.rstrip("\n").encode().replace(b"\n", b"\r\n"))])

# -- multipart/alternative, HTML first: the plain part still wins ------------
raw = lines(
    "From: news@example.com\n"
    "Subject: HTML first\n"
    "Content-Type: multipart/alternative;\n"
    "\tboundary=\"alt2\"\n"
    "\n"
    "--alt2\n"
    "Content-Type: text/html\n"
    "\n"
    "<p>Rich</p>\n"
    "--alt2\n"
    "Content-Type: text/plain\n"
    "\n"
    "Plain\n"
    "--alt2--\n")
write("alternative_html_then_plain", raw, [
    "From: news@example.com",
    "Subject: HTML first",
    "Content-Type: multipart/alternative;\tboundary=\"alt2\"",
    "",
    "Plain",
], [dict(ContentType="text/html", data=b"<p>Rich</p>")])

# -- nested: mixed { related { alternative { plain, html }, image }, pdf } ---
msg_html = b"<html><body><p>Look: <img src=\"cid:logo@x\" alt=\"Logo\"></p></body></html>\r\n"
raw = lines(
    "From: Carla <carla@example.com>\n"
    "To: bert@example.net\n"
    "Subject: Nested\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
    "\n"
    "--outer\n"
    "Content-Type: multipart/related; boundary=\"rel\"; type=\"multipart/alternative\"\n"
    "\n"
    "--rel\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\n"
    "\n"
    "--alt\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: 8bit\n"
    "\n"
    "Look: the logo \u2014 and the report.\n"
    "--alt\n"
    "Content-Type: text/html; charset=utf-8\n"
    "Content-Transfer-Encoding: base64\n"
    "\n") + b64lines(msg_html) + lines(
    "--alt--\n"
    "\n"
    "--rel\n"
    "Content-Type: image/png\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-ID: <logo@x>\n"
    "Content-Disposition: inline\n"
    "\n") + b64lines(PNG[:500]) + lines(
    "--rel--\n"
    "--outer\n"
    "Content-Type: application/pdf; name=report.pdf\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment\n"
    "\n") + b64lines(PDF, 64) + lines("--outer--\n")
write("nested_related_alternative_pdf", raw, [
    "From: Carla <carla@example.com>",
    "To: bert@example.net",
    "Subject: Nested",
    "MIME-Version: 1.0",
    "Content-Type: multipart/mixed; boundary=\"outer\"",
    "",
    "Look: the logo \u2014 and the report.",
], [dict(ContentType="text/html", data=msg_html),
    dict(ContentType="image/png", ContentID="<logo@x>", Disposition="inline", data=PNG[:500]),
    dict(FileName="report.pdf", ContentType="application/pdf", Disposition="attachment", data=PDF)])

# -- file names: RFC 2231, continuations, name fallback, encoded words -------
def small_part(ctype, disp, data, extra=""):
    return lines(
        "--names\n"
        "Content-Type: " + ctype + "\n"
        "Content-Transfer-Encoding: base64\n" + extra +
        ("Content-Disposition: " + disp + "\n" if disp else "") +
        "\n") + b64lines(data)

d1, d2, d3, d4, d5, d6 = (blob(10 + i) for i in range(6))
raw = lines(
    "From: x@example.com\n"
    "Subject: names\n"
    "Content-Type: multipart/mixed; boundary=names\n"
    "\n"
    "--names\n"
    "\n"
    "Six files.\n") \
    + small_part("application/pdf", "attachment; filename*=utf-8''%C3%9Cbersicht%20M%C3%A4rz.pdf", d1) \
    + small_part("application/octet-stream",
                 "attachment;\n filename*0*=iso-8859-1''Gr%F6%DFe;\n filename*1*=%20und%20;\n filename*2=\"Weiten.txt\"",
                 d2) \
    + small_part("application/msword; name=\"Bericht.doc\"", "attachment", d3) \
    + small_part("application/octet-stream", "attachment; filename=\"=?utf-8?B?0J/RgNC40LLQtdGCLnR4dA==?=\"", d4) \
    + small_part("text/csv", "attachment; filename=zahlen.csv", d5) \
    + small_part("application/octet-stream", "attachment; filename=\"C:\\\\Users\\\\Bert\\\\..\\\\boot.ini\"", d6) \
    + lines("--names--\n")
write("rfc2231_and_name_fallbacks", raw, [
    "From: x@example.com",
    "Subject: names",
    "Content-Type: multipart/mixed; boundary=names",
    "",
    "Six files.",
], [dict(FileName="\u00dcbersicht M\u00e4rz.pdf", ContentType="application/pdf", Disposition="attachment", data=d1),
    dict(FileName="Gr\u00f6\u00dfe und Weiten.txt", ContentType="application/octet-stream", Disposition="attachment", data=d2),
    dict(FileName="Bericht.doc", ContentType="application/msword", Disposition="attachment", data=d3),
    dict(FileName="\u041f\u0440\u0438\u0432\u0435\u0442.txt", ContentType="application/octet-stream", Disposition="attachment", data=d4),
    dict(FileName="zahlen.csv", ContentType="text/csv", Disposition="attachment", data=d5),
    dict(FileName="boot.ini", ContentType="application/octet-stream", Disposition="attachment", data=d6)])

# -- Latin-1 body, 8bit, Q-encoded ISO-8859-1 subject ------------------------
body = "Sch\u00f6ne Gr\u00fc\u00dfe aus K\u00f6ln,\nund \u00bfqu\u00e9 tal? \u2013 nein: 0x96 ist ein Gedankenstrich in cp1252.\n"
body_bytes = body.replace("\u2013", "\x96").encode("latin-1", errors="strict") if False else \
    "Sch\u00f6ne Gr\u00fc\u00dfe aus K\u00f6ln,\n".encode("latin-1") + b"und \xbfqu\xe9 tal? \x96 Strich\n"
raw = [b"From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.de>",
       b"Subject: =?iso-8859-1?q?=C4rger_mit_=DCmlauten?=",
       b"Content-Type: text/plain; charset=ISO-8859-1",
       b"Content-Transfer-Encoding: 8bit",
       b""] + body_bytes.rstrip(b"\n").split(b"\n")
write("latin1_8bit_body", raw, [
    "From: J\u00f6rg M\u00fcller <joerg@example.de>",
    "Subject: \u00c4rger mit \u00dcmlauten",
    "Content-Type: text/plain; charset=ISO-8859-1",
    "Content-Transfer-Encoding: 8bit",
    "",
    "Sch\u00f6ne Gr\u00fc\u00dfe aus K\u00f6ln,",
    "und \u00bfqu\u00e9 tal? \u2013 Strich",
], [])

# -- UTF-8 body, B and Q words side by side, a character split across words --
snow = "\u2603".encode("utf-8")  # 3 bytes
w1 = base64.b64encode(b"Schnee " + snow[:1]).decode()
w2 = base64.b64encode(snow[1:] + b" heute").decode()
raw = lines(
    "From: =?UTF-8?B?SsO8cmdlbg==?= <j@example.com>\n"
    "To: =?utf-8?q?Bj=C3=B6rn?= <b@example.com>, \"=?utf-8?Q?Ren=C3=A9?=\" <r@example.com>\n"
    "Subject: =?utf-8?B?" + w1 + "?=\n"
    "  =?utf-8?B?" + w2 + "?= und =?utf-8?q?morgen_?= =?us-ascii?q?auch?=\n"
    "Date: Wed, 12 Jun 2024 08:00:00 +0000\n"
    "Content-Type: text/plain; charset=\"utf-8\"\n"
    "Content-Transfer-Encoding: 8bit\n"
    "\n"
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\n"
    "Emoji: \U0001F600\n"
    "Kaputt: =?utf-8?X?bad?= bleibt =?utf-8?q?unvollst\u00e4ndig\n")
write("utf8_body_and_encoded_words", raw, [
    "From: J\u00fcrgen <j@example.com>",
    "To: Bj\u00f6rn <b@example.com>, \"Ren\u00e9\" <r@example.com>",
    "Subject: Schnee \u2603 heute und morgen auch",
    "Date: Wed, 12 Jun 2024 08:00:00 +0000",
    "Content-Type: text/plain; charset=\"utf-8\"",
    "Content-Transfer-Encoding: 8bit",
    "",
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
    "Emoji: \U0001F600",
    "Kaputt: =?utf-8?X?bad?= bleibt =?utf-8?q?unvollst\u00e4ndig",
], [])

# -- KOI8-R: base64 subject, quoted-printable body ---------------------------
ru_subject = "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"
ru_body = "\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435!\n\u042d\u0442\u043e \u043f\u0438\u0441\u044c\u043c\u043e \u0432 \u043a\u043e\u0434\u0438\u0440\u043e\u0432\u043a\u0435 KOI8-R.\n"
ru_qp = quopri.encodestring(ru_body.encode("koi8-r").replace(b"\n", b"\r\n"))
raw = [b"From: ivan@example.ru",
       b"Subject: =?koi8-r?B?" + base64.b64encode(ru_subject.encode("koi8-r")) + b"?=",
       b"Content-Type: text/plain; charset=koi8-r",
       b"Content-Transfer-Encoding: quoted-printable",
       b""] + ru_qp.rstrip(b"\r\n").split(b"\r\n")
write("koi8r_qp_body", raw, [
    "From: ivan@example.ru",
    "Subject: " + ru_subject,
    "Content-Type: text/plain; charset=koi8-r",
    "Content-Transfer-Encoding: quoted-printable",
    "",
] + ru_body.rstrip("\n").split("\n"), [])

# -- base64 text: single part, and first part of a mixed message -------------
t1 = "Erste Zeile\r\nZweite Zeile mit \u00e4\r\n\r\nLetzte Zeile ohne Ende".encode("utf-8")
raw = lines(
    "From: a@example.com\n"
    "Subject: base64 text\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: base64\n"
    "\n") + b64lines(t1, 20)
write("base64_text_single", raw, [
    "From: a@example.com",
    "Subject: base64 text",
    "Content-Type: text/plain; charset=utf-8",
    "Content-Transfer-Encoding: BASE64".replace("BASE64", "base64"),
    "",
    "Erste Zeile",
    "Zweite Zeile mit \u00e4",
    "",
    "Letzte Zeile ohne Ende",
], [])

t2 = "\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430 in windows-1251\r\n".encode("cp1251")
raw = lines(
    "From: a@example.com\n"
    "Subject: base64 text part\n"
    "Content-Type: multipart/mixed; boundary=\"B\"\n"
    "\n"
    "--B\n"
    "Content-Type: text/plain; charset=windows-1251\n"
    "Content-Transfer-Encoding: base64\n"
    "\n") + b64lines(t2) + lines(
    "\n"
    "--B\n"
    "Content-Type: application/octet-stream\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "  AAEC  \n"
    "A#w*Q\n"
    "F\n"
    "--B--\n")
write("base64_text_part_and_junk_base64", raw, [
    "From: a@example.com",
    "Subject: base64 text part",
    "Content-Type: multipart/mixed; boundary=\"B\"",
    "",
    "\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430 in windows-1251",
], [dict(ContentType="application/octet-stream", data=bytes([0, 1, 2, 3, 4, 5]))])

# -- dot lines (already un-stuffed) ------------------------------------------
raw = lines(
    "From: a@example.com\n"
    "Subject: dots\n"
    "\n"
    ".\n"
    "..\n"
    ".hidden file\n"
    "...and more\n"
    "end\n")
write("dot_lines_kept", raw, [
    "From: a@example.com", "Subject: dots", "",
    ".", "..", ".hidden file", "...and more", "end",
], [])

# -- folded headers, the boundary on a continuation line ---------------------
raw = lines(
    "From: \"A very long display name that someone folded\"\n"
    " <long@example.com>\n"
    "To: one@example.com,\n"
    "\ttwo@example.com,\n"
    "  three@example.com\n"
    "Subject: This subject is folded\n"
    " across three\n"
    " lines\n"
    "Content-Type: multipart/mixed;\n"
    "    boundary=\"folded-boundary\"\n"
    "\n"
    "--folded-boundary\n"
    "Content-Type: text/plain;\n"
    " charset=\"iso-8859-15\"\n"
    "Content-Transfer-Encoding:\n"
    " quoted-printable\n"
    "\n"
    "Preis: 10 =A4\n"
    "--folded-boundary\n"
    "Content-Type: application/zip;\n"
    " name=\"archiv.zip\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n") + b64lines(d1) + lines("--folded-boundary--\n")
write("folded_headers", raw, [
    "From: \"A very long display name that someone folded\" <long@example.com>",
    "To: one@example.com,\ttwo@example.com,  three@example.com",
    "Subject: This subject is folded across three lines",
    "Content-Type: multipart/mixed;    boundary=\"folded-boundary\"",
    "",
    "Preis: 10 \u20ac",
], [dict(FileName="archiv.zip", ContentType="application/zip", data=d1)])

# -- unquoted boundary; lines that merely contain it -------------------------
raw = lines(
    "From: a@example.com\n"
    "Subject: unquoted\n"
    "Content-Type: multipart/mixed; boundary=simple\n"
    "\n"
    "preamble --simple inside\n"
    "--simple\n"
    "\n"
    "Text with --simple in the middle\n"
    "--simpler is not the boundary\n"
    "--simple-- neither is this\n"
    "-- \n"
    "Signature\n"
    "--simple  \n"
    "Content-Type: text/plain; name=notes.txt\n"
    "\n"
    "note 1\n"
    "note 2\n"
    "--simple--\n"
    "epilogue line\n")
write("unquoted_boundary_strict_delimiters", raw, [
    "From: a@example.com",
    "Subject: unquoted",
    "Content-Type: multipart/mixed; boundary=simple",
    "",
    "Text with --simple in the middle",
    "--simpler is not the boundary",
    "--simple-- neither is this",
    "-- ",
    "Signature",
    "epilogue line",
], [dict(FileName="notes.txt", data=b"note 1\r\nnote 2")])

# -- uuencoded-looking text stays text ---------------------------------------
import binascii
uu = [b"begin 644 hello.txt"]
src = b"Hello, uuencode!\n" * 4
for i in range(0, len(src), 45):
    uu.append(binascii.b2a_uu(src[i:i + 45]).rstrip(b"\n"))
uu += [b"`", b"end"]
raw = lines("From: old@example.com\nSubject: uu\n\nHere it comes:\n") + uu + lines("Bye\n")
write("uuencoded_text_kept", raw,
      ["From: old@example.com", "Subject: uu", "", "Here it comes:"] + [u.decode() for u in uu] + ["Bye"], [])

# -- HTML only ---------------------------------------------------------------
html_only = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Newsletter</title>\n"
             "<style>\nbody { font: 12px }\n</style><script>var a = '<p>no</p>';</script></head>\n"
             "<body><h1>Gro\u00dfe   Neuigkeiten</h1>\n<!-- a comment <p>hidden</p> -->\n"
             "<p>Erster&nbsp;Absatz mit &amp; und &lt;Zeichen&gt; &#8364; &#x263A; &copy;.</p>"
             "<ul><li>Eins</li><li>Zwei</li></ul>"
             "<p>Zeile<br>Umbruch<br><br>Neu</p>"
             "<p><a href=\"https://example.com/abmelden?a=1&amp;b=2\">Abmelden</a> | "
             "<a href=\"mailto:info@example.com\">info@example.com</a></p>"
             "<table><tr><td>A</td><td>B</td></tr><tr><td>C</td><td>D</td></tr></table>"
             "</body></html>\n")
html_bytes = html_only.encode("utf-8").replace(b"\n", b"\r\n")
qp = quopri.encodestring(html_bytes)
raw = lines(
    "From: news@example.com\n"
    "Subject: HTML only\n"
    "Content-Type: text/html; charset=utf-8\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n") + qp.rstrip(b"\r\n").split(b"\r\n")
write("html_only_rendered", raw, [
    "From: news@example.com",
    "Subject: HTML only",
    "Content-Type: text/html; charset=utf-8",
    "Content-Transfer-Encoding: quoted-printable",
    "",
    "Gro\u00dfe Neuigkeiten",
    "",
    "Erster Absatz mit & und <Zeichen> \u20ac \u263a \u00a9.",
    "",
    "* Eins",
    "* Zwei",
    "",
    "Zeile",
    "Umbruch",
    "",
    "Neu",
    "",
    "Abmelden <https://example.com/abmelden?a=1&b=2> | info@example.com",
    "",
    "A B",
    "C D",
], [dict(ContentType="text/html", data=html_bytes)])

# -- mixed { html, pdf } -----------------------------------------------------
raw = lines(
    "From: a@example.com\n"
    "Subject: html first part\n"
    "Content-Type: multipart/mixed; boundary=m\n"
    "\n"
    "--m\n"
    "Content-Type: text/html; charset=windows-1252\n"
    "\n") + [b"<p>Caf\xe9 \x93quoted\x94</p>"] + lines(
    "--m\n"
    "Content-Type: application/pdf\n"
    "Content-Disposition: attachment; filename=a.pdf\n"
    "Content-Transfer-Encoding: base64\n"
    "\n") + b64lines(PDF[:300]) + lines("--m--\n")
write("mixed_html_first_part", raw, [
    "From: a@example.com",
    "Subject: html first part",
    "Content-Type: multipart/mixed; boundary=m",
    "",
    "Caf\u00e9 \u201cquoted\u201d",
], [dict(ContentType="text/html", data=b"<p>Caf\xe9 \x93quoted\x94</p>"),
    dict(FileName="a.pdf", ContentType="application/pdf", Disposition="attachment", data=PDF[:300])])

# -- no MIME headers at all; unknown charset fallback per line ---------------
raw = [b"From: plain@example.com",
       b"Subject: old style",
       b"",
       b"a = b and c=3D d stay as they are",
       "UTF-8: \u00e4\u00f6\u00fc".encode("utf-8"),
       b"Latin-1: \xe4\xf6\xfc",
       b"=?utf-8?q?not_a_header?="]
write("no_mime_headers_charset_fallback", raw, [
    "From: plain@example.com", "Subject: old style", "",
    "a = b and c=3D d stay as they are",
    "UTF-8: \u00e4\u00f6\u00fc",
    "Latin-1: \u00e4\u00f6\u00fc",
    "=?utf-8?q?not_a_header?=",
], [])

# -- a single-part attachment -------------------------------------------------
raw = lines(
    "From: scanner@example.com\n"
    "Subject: Scan\n"
    "Content-Type: application/pdf; name=\"scan.pdf\"\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"scan.pdf\"\n"
    "\n") + b64lines(PDF)
write("single_part_pdf", raw, [
    "From: scanner@example.com",
    "Subject: Scan",
    "Content-Type: application/pdf; name=\"scan.pdf\"",
    "Content-Transfer-Encoding: base64",
    "Content-Disposition: attachment; filename=\"scan.pdf\"",
    "",
], [dict(FileName="scan.pdf", ContentType="application/pdf", Disposition="attachment", data=PDF)])

# -- broken structure: inner level never closed, part ends in its headers ----
raw = lines(
    "From: a@example.com\n"
    "Subject: broken\n"
    "Content-Type: multipart/mixed; boundary=\"o\"\n"
    "\n"
    "--o\n"
    "Content-Type: multipart/alternative; boundary=\"i\"\n"
    "\n"
    "--i\n"
    "Content-Type: text/plain\n"
    "\n"
    "inner text\n"
    "--o\n"
    "Content-Type: application/x-empty\n"
    "--o\n"
    "Content-Type: text/plain; name=\"t.txt\"\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "soft=\n"
    " break and =3D\n"
    "last line=\n")
write("unclosed_levels_and_empty_part", raw, [
    "From: a@example.com",
    "Subject: broken",
    "Content-Type: multipart/mixed; boundary=\"o\"",
    "",
    "inner text",
], [dict(ContentType="application/x-empty", data=b""),
    dict(FileName="t.txt", data=b"soft break and =\r\nlast line")])

# -- Python's email package: RFC 2231 names and folding as it writes them ----
m = EmailMessage(policy=policy.SMTP)
m["From"] = "Dörte Übel <doerte@example.org>"
m["To"] = "bert@example.net"
m["Subject"] = "Rechnung für März — bitte prüfen, es ist dringend und der Betreff ist lang genug zum Falten"
m["Date"] = "Thu, 13 Jun 2024 09:00:00 +0200"
m.set_content("Anbei die Rechnung.\nGrüße, Dörte\n")
inv = blob(2000)
m.add_attachment(inv, maintype="application", subtype="pdf",
                 filename="Rechnung März 2024 – endgültig mit einem sehr langen Namen.pdf")
m.add_attachment("Zeile 1\nZeile 2 mit ü\n", subtype="plain", filename="notiz.txt")
m.set_boundary("py-boundary-1")
raw_bytes = m.as_bytes()
parsed = __import__("email").message_from_bytes(raw_bytes, policy=policy.default)
hdr_lines = ["%s: %s" % (k, v) for k, v in parsed.items()]
boundary = parsed.get_boundary()
raw = raw_bytes.rstrip(b"\r\n").split(b"\r\n")
write("python_email_package", raw, hdr_lines + [
    "",
    "Anbei die Rechnung.",
    "Grüße, Dörte",
], [dict(FileName="Rechnung März 2024 – endgültig mit einem sehr langen Namen.pdf",
         ContentType="application/pdf", Disposition="attachment", data=inv),
    dict(FileName="notiz.txt", ContentType="text/plain", Disposition="attachment",
         data="Zeile 1\r\nZeile 2 mit ü\r\n".encode("utf-8"))])  # the part's own last line end

print("fixtures written to", HERE)
