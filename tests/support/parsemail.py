#!/usr/bin/python3
"""Reads messages back the way a receiving mail program does, with Python's email package
(policy=default), and prints what it found as JSON, for tests to compare exactly.

    /usr/bin/python3 parsemail.py PATH...

A PATH is a folder of the SMTP sink (every N.json with its N.eml, in order) or one message
file (its envelope taken from a .json beside it, when there is one). Prints
{"messages": [...], "errors": [...]}; every message:

    name          the file name without .eml
    envelope      {"mailFrom", "rcptTos", "mailOptions", "login", "tls", "heloName"} or null
    size          bytes of the message as received
    headerNames   the top-level header field names in order (one "To" or several)
    from, to, cc, replyTo, sender
                  [{"name", "address"}] from every field of that name, groups flattened
    bcc           whether a Bcc field is there
    subject, date, messageId, mimeVersion
                  the decoded field values, or null when absent
    dateValid     whether Date parses as an RFC 5322 date with a zone
    contentType   the top-level type ("multipart/mixed"); boundary: its boundary or null
    text          the body text as Python decodes it (line ends as sent), or null
    textType, textCharset, textTransferEncoding
    attachments   every other leaf part: {"filename", "contentType", "charset",
                  "transferEncoding", "disposition", "description", "size", "data" (base64)}
    uuencoded     "begin MODE NAME" ... "end" blocks in the text: {"filename", "mode", "data"}
    defects       what the parser complained about, as "Part n: DefectName: text" or
                  "Field: DefectName: text" texts
"""

import base64
import binascii
import email
import email.policy
import email.utils
import json
import os
import re
import sys

ADDRESS_FIELDS = {"from": "From", "to": "To", "cc": "Cc", "replyTo": "Reply-To",
                  "sender": "Sender"}
UU_BEGIN = re.compile(r"^begin ([0-7]{3,4}) (.+?)\r?$")


def addresses(message, field, defects):
    found = []
    for value in message.get_all(field, []):
        try:
            for address in value.addresses:
                found.append({"name": address.display_name, "address": address.addr_spec})
        except Exception as error:  # a header the policy cannot parse
            defects.append("%s: %s" % (field, error))
    return found


def field_text(message, field, defects):
    try:
        value = message.get(field)
    except Exception as error:
        defects.append("%s: %s" % (field, error))
        return None
    return None if value is None else str(value)


def date_is_valid(text):
    if text is None:
        return False
    try:
        when = email.utils.parsedate_to_datetime(text)
    except (TypeError, ValueError, IndexError):
        return False
    return when is not None and when.tzinfo is not None


def uudecode(text):
    blocks = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        begin = UU_BEGIN.match(lines[i])
        i += 1
        if not begin:
            continue
        data = bytearray()
        while i < len(lines) and lines[i].rstrip("\r") != "end":
            line = lines[i].rstrip("\r")
            i += 1
            if not line or line == "`":
                continue
            try:
                data += binascii.a2b_uu(line)
            except binascii.Error:
                # Some encoders leave off the padding of the last line.
                length = (ord(line[0]) - 32) & 63
                data += binascii.a2b_uu(line[0] + line[1:].ljust((length + 2) // 3 * 4))
        i += 1
        blocks.append({"filename": begin.group(2), "mode": begin.group(1),
                       "data": base64.b64encode(bytes(data)).decode("ascii")})
    return blocks


def describe_part(part, defects):
    payload = part.get_payload(decode=True) or b""
    try:
        filename = part.get_filename()
    except Exception as error:
        defects.append("filename: %s" % error)
        filename = None
    return {
        "filename": filename,
        "contentType": part.get_content_type(),
        "charset": part.get_content_charset(),
        "transferEncoding": field_text(part, "Content-Transfer-Encoding", defects),
        "disposition": part.get_content_disposition(),
        "description": field_text(part, "Content-Description", defects),
        "size": len(payload),
        "data": base64.b64encode(payload).decode("ascii"),
    }


def parse(name, raw, envelope):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    defects = []
    result = {"name": name, "envelope": envelope, "size": len(raw),
              "headerNames": list(message.keys())}
    for key, field in ADDRESS_FIELDS.items():
        result[key] = addresses(message, field, defects)
    result["bcc"] = "Bcc" in message
    result["subject"] = field_text(message, "Subject", defects)
    result["date"] = field_text(message, "Date", defects)
    result["dateValid"] = date_is_valid(result["date"])
    result["messageId"] = field_text(message, "Message-ID", defects)
    result["mimeVersion"] = field_text(message, "MIME-Version", defects)
    result["contentType"] = message.get_content_type()
    result["boundary"] = message.get_boundary()

    body = message.get_body(preferencelist=("plain",))
    if body is not None:
        try:
            result["text"] = body.get_content()
        except Exception as error:
            defects.append("text: %s" % error)
            result["text"] = None
        result["textType"] = body.get_content_type()
        result["textCharset"] = body.get_content_charset()
        result["textTransferEncoding"] = field_text(body, "Content-Transfer-Encoding", defects)
    else:
        result["text"] = None
        result["textType"] = result["textCharset"] = result["textTransferEncoding"] = None

    attachments = []
    for part in message.walk():
        if part.is_multipart() or part is body:
            continue
        attachments.append(describe_part(part, defects))
    result["attachments"] = attachments
    result["uuencoded"] = uudecode(result["text"]) if result["text"] else []

    for number, part in enumerate(message.walk()):
        for defect in part.defects:
            defects.append("Part %d: %s: %s" % (number, type(defect).__name__, defect))
        for field in part.keys():
            for value in part.get_all(field, []):
                for defect in getattr(value, "defects", ()):
                    defects.append("%s: %s: %s" % (field, type(defect).__name__, defect))
    result["defects"] = defects
    return result


def read_envelope(path):
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def main():
    messages = []
    errors = []
    for path in sys.argv[1:]:
        if os.path.isdir(path):
            names = sorted(f[:-5] for f in os.listdir(path)
                           if f.endswith(".json") and f != "stats.json")
            files = [(n, os.path.join(path, n + ".eml"), os.path.join(path, n + ".json"))
                     for n in names]
        else:
            stem = path[:-4] if path.endswith(".eml") else path
            files = [(os.path.basename(stem), path, stem + ".json")]
        for name, eml, envelope_path in files:
            try:
                with open(eml, "rb") as f:
                    raw = f.read()
                messages.append(parse(name, raw, read_envelope(envelope_path)))
            except Exception as error:
                errors.append("%s: %s: %s" % (eml, type(error).__name__, error))
    json.dump({"messages": messages, "errors": errors}, sys.stdout)


if __name__ == "__main__":
    main()
