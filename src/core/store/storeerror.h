#pragma once

// The error a failed file step of the mailbox store raises to its caller.

#include <QString>
#include <stdexcept>

// Thrown by TNMailBox (and the catalogue helpers) when a file step fails or an
// operation is refused (a mailbox limit, a damaged message that cannot be
// copied). The operation stops at that step; each mailbox is left either as it
// was before the operation or as it is after it. The program's general error
// handler shows text() in a message box.
class StoreError : public std::runtime_error
{
public:
    enum Kind
    {
        FileError, // a system call failed; errorCode() holds errno
        LimitReached, // 32767 messages or a 2 GiB message file
        Damaged, // the data on disk is not usable for this step
    };

    StoreError(Kind kind, const QString &text, const QString &fileName = QString(),
        int errorCode = 0, const QString &mailBoxName = QString());

    Kind kind() const { return m_kind; }
    // The whole text for the user: what failed, on which file, and why.
    QString text() const { return m_text; }
    QString fileName() const { return m_fileName; }
    // errno of the failed system call, 0 when none.
    int errorCode() const { return m_errorCode; }
    // File name of the mailbox concerned (as in the catalogue), when known.
    QString mailBoxName() const { return m_mailBoxName; }

private:
    Kind m_kind;
    QString m_text;
    QString m_fileName;
    int m_errorCode;
    QString m_mailBoxName;
};
