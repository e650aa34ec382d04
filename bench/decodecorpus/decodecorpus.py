#!/usr/bin/python3
# The decode benchmark's corpus: mail as it comes from a server, written by the email package.
#
#   decodecorpus.py FOLDER MEGABYTES
#
# Writes FOLDER/corpus.eml, the messages one after another with CR LF line ends as on the
# wire, and FOLDER/corpus.idx, one line "OFFSET LENGTH" per message. Prints the number of
# messages and the number of parts meant to be kept apart (attachments and HTML bodies).

import email.message
import email.policy
import os
import random
import sys

ENGLISH = ('the of and to in is you that it he was for on are as with his they at be this have '
           'from or one had by word but not what all were we when your can said there use an '
           'each which she do how their if will up other about out many then them these so some '
           'her would make like him into time has look two more write go see number no way could '
           'people meeting report invoice attached please find regards').split()
GERMAN = ('Grüße für Straße schön über Bäume Mädchen Größe Übung Frühstück heißt Rechnung '
          'anbei Besprechung und der die das nicht mit').split()
FRENCH = ('café naïve élève garçon être où déjà Noël forêt très réunion ci-joint facture '
          'bonjour merci à le la les et').split()
RUSSIAN = ('привет встреча отчёт счёт пожалуйста спасибо документ письмо сегодня завтра '
           'вложение и в на с по').split()
JAPANESE = ('会議 報告 請求書 添付 よろしく お願い します 今日 明日 資料 確認 ください '
            'ありがとう ございます').split()

# (charset, words, transfer encodings the text may be sent in)
TEXTS = [
    ('us-ascii', ENGLISH, ['7bit']),
    ('utf-8', ENGLISH + GERMAN + FRENCH, ['quoted-printable', '8bit', 'base64']),
    ('iso-8859-1', ENGLISH + GERMAN + FRENCH, ['quoted-printable', '8bit']),
    ('windows-1252', ENGLISH + FRENCH, ['quoted-printable']),
    ('iso-8859-15', GERMAN + FRENCH, ['quoted-printable']),
    ('koi8-r', RUSSIAN, ['8bit', 'base64']),
    ('utf-8', RUSSIAN, ['base64', 'quoted-printable']),
    ('iso-2022-jp', JAPANESE, ['7bit']),
    ('shift_jis', JAPANESE, ['base64']),
]

NAMES = ['Anna Müller', 'José García', 'Françoise Dupont', 'Иван Петров', '山田 太郎',
         'John Smith', 'Søren Kierkegaard', 'Zoë Brontë', 'Li Wei', 'Mary O\'Brien']

BINARY = [('application', 'pdf', 'pdf'), ('image', 'jpeg', 'jpg'), ('image', 'png', 'png'),
          ('application', 'zip', 'zip'), ('application', 'octet-stream', 'bin'),
          ('application', 'vnd.openxmlformats-officedocument.wordprocessingml.document', 'docx')]


def words(rng, pool, count):
    sep = '' if pool is JAPANESE else ' '
    return sep.join(rng.choice(pool) for _ in range(count))


def text(rng, pool, lines):
    return '\n'.join(words(rng, pool, rng.randint(6, 13)) for _ in range(lines)) + '\n'


def html(rng, pool, paragraphs):
    body = ''.join('<p style="margin:0 0 1em 0">%s <b>%s</b> <a href="https://example.org/%d">%s'
                   '</a></p>\n' % (words(rng, pool, 30), words(rng, pool, 3), rng.randint(1, 9999),
                                   words(rng, pool, 2)) for _ in range(paragraphs))
    return ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><style>body{font-family:sans-serif}'
            '</style></head><body>\n%s</body></html>\n' % body)


def set_text(part, rng, subtype='plain'):
    charset, pool, ctes = rng.choice(TEXTS)
    body = text(rng, pool, rng.randint(10, 120)) if subtype == 'plain' else \
        html(rng, pool, rng.randint(3, 30))
    if subtype == 'html':
        charset, ctes = 'utf-8', ['quoted-printable', 'base64']
    part.set_content(body, subtype=subtype, charset=charset, cte=rng.choice(ctes))
    return pool


