/*
 * Answers POP3 commands from a message list held in memory once setMailbox() has switched mailbox
 * mode on; otherwise both connection hooks return false and take no part. Login state and deletion
 * marks belong to one connection and are reset in connectionOpened(), while m_messages outlives it
 * and shrinks only at QUIT.
 */
#include "fakepop3server.h"

namespace {

// Accepts LF and CR LF alike: "a\r\nb\n" gives "a" and "b". The empty piece after a final newline
// is dropped, or an extra blank line would be sent.
QList<QByteArray> linesOf(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

// Call this before the client connects: m_deleted gets its size from m_messages in
// connectionOpened(), and the two are indexed together.
void FakePop3Server::setMailbox(
    const QList<Message> &messages, bool withUidl, const QString &user, const QString &password)
{
    m_mailboxMode = true;
    m_messages = messages;
    m_withUidl = withUidl;
    m_user = user;
    m_password = password;
}

QStringList FakePop3Server::messageSteps(const QStringList &lines)
{
    QStringList steps;
    // A line that starts with a dot gets a second one, so a body line "." goes out as ".." and is
    // not taken for the end of the message.
    for (const QString &line : lines)
        steps.append(QStringLiteral("S: ")
            + (line.startsWith(QLatin1Char('.')) ? QStringLiteral(".") : QString()) + line);
    steps.append(QStringLiteral("S: ."));
    return steps;
}

bool FakePop3Server::connectionOpened()
{
    if (!m_mailboxMode)
        return false;
    m_deleted = QList<bool>(m_messages.size(), false);
    m_loggedIn = false;
    sendLine("+OK fake POP3 server ready");
    return true;
}

// A negative maxBodyLines sends everything; 0 sends the headers and the blank line after them.
void FakePop3Server::sendMultiLine(const QByteArray &data, int maxBodyLines)
{
    QByteArray out;
    bool inBody = false;
    int bodyLines = 0;
    for (const QByteArray &line : linesOf(data)) {
        // The blank separator is not counted, because inBody is set only after it has been added.
        // With a limit of 2 and body lines a, b, c, the loop stops at c; the closing dot still
        // follows.
        if (inBody && maxBodyLines >= 0 && bodyLines++ >= maxBodyLines)
            break;
        if (line.startsWith('.'))
            out += '.';
        out += line + "\r\n";
        if (line.isEmpty())
            inBody = true;
    }
    out += ".\r\n";
    send(out);
}

bool FakePop3Server::lineFromClient(const QByteArray &line)
{
    if (!m_mailboxMode)
        return false;
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0).toUpper();
    // Yields the 1-based message number, or 0 if it is missing, malformed, out of range or marked
    // deleted. As 0 is false, such commands drop through to the final -ERR.
    const auto number = [&](int index) {
        bool ok = false;
        const int n = words.value(index).toInt(&ok);
        return ok && n >= 1 && n <= m_messages.size() && !m_deleted.at(n - 1) ? n : 0;
    };
    // Marked messages are dropped only here, so a connection that breaks off without QUIT leaves
    // the mailbox whole.
    if (command == "QUIT") {
        QList<Message> kept;
        for (int i = 0; i < m_messages.size(); ++i) {
            if (!m_loggedIn || !m_deleted.at(i))
                kept.append(m_messages.at(i));
        }
        m_messages = kept;
        sendLine("+OK bye");
        closeConnection();
        return true;
    }
    if (!m_loggedIn) {
        if (command == "USER") {
            m_givenUser = QString::fromUtf8(words.value(1));
            sendLine("+OK");
        } else if (command == "PASS") {
            // The password is everything after the five characters of "PASS ", so it may contain
            // spaces.
            if (m_givenUser == m_user && QString::fromUtf8(line.mid(5)) == m_password) {
                m_loggedIn = true;
                sendLine("+OK logged in");
            } else {
                sendLine("-ERR authentication failed");
            }
        } else {
            sendLine("-ERR log in first");
        }
        return true;
    }
    if (command == "STAT") {
        int count = 0;
        qint64 size = 0;
        for (int i = 0; i < m_messages.size(); ++i) {
            if (!m_deleted.at(i)) {
                ++count;
                size += m_messages.at(i).data.size();
            }
        }
        sendLine("+OK " + QByteArray::number(count) + ' ' + QByteArray::number(size));
    } else if (command == "LIST" || (command == "UIDL" && m_withUidl)) {
        QByteArray out = "+OK\r\n";
        for (int i = 0; i < m_messages.size(); ++i) {
            // Skipped messages keep their numbers: after DELE 1 of three, the list shows 2 and 3.
            if (m_deleted.at(i))
                continue;
            out += QByteArray::number(i + 1) + ' '
                + (command == "LIST" ? QByteArray::number(m_messages.at(i).data.size())
                                     : m_messages.at(i).uidl)
                + "\r\n";
        }
        send(out + ".\r\n");
    } else if (command == "RETR" && number(1)) {
        const Message &m = m_messages.at(number(1) - 1);
        sendLine("+OK " + QByteArray::number(m.data.size()) + " octets");
        sendMultiLine(m.data, -1);
    } else if (command == "TOP" && number(1) && words.size() == 3) {
        const Message &m = m_messages.at(number(1) - 1);
        sendLine("+OK top of message follows");
        sendMultiLine(m.data, words.at(2).toInt());
    } else if (command == "DELE" && number(1)) {
        m_deleted[number(1) - 1] = true;
        sendLine("+OK deleted");
    } else if (command == "RSET") {
        m_deleted.fill(false);
        sendLine("+OK");
    } else if (command == "NOOP") {
        sendLine("+OK");
    } else {
        sendLine("-ERR unknown command or message");
    }
    return true;
}
