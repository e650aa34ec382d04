/*
 * Turns one receive pass into a plain value that a test can compare. An account from accountFor()
 * goes into runPass(), which connects to the signals of the pass before starting it and reads the
 * totals once it has ended or the wait has run out.
 */
#pragma once

// Runs a receive pass to its end without a window, for the receive workflow tests.

#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivepass.h"
#include "receivetestkit.h"

#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <functional>

inline TReceiveAccount accountFor(const QString &host, quint16 port, bool deleteFromHost,
    const QString &password = QStringLiteral("secret"), int number = 0)
{
    TReceiveAccount a;
    a.Number = number;
    a.Server = host;
    a.Port = port;
    a.UserID = QStringLiteral("joe");
    a.Password = password;
    a.DeleteFromHost = deleteFromHost;
    // Derived from the number, so accounts with the same number share one UIDL file name.
    a.UIDLFileName = UIDLFileNameFor(number);
    return a;
}

struct PassResult
{
    // Stays false if the pass was still running at the timeout.
    bool finished = false;
    bool completed = false;
    int stored = 0;
    int killed = 0;
    bool newMail = false;
    QStringList boxes; // "caption|text"
    QStringList messagesLeft; // each change of the label
};

// Runs one pass to its end. onStart may adjust the pass before it starts (hooks).
inline PassResult runPass(ReceiveStoreFixture &env, const TReceiveAccount &account,
    TReceivePass::Options options = {}, const std::function<void(TReceivePass &)> &onStart = {},
    int timeoutMs = 60000)
{
    TReceivePass pass(account, env.mailbox(), env.attachments(), nullptr, options);
    PassResult r;
    QObject::connect(
        &pass, &TReceivePass::errorBox, &pass, [&](const QString &caption, const QString &text) {
            r.boxes.append(caption + u'|' + text);
        });
    QObject::connect(&pass, &TReceivePass::viewChanged, &pass, [&] {
        // Only changes are kept: labels "2", "2", "1" are stored as "2", "1".
        if (r.messagesLeft.isEmpty() || r.messagesLeft.constLast() != pass.MessagesLeft())
            r.messagesLeft.append(pass.MessagesLeft());
    });
    QSignalSpy done(&pass, &TReceivePass::passFinished);
    if (onStart)
        onStart(pass);
    pass.start();
    // A pass can end inside start(); its signal is then already past, and wait() would sit out the
    // whole timeout.
    if (!pass.finished())
        done.wait(timeoutMs);
    r.finished = pass.finished();
    r.completed = pass.completed();
    r.stored = pass.storedCount();
    r.killed = pass.killedCount();
    r.newMail = pass.NewMail();
    return r;
}