def attachment_size(rng):
    # Most attachments are small, a few are large: a log-normal spread, median 11 KB, mean 20 KB.
    return int(min(2_000_000, max(1_000, rng.lognormvariate(9.3, 1.1))))


def message(rng, n):
    m = email.message.EmailMessage()
    for hop in range(rng.randint(1, 3)):
        m['Received'] = ('from mx%d.example.net (mx%d.example.net [192.0.2.%d]) by mail.example.org '
                         'with ESMTPS id %08X for <reader@example.org>; Tue, 22 Dec 2026 10:%02d:%02d '
                         '+0000' % (hop, hop, hop + 1, rng.getrandbits(32), n % 60, hop))
    m['From'] = '%s <sender%d@example.org>' % (rng.choice(NAMES), n % 300)
    m['To'] = 'Reader <reader@example.org>'
    if rng.random() < 0.3:
        m['Cc'] = '%s <cc%d@example.net>, %s <cc%d@example.com>' % (
            rng.choice(NAMES), n % 7, rng.choice(NAMES), n % 11)
    m['Date'] = 'Tue, 22 Dec 2026 %02d:%02d:00 +0100' % (n // 60 % 24, n % 60)
    m['Message-ID'] = '<%d.%08x@example.org>' % (n, rng.getrandbits(32))
    kind = rng.random()
    subject_pool = rng.choice([ENGLISH, ENGLISH, GERMAN, FRENCH, RUSSIAN, JAPANESE])
    m['Subject'] = 'Re: %s %d' % (words(rng, subject_pool, rng.randint(3, 8)), n)
    kept = 0
    if kind < 0.40:
        set_text(m, rng)
    elif kind < 0.50:
        set_text(m, rng, 'html')
        kept = 0  # an HTML-only body is rendered as the display text
    elif kind < 0.70:
        set_text(m, rng)
        alt = email.message.EmailMessage()
        set_text(alt, rng, 'html')
        m.make_alternative()
        m.attach(alt)
        kept = 1
    else:
        set_text(m, rng)
        if rng.random() < 0.3:
            alt = email.message.EmailMessage()
            set_text(alt, rng, 'html')
            m.make_alternative()
            m.attach(alt)
            kept += 1
        for _ in range(rng.choice([1, 1, 1, 2, 2, 3])):
            if rng.random() < 0.25:
                pool = rng.choice([ENGLISH + GERMAN, FRENCH, RUSSIAN])
                rows = '\n'.join(';'.join(words(rng, pool, 2) for _ in range(5))
                                 for _ in range(rng.randint(20, 400))) + '\n'
                m.add_attachment(rows, subtype='csv', charset='utf-8', cte='quoted-printable',
                                 filename='Übersicht %d.csv' % n)
            else:
                maintype, subtype, ext = rng.choice(BINARY)
                name = rng.choice(['report', 'Rechnung', 'photo', 'счёт', 'document'])
                m.add_attachment(rng.randbytes(attachment_size(rng)), maintype=maintype,
                                 subtype=subtype, filename='%s-%d.%s' % (name, n, ext))
            kept += 1
    return m.as_bytes(policy=email.policy.SMTP), kept


def main(folder, megabytes):
    rng = random.Random(20261222)
    # The generator draws its boundaries from the module's own generator: the same corpus
    # every time.
    random.seed(20261222)
    total = n = kept = 0
    with open(os.path.join(folder, 'corpus.eml'), 'wb') as data, \
            open(os.path.join(folder, 'corpus.idx'), 'w') as index:
        while total < megabytes * 1000 * 1000:
            raw, parts = message(rng, n)
            index.write('%d %d\n' % (total, len(raw)))
            data.write(raw)
            total += len(raw)
            kept += parts
            n += 1
    print(n, kept)


if __name__ == '__main__':
    main(sys.argv[1], int(sys.argv[2]))
