// Mail in and out of the store: mbox files and maildir folders written by Python's mailbox
// module taken in as received mail, a mailbox written out as mboxrd and read back by Python's
// email package, and the round trip that gives the same file.

#include "core/addrbook/addressbook.h"
#include "core/settings/address.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/mailexchange.h"
#include "tempstore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The path is built from MAVREL_SOURCE_DIR at run time. With the variable unset it starts at
// "/tests", the script is not found there and runFixture gives an empty array.
QString fixtureScript()
{
    return qEnvironmentVariable("MAVREL_SOURCE_DIR") + u"/tests/workflow/mboxfixture.py";
}

// A script that does not start, times out, crashes or exits with an error gives an empty array,
// its error output going to the test log; output that is no JSON array gives an empty one too.
// Callers therefore check the size, or compare it with a count, before they rely on a loop over
// the result.
QJsonArray runFixture(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList { fixtureScript() } + args);
    // The wait comes first because the exit status and code mean something only after the process
    // has ended, and the status before the code because a crashed process has no valid code.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that
// expects data sees the failure as a mismatch.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A store of the primary mailboxes with its attachment store and address book.
struct Store
{
    // Declared first because attachments is built from mail.home(): members are constructed in
    // this order and destroyed in reverse, so the folder outlives the attachment store that works
    // in it.
    TempStore mail;
    TAttachmentManager attachments { mail.home() };
    TAddressBook book;
    Store() { book.setDirectory(mail.home()); }

    // Takes the mail into the inbox. With addSenders false the import gets a null pointer in place
    // of the book, which must leave the book without entries.
    MailExchange::ImportResult import(const QString &source, bool addSenders = true)
    {
        return MailExchange::importMail(
            *mail.store, attachments, addSenders ? &book : nullptr, PrimaryMailbox::Inbox, source);
    }
    MailExchange::ExportResult exportTo(const QString &file)
    {
        return MailExchange::exportMbox(*mail.store, attachments, PrimaryMailbox::Inbox, file);
    }
};

// Gives the first match above the body, ignoring case: for "Subject: Hi" the seven letters of the
// name and the two of ": " are cut off, leaving "Hi". A continuation line is not joined on, and a
// missing header gives a null string, which compares equal to an empty one.
QString headerValue(const QStringList &text, const QString &name)
{
    for (const QString &line : text) {
        // The first empty line ends the header; without this stop a body line that starts like a
        // header could be taken for one.
        if (line.isEmpty())
            break;
        if (line.startsWith(name + u": ", Qt::CaseInsensitive))
            return line.mid(name.size() + 2);
    }
    return {};
}

// A null string equals an empty one, so indexOf finds the line between header and body: for {
// "Subject: x", "", "body" } that is index 1, and mid(2) leaves "body". Later empty lines stay
// part of the body. Text without an empty line has no body.
QStringList bodyOf(const QStringList &text)
{
    const qsizetype empty = text.indexOf(QString());
    return empty < 0 ? QStringList() : text.mid(empty + 1);
}

QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &x : v.toArray())
        out.append(x.toString());
    return out;
}

// Every message of the inbox against what the writer of the file put in. A sender written
// without a name comes back from an export as "<address>": fromAddress compares addresses.
void checkStored(Store &s, const QJsonArray &expected, bool fromAddress = false)
{
    const int count = s.mail.store->counters(PrimaryMailbox::Inbox).count;
    // A mismatch returns before the loop, so expected.at(n - 1) stays in range. The return leaves
    // this helper only: the test counts as failed, but its function runs on.
    QCOMPARE(count, int(expected.size()));
    // Messages in the store count from 1, the fixture's array from 0.
    for (int n = 1; n <= count; ++n) {
        const QJsonObject e = expected.at(n - 1).toObject();
        const std::optional<MessageRecord> r = s.mail.store->read(PrimaryMailbox::Inbox, n);
        QVERIFY(r);
        QCOMPARE(r->Flag, 'U');
        QCOMPARE(headerValue(r->Text, QStringLiteral("Subject")), e.value(u"subject").toString());
        if (fromAddress)
            QCOMPARE(
                SplitAddress(r->From).address, SplitAddress(e.value(u"from").toString()).address);
        else
            QCOMPARE(r->From, e.value(u"from").toString());
        QCOMPARE(bodyOf(r->Text), strings(e.value(u"text")));
        const QJsonArray files = e.value(u"files").toArray();
        // An AttachStart of 0 means no attachment; otherwise both ends belong to the range, so 3
        // to 4 is two files and 3 to 3 is one.
        QCOMPARE(r->AttachStart == 0 ? 0 : r->AttachEnd - r->AttachStart + 1, int(files.size()));
        for (qsizetype k = 0; k < files.size(); ++k) {
            const QJsonObject f = files.at(k).toObject();
            TMIMEAttachment att;
            // The attachments of a message have consecutive numbers in the order of the fixture's
            // list, so file k has the number AttachStart + k.
            QVERIFY(s.attachments.ReadAttachment(r->AttachStart + int(k), att));
            QCOMPARE(att.FileName, f.value(u"name").toString());
            QCOMPARE(att.ContentType, f.value(u"type").toString());
            const QByteArray data = QByteArray::fromBase64(f.value(u"data").toString().toLatin1());
            // The bytes are read from the data file itself and the recorded size is compared
            // separately, so a good file with a wrong record fails as well.
            QCOMPARE(fileBytes(att.Location), data);
            QCOMPARE(att.Size, qint32(data.size()));
        }
    }
}

} // namespace

