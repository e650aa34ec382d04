#pragma once

// An SMTP server for client tests: the scripted line server's dialogues, with the steps every
// SMTP dialogue shares built here.

#include "scriptedlineserver.h"

class FakeSmtpServer : public ScriptedLineServer
{
    Q_OBJECT
public:
    using ScriptedLineServer::ScriptedLineServer;

    // The greeting and a positive EHLO reply listing these extensions.
    static QStringList greeting(const QStringList &extensions = {});
    // MAIL FROM for `from`, then RCPT TO for each recipient, each accepted.
    static QStringList envelope(const QString &from, const QStringList &recipients);
    // DATA, its 354, the body up to ".", its 250, QUIT and its 221.
    static QStringList dataAndQuit();
};
