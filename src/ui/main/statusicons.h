#pragma once

// The eleven 16 x 16 status icons shared by the message and attachment lists.

#include <QPixmap>
#include <QString>

// In the order the main window loads them.
enum class StatusIcon
{
    MAIL_READ,
    MAIL_UNREAD,
    MAIL_SENT,
    MAIL_ATTACHMENT,
    MAIL_QUEUED,
    MIME_AUDIO,
    MIME_APPLICATION,
    MIME_IMAGE,
    MIME_MESSAGE,
    MIME_TEXT,
    MIME_VIDEO,
};
inline constexpr int StatusIconCount = 11;

// "MAIL_READ", "MIME_VIDEO" and so on.
QString StatusIconName(StatusIcon icon);

// Loads the icon from the program's resources (a null pixmap never happens
// for a valid icon). The main window keeps loaded copies for the run
// (TMailMainForm::Icon); this is for code that runs without it.
QPixmap LoadStatusIcon(StatusIcon icon);

// Makes the program's bundled resources (icons, help pages) available; the
// main window and the functions above call it, so others rarely need to.
void InitProgramResources();