// Each test makes its own temporary folder and its own Store, so none depends on what another left
// behind or on their order.
class TestMailExchange : public QObject
{
    Q_OBJECT

private slots:
    void importsAsReceived_data();
    void importsAsReceived();
    void sendersOnlyWithAddressBook();
    void roundTripGivesTheSameFile_data();
    void roundTripGivesTheSameFile();
    void exportReadByPythonEmail();
    void deletedAttachmentLeftOut();
    void refusesWhatIsNoMailFile();
};

// Both columns go to the fixture script as they stand, as its format and line end arguments.
void TestMailExchange::importsAsReceived_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("mboxo from the mailbox module, LF") << "mboxo"
                                                       << "lf";
    QTest::newRow("mboxo, CR LF") << "mboxo"
                                  << "crlf";
    QTest::newRow("mboxrd quoting, LF") << "mboxrd"
                                        << "lf";
    QTest::newRow("mboxrd quoting, CR LF") << "mboxrd"
                                           << "crlf";
    QTest::newRow("maildir, new and cur by name") << "maildir"
                                                  << "lf";
    QTest::newRow("maildir, CR LF") << "maildir"
                                    << "crlf";
}

// The script writes four messages and prints what it put in; the import is then held against that
// in three steps: its own counts, the stored messages with their attachments, and the address
// book.
void TestMailExchange::importsAsReceived()
{
    QFETCH(QString, format);
    QFETCH(QString, lineEnd);
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("mail"));
    const QJsonArray expected = runFixture({ QStringLiteral("write"), format, lineEnd, source });
    // Stops here when the script failed, before an import from a path where nothing was written.
    QCOMPARE(expected.size(), 4);
    Store s;
    const MailExchange::ImportResult r = s.import(source);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.messages, 4);
    QCOMPARE(r.stored, 4);
    QVERIFY(r.skipped.isEmpty());
    checkStored(s, expected);
    // The senders as the receive pass adds them: one entry each of those with a first and a
    // last name.
    QCOMPARE(s.book.NumEntries(), 2);
    // FindEntry gives the number of the entry, counted from 1, so a value above 0 means found.
    QVERIFY(s.book.FindEntry(
                QStringLiteral("Ann"), QStringLiteral("Smith"), QStringLiteral("ann@example.org"))
        > 0);
    QVERIFY(s.book.FindEntry(QStringLiteral("Jörg"), QStringLiteral("Müller"),
                QStringLiteral("joerg@example.de"))
        > 0);
}

void TestMailExchange::sendersOnlyWithAddressBook()
{
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("in.mbox"));
    // The description itself is not needed here, but an empty one means the script failed and
    // there is no file to import.
    QVERIFY(!runFixture(
        { QStringLiteral("write"), QStringLiteral("mboxrd"), QStringLiteral("lf"), source })
                 .isEmpty());
    Store s;
    QVERIFY(s.import(source, false).ok);
    QCOMPARE(s.mail.store->counters(PrimaryMailbox::Inbox).count, 4);
    // The folder is set again after the import, so that the zero also covers what the import could
    // have written there, not just the object it was never given.
    s.book.setDirectory(s.mail.home());
    QCOMPARE(s.book.NumEntries(), 0);
}

void TestMailExchange::roundTripGivesTheSameFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("from mboxrd, CR LF") << "mboxrd"
                                        << "crlf";
    QTest::newRow("from mboxo, LF") << "mboxo"
                                    << "lf";
    QTest::newRow("from maildir") << "maildir"
                                  << "lf";
}

// The path is source, first store, a.mbox, second store, b.mbox. The two exports are compared byte
// for byte, not with the source, whose format and line ends may differ from what the export
// writes.
void TestMailExchange::roundTripGivesTheSameFile()
{
    QFETCH(QString, format);
    QFETCH(QString, lineEnd);
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("in"));
    const QJsonArray expected = runFixture({ QStringLiteral("write"), format, lineEnd, source });
    Store first;
    QVERIFY(first.import(source).ok);
    const QString a = tmp.filePath(QStringLiteral("a.mbox"));
    const MailExchange::ExportResult ea = first.exportTo(a);
    QVERIFY2(ea.ok, qPrintable(ea.error));
    QCOMPARE(ea.messages, 4);
    Store second;
    QVERIFY(second.import(a).ok);
    // What the exported file carries in is what the first import stored.
    checkStored(second, expected, true);
    const QString b = tmp.filePath(QStringLiteral("b.mbox"));
    QVERIFY(second.exportTo(b).ok);
    const QByteArray bytesA = fileBytes(a);
    // A body line that starts with "From " must get a ">" or it would read as the start of a new
    // message. This check also proves that a.mbox was read: two unreadable files would both give
    // empty arrays and compare equal at the end.
    QVERIFY(bytesA.contains("\n>From here on"));
    // ">From quoted once" as the writer put it (mboxo files lose its ">"), quoted once more.
    const QString quoted = strings(expected.at(0).toObject().value(u"text")).at(2);
    // The newlines on both sides make this match a whole line: a stored ">From quoted once" must
    // be there as ">>From quoted once".
    QVERIFY(bytesA.contains(QByteArray("\n>" + quoted.toUtf8() + "\n")));
    QCOMPARE(fileBytes(b), bytesA);
}

