#pragma once

// The attachment store as the place where the decoder puts the parts of a received message.

#include "core/base/ownfile.h"
#include "core/mime/mimepartsink.h"

#include <QStringList>

class TAttachmentManager;

// Each part becomes a record of the store and its data file "a" + N, a new file made for it
// alone (never one that is there already, nor through a link; mode 0600). The record is
// added when the part begins, with Size 0, and written again with its Size when the part
// ends and its file is on the disk. A part whose file cannot be written whole leaves no file;
// its record stays, with Size 0, for the owner to release.
//
// With deferred flushing (setDeferSync) nothing is flushed part by part: the number is
// reserved when the part begins, the record written once when it ends, with its Size, and
// then the header that counts it; syncKept flushes the files, their folder and then the
// index. A part given up (its file not written whole, or still open when the next begins or
// the sink goes) gets its record all the same, as one that owns nothing, so that every
// number the header counts holds a record.
class TAttachmentSink : public TMimePartSink
{
public:
    explicit TAttachmentSink(TAttachmentManager &store);
    // A part still open loses its file.
    ~TAttachmentSink() override;
    TAttachmentSink(const TAttachmentSink &) = delete;
    TAttachmentSink &operator=(const TAttachmentSink &) = delete;

    bool beginPart(const TMIMEAttachment &part) override;
    bool write(QByteArrayView data) override;
    bool endPart() override;
    // The store's error, or why the data file could not be written whole ("Could not write
    // the file "...": No space left on device.").
    QString errorText() const override { return m_error; }

    // The record of the part begun last; 0 when its record could not be added.
    int partNumber() const { return m_number; }
    // That record as it stands (Location, Owned; Size once the part ended).
    const TMIMEAttachment &part() const { return m_part; }

    // With deferred on, a kept part's file and record are not flushed as it ends but by
    // syncKept(), once for all kept since: the owner flushes a whole batch of messages
    // together, before anything that names them is made durable.
    void setDeferSync(bool deferred) { m_deferSync = deferred; }
    // Flushes the files kept since the last call, then their folder, then the attachment
    // index; false (errorText says why) when any could not be flushed. Data before the index:
    // a record on the disk names a file that is there, unless a crash came in between, and
    // then the record is of a message that no mailbox holds yet.
    bool syncKept();
    // Ends the part in hand, if any, without keeping it (its file goes; with deferred
    // flushing its record is written as one that owns nothing).
    void abandonPart();
    // Forgets the files kept since the last call (they were released).
    void forgetKept() { m_kept.clear(); }

private:
    void fileFailure(const char *step, int code = 0);
    bool closeFile(bool keep);
    void giveUpRecord();

    TAttachmentManager &m_store;
    TMIMEAttachment m_part;
    int m_number = 0;
    OwnFile m_file;
    bool m_open = false;
    qint64 m_written = 0;
    QString m_error;
    bool m_deferSync = false;
    bool m_recordPending = false; // deferred: a number reserved, its record not yet written
    bool m_indexWritten = false; // deferred: records written since the index was flushed
    QStringList m_kept; // files kept but not yet flushed
};
