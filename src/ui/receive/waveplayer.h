#pragma once

// TWavePlayer: plays the new-mail and no-mail wave files with a player program of the desktop.

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// There is no Qt Multimedia here: the sound goes to the first of pw-play, paplay and aplay
// found on the PATH, started with the file as its one argument (no shell). A missing file, no
// player, a player that cannot start or one that ends with an error give the system's
// standard beep instead.
class TWavePlayer : public QObject
{
    Q_OBJECT

public:
    explicit TWavePlayer(QObject *parent = nullptr);
    ~TWavePlayer() override;

    static QStringList playerPrograms();
    // The full path of the first player on the PATH, empty when there is none.
    static QString findPlayer();

    // Stops what is playing, then plays fileName (or beeps).
    void play(const QString &fileName);
    // Stops what is playing.
    void close();

signals:
    // A player was started for the file.
    void started(const QString &fileName, const QString &player);
    // The beep was given for the file, and why.
    void beeped(const QString &fileName, const QString &reason);

private:
    void beep(const QString &fileName, const QString &reason);

    QProcess *m_process = nullptr;
    QString m_file;
};
