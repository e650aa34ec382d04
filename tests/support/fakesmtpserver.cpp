/*
 * Builds step lists for the scripted server that callers join into one dialogue: greeting(), then
 * envelope(), then dataAndQuit(). "S:" steps are the server's lines, "C:" steps the client's.
 */
#include "fakesmtpserver.h"

using namespace Qt::StringLiterals;

QStringList FakeSmtpServer::greeting(const QStringList &extensions)
{
    QStringList steps { u"S: 220 fake.example ESMTP ready"_s, u"C: *"_s };
    if (extensions.isEmpty())
        return steps << u"S: 250 fake.example"_s;
    steps << u"S: 250-fake.example"_s;
    // A hyphen after 250 announces further lines, so only the last extension gets a space; without
    // it the client would keep waiting.
    for (qsizetype i = 0; i < extensions.size(); ++i)
        steps << (i + 1 < extensions.size() ? u"S: 250-"_s : u"S: 250 "_s) + extensions.at(i);
    return steps;
}

QStringList FakeSmtpServer::envelope(const QString &from, const QStringList &recipients)
{
    QStringList steps { u"C: MAIL FROM:<%1>"_s.arg(from), u"S: 250 OK"_s };
    for (const QString &r : recipients)
        steps << u"C: RCPT TO:<%1>"_s.arg(r) << u"S: 250 OK"_s;
    return steps;
}

QStringList FakeSmtpServer::dataAndQuit()
{
    return { u"C: DATA"_s, u"S: 354 go ahead"_s, u"DATA"_s, u"S: 250 queued"_s, u"C: QUIT"_s,
        u"S: 221 bye"_s, u"CLOSE"_s };
}
