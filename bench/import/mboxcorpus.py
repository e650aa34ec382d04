#!/usr/bin/python3
# The import benchmark's corpus and its peer.
#
#   mboxcorpus.py write FILE.mbox MEGABYTES   an mbox of mail as people get it, by the mailbox module
#   mboxcorpus.py parse FILE.mbox             every message parsed by the email package and every
#                                             part decoded into memory; prints the count

import email
import email.message
import email.policy
import mailbox
import random
import sys

WORDS = ('the of and to in is you that it he was for on are as with his they at be this have '
         'from or one had by word but not what all were we when your can said there use an each '
         'which she do how their if will up other about out many then them these so some her '
         'would make like him into time has look two more write go see number no way could people '
         'Grüße naïve café').split()


def paragraph(rng, lines):
    out = []
    for _ in range(lines):
        line = ' '.join(rng.choice(WORDS) for _ in range(rng.randint(6, 13)))
        if rng.random() < 0.02:
            line = 'From ' + line
        out.append(line)
    return '\n'.join(out) + '\n'


def write(path, megabytes):
    rng = random.Random(20261222)
    box = mailbox.mbox(path)
    box.lock()
    total = 0
    n = 0
    while total < megabytes * 1000 * 1000:
        m = email.message.EmailMessage()
        m['From'] = 'Sender %d <sender%d@example.org>' % (n % 300, n % 300)
        m['To'] = 'reader@example.net'
        m['Subject'] = 'Message %d: %s' % (n, ' '.join(rng.choice(WORDS) for _ in range(5)))
        m['Date'] = 'Tue, 22 Dec 2026 %02d:%02d:00 +0100' % (n // 60 % 24, n % 60)
        m['Message-ID'] = '<%d.bench@example.org>' % n
        m.set_content(paragraph(rng, rng.randint(40, 160)))
        if rng.random() < 0.3:
            m.add_attachment(rng.randbytes(rng.randint(12000, 30000)), maintype='application',
                             subtype='octet-stream', filename='file%d.bin' % n)
        data = m.as_bytes()
        box.add(m)
        total += len(data)
        n += 1
    box.flush()
    box.unlock()
    box.close()
    print(n)


def parse(path):
    count = 0
    parse = lambda f: email.message_from_binary_file(f, policy=email.policy.default)
    for msg in mailbox.mbox(path, factory=parse):
        for part in msg.walk():
            if not part.is_multipart():
                part.get_payload(decode=True)
        count += 1
    print(count)


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2], int(sys.argv[3]))
    else:
        parse(sys.argv[2])
