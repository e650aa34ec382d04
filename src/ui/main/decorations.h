#pragma once

// Decorative windows and controls: the shadowed caption, the status-bar clock, the splash window
// and the about box.

#include <QDialog>
#include <QIcon>
#include <QLabel>

class QTimer;

// A caption drawn with a soft shadow below and to the right of its text.
class TShadowLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TShadowLabel(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The clock panel of the status bar; shows the time of day, updated every second.
class TClockPanel : public QLabel
{
    Q_OBJECT

public:
    explicit TClockPanel(QWidget *parent = nullptr);

private:
    void tick();
};

// The start-up splash: borderless, centred on the screen, product name, build
// date and a picture. Its own timer closes it after `milliseconds`.
class TSplashForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSplashForm(int milliseconds = 2000, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

// "&About...": product, version, build date.
class TAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutDialog(QWidget *parent = nullptr);
};

// The product's version text and the date this program was built ("2024-12-22").
QString ProgramVersion();
QString ProgramBuildDate();

// The program's own icon (an envelope), at every size it is drawn for; the application's window
// icon, so that the main window, its children and its dialogs show it.
QIcon ProgramIcon();

// Moves a window that is being shown to the middle of its screen (the primary one when it has
// none yet): the dialogs that the design centres on the screen.
void CentreOnScreen(QWidget *window);
