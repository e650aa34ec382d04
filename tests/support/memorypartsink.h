#pragma once

// A part sink that keeps the decoder's parts in memory, checks that the decoder keeps to the
// sink's rules, and fails a step when told to; and the checked-in test messages.

#include "core/mime/mimepartsink.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class TMimeDecoder;

namespace MimeFixtures {

// tests/mime/data, with a trailing "/".
QString folder();
// A file of it; empty when it cannot be read.
QByteArray read(const QString &name);
// The lines of a message as the POP3 client hands them over: without CR LF.
QList<QByteArray> lines(const QByteArray &raw);
// A multipart message: the text "t", a part of 300 KiB (base64 or 7bit; its content in big),
// and a small image part holding "abc".
QList<QByteArray> largeThenSmall(const QByteArray &encoding, QByteArray &big);
// One message through the decoder; false when it failed on a line.
bool feed(TMimeDecoder &dec, const QList<QByteArray> &lines);

} // namespace MimeFixtures

class MemoryPartSink : public TMimePartSink
{
public:
    struct Part : TMIMEAttachment
    {
        QByteArray data; // what the sink holds of it: nothing once a step failed
        int writes = 0;
        bool taken = false; // beginPart returned true
        bool ended = false; // endPart came
        bool failed = false; // a step of it returned false
    };

    bool beginPart(const TMIMEAttachment &part) override;
    bool write(QByteArrayView data) override;
    bool endPart() override;
    QString errorText() const override { return m_error; }

    // Every part the decoder began, in order; Size is set when the part ended whole.
    QList<Part> parts;
    // Steps the decoder took against the rules (a write to no open part, a part begun while
    // another is open, ...); empty when it kept to them.
    QStringList violations;

    // What to fail: declining every part, the beginPart of part N (from 1), any write that
    // would take a part beyond this many bytes (-1: none), the endPart of part N.
    bool declineAll = false;
    int failBeginOf = 0;
    qint64 failWriteBeyond = -1;
    int failEndOf = 0;

private:
    Part *open();
    bool fail(Part &p, const QString &why);

    bool m_open = false;
    QString m_error;
};
