/*
 * Turns the lines of a stored copy back into recipients, subject and text. One pass sorts the
 * header lines by exact prefix, skipping those it has no use for, such as the date, and the index
 * where it stops marks where the text begins.
 */
#include "core/compose/headerblockparse.h"

#include "core/settings/address.h"

using namespace Qt::StringLiterals;

namespace {

TRecipient recipient(const QString &written)
{
    const SplitAddressResult split = SplitAddress(written);
    return { split.address.isEmpty() ? split.name : split.address, split.name };
}

} // namespace

ParsedHeaderBlock ParseHeaderBlock(const QStringList &lines)
{
    ParsedHeaderBlock block;
    bool haveSubject = false;
    qsizetype i = 0;
    for (; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.isEmpty())
            break;
        if (line.startsWith(u"To: "_s))
            block.to += recipient(line.mid(4));
        else if (line.startsWith(u"cc: "_s))
            block.cc += recipient(line.mid(4));
        else if (line.startsWith(u"Bcc: "_s))
            block.bcc += recipient(line.mid(5));
        else if (!haveSubject && line.startsWith(u"Subject: "_s)) {
            block.subject = line.mid(9);
            haveSubject = true;
        }
    }
    // The index equals the size when no empty line was met; an empty line at the very end gives an
    // empty text.
    if (i < lines.size())
        block.text = lines.mid(i + 1);
    return block;
}
