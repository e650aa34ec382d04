/*
 * Maps each status icon to its name and its bundled image through one table indexed by the enum
 * value. Loading an icon first registers the resources, so it works without the main window.
 */
#include "ui/main/statusicons.h"

#include <array>

void InitProgramResources()
{
    // The resources live in a static library: without an explicit reference
    // the linker would drop them.
    Q_INIT_RESOURCE(mainwindow);
}

namespace {

struct IconFile
{
    const char *name;
    const char *file;
};

// Rows must stay in the order of StatusIcon: MIME_AUDIO has value 5 and so reads the sixth row.
// at() throws for a value outside the table.
constexpr std::array<IconFile, StatusIconCount> iconFiles { {
    { "MAIL_READ", "mail_read" },
    { "MAIL_UNREAD", "mail_unread" },
    { "MAIL_SENT", "mail_sent" },
    { "MAIL_ATTACHMENT", "mail_attachment" },
    { "MAIL_QUEUED", "mail_queued" },
    { "MIME_AUDIO", "mime_audio" },
    { "MIME_APPLICATION", "mime_application" },
    { "MIME_IMAGE", "mime_image" },
    { "MIME_MESSAGE", "mime_message" },
    { "MIME_TEXT", "mime_text" },
    { "MIME_VIDEO", "mime_video" },
} };

} // namespace

QString StatusIconName(StatusIcon icon)
{
    return QString::fromLatin1(iconFiles.at(static_cast<size_t>(icon)).name);
}

QPixmap LoadStatusIcon(StatusIcon icon)
{
    InitProgramResources();
    return QPixmap(QStringLiteral(":/icons/status/%1.png")
                       .arg(QLatin1String(iconFiles.at(static_cast<size_t>(icon)).file)));
}
