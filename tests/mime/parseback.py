"""Reads one message file with Python's email package (policy=default) and prints what a
receiver gets from it as JSON: the header recipients, the subject, the text and every
attachment's name and bytes (uuencoded parts decoded), and the defects found."""

import base64
import binascii
import email
import json
import sys
from email import policy


def addresses(msg, name):
    header = msg[name]
    if header is None:
        return None
    return [[a.display_name, a.addr_spec] for a in header.addresses]


def uudecode(data):
    out = bytearray()
    lines = data.split(b"\n")
    inside = False
    for line in lines:
        line = line.rstrip(b"\r")
        if not inside:
            inside = line.startswith(b"begin ")
            continue
        if line == b"end":
            break
        if not line:
            continue
        out += binascii.a2b_uu(line)
    return bytes(out)


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=policy.default)
    result = {
        "from": addresses(msg, "from"),
        "to": addresses(msg, "to"),
        "cc": addresses(msg, "cc"),
        "bcc": msg["bcc"] is not None,
        "to_fields": len(msg.get_all("to") or []),
        "cc_fields": len(msg.get_all("cc") or []),
        "subject": msg["subject"],
        "date": msg["date"].datetime.isoformat() if msg["date"] else None,
        "message_id": msg["message-id"],
        "text": None,
        "attachments": [],
        "defects": [],
    }
    for part in msg.walk():
        result["defects"] += [type(d).__name__ + ": " + str(d) for d in part.defects]
        for value in part.values():
            for d in getattr(value, "defects", ()):
                result["defects"].append(type(d).__name__ + ": " + str(d))
    body = msg.get_body(preferencelist=("plain",))
    if body is not None and not body.is_attachment():
        result["text"] = body.get_content()
    for part in msg.iter_attachments():
        data = part.get_payload(decode=True)
        if data.startswith(b"=" * 61) and b"\nbegin 666 " in data:
            data = uudecode(data)
        result["attachments"].append(
            {
                "name": part.get_filename(),
                "type": part.get_content_type(),
                "description": part["content-description"],
                "data": base64.b64encode(data).decode("ascii"),
            }
        )
    json.dump(result, sys.stdout)


main()
