#pragma once

// TUUDecodeForm: the modal window that decodes the uuencoded file of "mavreltemp.uue" in the
// "uucode" folder, with its file names, line counts, progress bar and status.

#include "core/mime/uudecoder.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

class TUUDecodeForm : public QDialog
{
    Q_OBJECT

public:
    // folder: the "uucode" folder of the program folder; made when missing.
    explicit TUUDecodeForm(const QString &folder, QWidget *parent = nullptr);

    // One decoding run, shown modally: the window opens, decodes once and stays until Close.
    // This is the command's whole run; showing or activating the window again decodes nothing.
    int decodeModal();

    // Refused while a run has not ended: only the Close button ends the window.
    void reject() override;

    // The decoding run itself; the window must be shown for its progress to be seen.
    void DecodeClick();

    QString folder() const { return m_folder; }
    const UUDecode::Result &lastResult() const { return m_result; }

    // Panel index of a bar, counted from 0 as the window's texts count them.
    QLabel *fileNamesPanel(int index) const { return m_fileNames[index]; }
    QLabel *progressPanel(int index) const { return m_progress[index]; }
    QLabel *statusPanel(int index) const { return m_status[index]; }
    QProgressBar *progressBar() const { return ProgressBar1; }
    QPushButton *closeButton() const { return CloseBtn; }

    // Hook for tests: called after each line's progress is shown.
    std::function<void(int remaining)> onLineShown;

private:
    void finish();

    QString m_folder;
    QStatusBar *FileNamesPanel;
    QStatusBar *ProgressPanel;
    QStatusBar *StatusPanel;
    QProgressBar *ProgressBar1;
    QPushButton *CloseBtn;
    QLabel *m_fileNames[4];
    QLabel *m_progress[4];
    QLabel *m_status[2];
    bool m_running = false;
    UUDecode::Result m_result;
};
