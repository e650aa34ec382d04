#pragma once

// One running program per program folder: a second start with a compose request hands it to
// the running one through a local socket in the user's runtime folder, so that two processes
// never write the same store.

#include "core/compose/composerequest.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class ComposeHandover : public QObject
{
    Q_OBJECT

public:
    explicit ComposeHandover(QObject *parent = nullptr);
    ~ComposeHandover() override;

    // The socket of the program folder: "$XDG_RUNTIME_DIR/mavrel-<hash of the folder's
    // absolute path>.sock". Empty when XDG_RUNTIME_DIR is not set (then there is no hand-over).
    static QString socketPath(const QString &programFolder);

    enum class Result
    {
        Delivered, // the running instance took the request
        NoInstance, // none listens for this program folder
        Failed, // one listens but did not take it (errorString says why)
    };
    // The second process: hands `request` to the instance running on `programFolder`,
    // waiting at most `timeoutMs` for its answer.
    static Result send(const QString &programFolder, const ComposeRequest &request,
        QString *errorString = nullptr, int timeoutMs = 5000);
    // Whether an instance listens for `programFolder`.
    static bool instanceRunning(const QString &programFolder);

    // The running instance: listens for the program folder (a socket left by a process that
    // died is replaced; one that answers is not). The socket is the user's alone (0600).
    bool listen(const QString &programFolder);
    QString errorString() const;
    QString serverPath() const;

signals:
    void composeRequested(const ComposeRequest &request);

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    QString m_error;
};