// Reads the export with a parser other than the program's own importer, so a mistake that export
// and import share does not cancel out as it could in the round trip.
void TestMailExchange::exportReadByPythonEmail()
{
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("in.mbox"));
    const QJsonArray expected = runFixture(
        { QStringLiteral("write"), QStringLiteral("mboxrd"), QStringLiteral("lf"), source });
    Store s;
    QVERIFY(s.import(source).ok);
    const QString out = tmp.filePath(QStringLiteral("out.mbox"));
    QVERIFY(s.exportTo(out).ok);
    const QJsonArray parsed = runFixture({ QStringLiteral("parse"), out });
    // Equal sizes keep expected.at(n) in range below.
    QCOMPARE(parsed.size(), expected.size());
    for (qsizetype n = 0; n < parsed.size(); ++n) {
        const QJsonObject p = parsed.at(n).toObject();
        const QJsonObject e = expected.at(n).toObject();
        QCOMPARE(p.value(u"subject").toString(), e.value(u"subject").toString());
        QCOMPARE(p.value(u"from").toString(), e.value(u"from").toString());
        QCOMPARE(strings(p.value(u"text")), strings(e.value(u"text")));
        const QJsonArray got = p.value(u"files").toArray();
        const QJsonArray want = e.value(u"files").toArray();
        QCOMPARE(got.size(), want.size());
        for (qsizetype k = 0; k < got.size(); ++k) {
            const QJsonObject g = got.at(k).toObject();
            const QJsonObject w = want.at(k).toObject();
            QCOMPARE(g.value(u"name"), w.value(u"name"));
            QCOMPARE(g.value(u"type"), w.value(u"type"));
            QByteArray gotData = QByteArray::fromBase64(g.value(u"data").toString().toLatin1());
            QByteArray wantData = QByteArray::fromBase64(w.value(u"data").toString().toLatin1());
            // A text part sent as lines ends them as the file does: LF in this one.
            if (w.value(u"type").toString().startsWith(u"text/"))
                wantData.replace("\r\n", "\n");
            QCOMPARE(gotData, wantData);
        }
    }
}

// Releases the first of the two attachments of the third message. The export must still succeed
// with all four messages, count the missing file and write the remaining one.
void TestMailExchange::deletedAttachmentLeftOut()
{
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("in.mbox"));
    QVERIFY(!runFixture(
        { QStringLiteral("write"), QStringLiteral("mboxrd"), QStringLiteral("lf"), source })
                 .isEmpty());
    Store s;
    QVERIFY(s.import(source).ok);
    // The user deleted "data.bin" of the third message; its record stays, without a file.
    const std::optional<MessageRecord> third = s.mail.store->readFields(PrimaryMailbox::Inbox, 3);
    // Tests the optional before it is read and makes sure that the release below gets a real
    // attachment number, not the 0 of a message without any.
    QVERIFY(third && third->AttachStart > 0);
    QVERIFY(s.attachments.ReleaseAttachment(third->AttachStart, QString()));
    const QString out = tmp.filePath(QStringLiteral("out.mbox"));
    const MailExchange::ExportResult r = s.exportTo(out);
    QVERIFY(r.ok);
    QCOMPARE(r.messages, 4);
    QCOMPARE(r.attachmentsLeftOut, 1);
    const QJsonArray parsed = runFixture({ QStringLiteral("parse"), out });
    QCOMPARE(parsed.size(), 4);
    // Index 2 is the store's message 3, as the parsed array counts from 0.
    const QJsonArray files = parsed.at(2).toObject().value(u"files").toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).toObject().value(u"name").toString(), QStringLiteral("notes.txt"));
}

// Offers a plain text file and then a folder to the same store; each must be refused with its own
// error, and the inbox must still be empty after both.
void TestMailExchange::refusesWhatIsNoMailFile()
{
    QTemporaryDir tmp;
    const QString text = tmp.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // This has a header and a body like a message but lacks the "From " line that starts each
    // message of an mbox file.
    f.write("Subject: no separator line\n\nbody\n");
    // Closing writes out the buffered bytes, so the import sees the whole text.
    f.close();
    Store s;
    MailExchange::ImportResult r = s.import(text);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(u"no mbox file"), qPrintable(r.error));
    // The folder exists but holds nothing except notes.txt, so it has none of the subfolders of a
    // maildir.
    r = s.import(tmp.path());
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(u"no maildir folder"), qPrintable(r.error));
    QCOMPARE(s.mail.store->counters(PrimaryMailbox::Inbox).count, 0);
}

QTEST_GUILESS_MAIN(TestMailExchange)
#include "tst_mailexchange.moc"
