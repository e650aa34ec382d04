#!/usr/bin/python3
# Mail files as other programs write them, and their reading by Python's email package.
#
#   mboxfixture.py write FORMAT LINEEND OUT   FORMAT: mboxo, mboxrd or maildir; LINEEND: lf, crlf
#       writes the corpus below and prints, as JSON, what a reader must find in it
#   mboxfixture.py parse FILE.mbox
#       prints, as JSON, every message of the file as the email package reads it

import base64
import email.message
import email.policy
import json
import mailbox
import os
import re
import sys

BINARY = bytes(range(256)) * 40 + b'\r\n\x00 end'
TEXT_FILE = 'first line\r\nFrom inside an attachment\r\n>From too\r\nlast line\r\n'


def corpus():
    msgs = []
    m = email.message.EmailMessage()
    m['From'] = 'Ann Smith <ann@example.org>'
    m['To'] = 'Bob <bob@example.net>'
    m['Subject'] = 'Plain lines'
    m['Date'] = 'Tue, 22 Dec 2026 10:00:00 +0100'
    m.set_content('Hello Bob,\nFrom here on a line begins with From.\n>From quoted once\n'
                  '>>From quoted twice\n\nFrom the end\n')
    msgs.append(m)

    m = email.message.EmailMessage()
    m['From'] = 'Jörg Müller <joerg@example.de>'
    m['To'] = 'ann@example.org'
    m['Subject'] = 'Grüße aus Köln ✓'
    m['Date'] = 'Wed, 23 Dec 2026 11:30:00 +0000'
    m.set_content('Schöne Grüße,\nFrom Köln with a very long line ' + 'x' * 100 + '\nJörg\n',
                  cte='quoted-printable')
    msgs.append(m)

    m = email.message.EmailMessage()
    m['From'] = 'carol@example.com'
    m['To'] = 'ann@example.org'
    m['Subject'] = 'Two files'
    m['Date'] = 'Thu, 24 Dec 2026 08:15:00 -0500'
    m.set_content('The files are attached.\nFrom Carol\n')
    m.add_attachment(BINARY, maintype='application', subtype='octet-stream', filename='data.bin')
    m.add_attachment(TEXT_FILE.encode(), maintype='text', subtype='plain', filename='notes.txt',
                     cte='base64')
    msgs.append(m)

    m = email.message.EmailMessage()
    m['From'] = 'Ann Smith <ann@example.org>'
    m['To'] = 'carol@example.com'
    m['Subject'] = 'Empty lines at the end'
    m['Date'] = 'Fri, 25 Dec 2026 00:00:00 +0000'
    m.set_content('Two empty lines follow.\n\n\n')
    msgs.append(m)
    return msgs


def body_lines(text):
    lines = text.replace('\r\n', '\n').split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    return lines


def describe(m):
    part = m.get_body(('plain',))
    files = []
    for a in m.iter_attachments():
        files.append({'name': a.get_filename(), 'type': a.get_content_type(),
                      'data': base64.b64encode(a.get_payload(decode=True)).decode()})
    return {'subject': str(m['Subject']), 'from': str(m['From']),
            'text': body_lines(part.get_content()) if part else [], 'files': files}


def mboxrd_quote(data):
    return re.sub(rb'(?m)^(>*From )', rb'>\1', data)


def write(fmt, lineend, out):
    msgs = corpus()
    sep = '\r\n' if lineend == 'crlf' else '\n'
    expected = [describe(m) for m in msgs]
    if fmt == 'mboxo':
        # What Python's mailbox writes: "From " quoted, ">From " left alone, so a reader cannot
        # tell a quoted line from one that began with ">From " (RFC 4155 section 2).
        box = mailbox.mbox(out)
        for m in msgs:
            box.add(m)
        box.flush()
        box.close()
        if lineend == 'crlf':
            data = open(out, 'rb').read().replace(b'\n', b'\r\n')
            open(out, 'wb').write(data)
        for e in expected:
            e['text'] = [re.sub(r'^>(>*From )', r'\1', l) for l in e['text']]
    elif fmt == 'mboxrd':
        with open(out, 'wb') as f:
            for m in msgs:
                data = m.as_bytes(policy=m.policy.clone(linesep=sep))
                f.write(b'From MAILER-DAEMON Thu Jan  1 00:00:00 1970' + sep.encode())
                f.write(mboxrd_quote(data))
                if not data.endswith(sep.encode()):
                    f.write(sep.encode())
                f.write(sep.encode())
    elif fmt == 'maildir':
        box = mailbox.Maildir(out, create=True)
        for i, m in enumerate(msgs):
            msg = mailbox.MaildirMessage(m)
            key = box.add(msg)
            # Names sort by arrival, as a delivery agent's would.
            path = box._lookup(key)
            os.rename(os.path.join(out, path),
                      os.path.join(out, 'new' if i % 2 == 0 else 'cur', '%04d.%s' % (i, key)))
            box._refresh()
        if lineend == 'crlf':
            for sub in ('new', 'cur'):
                for name in os.listdir(os.path.join(out, sub)):
                    p = os.path.join(out, sub, name)
                    data = open(p, 'rb').read()
                    open(p, 'wb').write(data.replace(b'\n', b'\r\n'))
    print(json.dumps(expected))


def parse(path):
    result = []
    for m in mailbox.mbox(path, factory=None):
        # The mailbox module leaves the quoting as it is; the file is mboxrd.
        data = re.sub(rb'(?m)^>(>*From )', rb'\1', m.as_bytes())
        msg = email.message_from_bytes(data, policy=email.policy.default)
        result.append(describe(msg))
    print(json.dumps(result))


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        parse(sys.argv[2])
