"""The other side of the address book exchange tests: Python's vobject and csv modules.

read      vCard on stdin  -> JSON list of cards as vobject parses them
write     JSON entries    -> vCard 3.0 as vobject serialises it
csvread   CSV on stdin    -> JSON list of rows (header first)
csvwrite  JSON rows       -> CSV as the csv module writes it (RFC 4180 quoting, CR LF)
"""
import csv
import io
import json
import sys

import vobject


def card_of(card):
    out = {"fn": "", "family": "", "given": "", "emails": [], "nickname": "", "org": ""}
    for child in card.getChildren():
        name = child.name.upper()
        if name == "FN":
            out["fn"] = child.value
        elif name == "N":
            n = child.value
            given = [n.given] if isinstance(n.given, str) else list(n.given)
            extra = [n.additional] if isinstance(n.additional, str) else list(n.additional)
            out["family"] = n.family if isinstance(n.family, str) else " ".join(n.family)
            out["given"] = " ".join(x for x in given + extra if x)
        elif name == "EMAIL":
            types = [t.lower() for t in child.params.get("TYPE", [])]
            out["emails"].append([child.value, types])
        elif name == "NICKNAME":
            out["nickname"] = child.value
        elif name == "ORG":
            value = child.value
            out["org"] = value[0] if isinstance(value, list) else value
    return out


def main():
    mode = sys.argv[1]
    data = sys.stdin.buffer.read()
    if mode == "read":
        cards = [card_of(c) for c in vobject.readComponents(data.decode("utf-8"))]
        json.dump(cards, sys.stdout, ensure_ascii=False)
    elif mode == "write":
        text = ""
        for e in json.loads(data.decode("utf-8")):
            card = vobject.vCard()
            card.add("n").value = vobject.vcard.Name(family=e["last"], given=e["first"])
            card.add("fn").value = (e["first"] + " " + e["last"]).strip()
            for kind in ("home", "work"):
                if e[kind]:
                    email = card.add("email")
                    email.value = e[kind]
                    email.type_param = kind.upper()
            if e["nick"]:
                card.add("nickname").value = e["nick"]
            if e["org"]:
                card.add("org").value = [e["org"]]
            text += card.serialize()
        sys.stdout.buffer.write(text.encode("utf-8"))
    elif mode == "csvread":
        rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
        json.dump(rows, sys.stdout, ensure_ascii=False)
    elif mode == "csvwrite":
        out = io.StringIO(newline="")
        writer = csv.writer(out, lineterminator="\r\n")
        for row in json.loads(data.decode("utf-8")):
            writer.writerow(row)
        sys.stdout.buffer.write(out.getvalue().encode("utf-8"))


main()
