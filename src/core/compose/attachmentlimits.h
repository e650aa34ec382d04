#pragma once

// The limits on the files a message being written can carry, with the words that refuse one:
// the compose window and the attachment chooser refuse the same files the same way.

#include "core/mime/outgoingmessage.h"

#include <QList>
#include <QString>
#include <optional>

namespace AttachmentLimits {

// The entries a message holds at most.
inline constexpr int maxAttachments = 50;
// The bytes of UTF-8 the store keeps of a path (the attachment record's Location); a longer
// path would be cut, and the file lost when the message is sent from the queue.
inline constexpr int maxPathBytes = 255;

// "A message can have at most 50 attachments."
QString tooManyText();
// The refusal of a path longer than the store keeps.
QString pathTooLongText(const QString &path);

// Why `path` cannot be added to a message holding `count` entries; nothing when it can.
std::optional<QString> refusal(int count, const QString &path);

} // namespace AttachmentLimits
