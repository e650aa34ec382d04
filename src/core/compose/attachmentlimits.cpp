#include "core/compose/attachmentlimits.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace AttachmentLimits {

QString tooManyText()
{
    return u"A message can have at most %1 attachments."_s.arg(maxAttachments);
}

QString pathTooLongText(const QString &path)
{
    return u"This file cannot be attached because its full name is longer than %1 bytes: "_s.arg(
               maxPathBytes)
        + path;
}

std::optional<QString> refusal(int count, const QString &path)
{
    if (count >= maxAttachments)
        return tooManyText();
    if (path.toUtf8().size() > maxPathBytes)
        return pathTooLongText(path);
    return std::nullopt;
}

TSendAttachment plainAttachment(const QString &path)
{
    TSendAttachment attachment;
    // On Linux ":" and "\" are legal in a name, so only the folder part is cut off.
    attachment.FileName = QFileInfo(path).fileName();
    attachment.MimeType = u"application/octet-stream"_s;
    attachment.Location = path;
    return attachment;
}

} // namespace AttachmentLimits
