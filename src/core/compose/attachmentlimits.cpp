/*
 * Decides whether one more file may join a message and words the refusal, checking the count
 * before the path.
 */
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
    // The path is inserted last, so a "%1" in a file name stays literal.
    return u"The path of this file is longer than %1 bytes, more than a message can keep, and "
           "the file cannot be attached:\n%2"_s.arg(maxPathBytes)
               .arg(path);
}

std::optional<QString> refusal(int count, const QString &path)
{
    // count excludes the new file: 49 still admits the fiftieth, 50 refuses.
    if (count >= maxAttachments)
        return tooManyText();
    if (path.toUtf8().size() > maxPathBytes)
        return pathTooLongText(path);
    return std::nullopt;
}

} // namespace AttachmentLimits
