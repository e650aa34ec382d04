#pragma once

// A POP3 server for client tests: the scripted line server's dialogues, or a small mailbox it
// serves by itself (with or without UIDL).

#include "scriptedlineserver.h"

class FakePop3Server : public ScriptedLineServer
{
    Q_OBJECT
public:
    using ScriptedLineServer::ScriptedLineServer;

    // Mailbox mode: USER, PASS, STAT, LIST, UIDL (unless switched off), TOP, RETR, DELE, RSET,
    // NOOP and QUIT over these messages (raw bytes, lines ended by CR LF or LF). DELE takes
    // effect at QUIT (RFC 1939 section 6). setScript switches it off.
    struct Message
    {
        QByteArray data;
        QByteArray uidl;
    };
    void setMailbox(const QList<Message> &messages, bool withUidl = true,
        const QString &user = QStringLiteral("joe"),
        const QString &password = QStringLiteral("secret"));
    QList<Message> messages() const { return m_messages; }

    // Builds script steps for a message: "S: " lines, dot-stuffed, and the final ".".
    static QStringList messageSteps(const QStringList &lines);

protected:
    bool connectionOpened() override;
    bool lineFromClient(const QByteArray &line) override;
    void scriptSet() override { m_mailboxMode = false; }

private:
    void sendMultiLine(const QByteArray &data, int maxBodyLines);

    bool m_mailboxMode = false;
    QList<Message> m_messages;
    QList<bool> m_deleted;
    bool m_withUidl = true;
    QString m_user;
    QString m_password;
    QString m_givenUser;
    bool m_loggedIn = false;
};
