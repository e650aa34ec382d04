#include "core/addrbook/addressbook.h"

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"
#include "core/settings/address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void rangeError()
{
    throw std::out_of_range("Index out of range");
}

bool equalNoCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

} // namespace

TAddressBook::TAddressBook(QObject *parent) : QObject(parent) { }

TAddressBook::~TAddressBook()
{
    if (m_modified && !m_directory.isEmpty())
        SaveToFile();
}

void TAddressBook::setDirectory(const QString &folder)
{
    if (folder.isEmpty())
        return;
    if (m_modified && !m_directory.isEmpty())
        SaveToFile();
    const bool hadEntries = !m_entries.isEmpty();
    m_entries.clear();
    m_byAddress.clear();
    m_directory = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    m_modified = false;
    m_keepDamagedFile = false;
    // A folder without a readable book empties the book all the same.
    if (!load() && hadEntries)
        emit bookChanged(Change::Loaded, 0);
}

bool TAddressBook::load()
{
    OwnFile file(m_directory + FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing book is created by the next save; an existing one that cannot be
        // opened is kept aside before it is replaced. A link in its place is neither: the
        // saves are refused and leave it alone.
        m_modified = true;
        m_keepDamagedFile = file.exists() && !QFileInfo(file.path()).isSymLink();
        return false;
    }
    // A file of more than Capacity records keeps them all: nothing is dropped on load,
    // only AddEntry refuses to grow the book further.
    for (;;) {
        const QByteArray record = file.read(AddressEntryCodec::RecordSize);
        if (record.isEmpty() && file.error() == QFileDevice::NoError && file.atEnd())
            break;
        if (record.size() != AddressEntryCodec::RecordSize) {
            // A partial last record or a read error ends the load; the bytes read so
            // far as whole records stay, the rest is kept in the copy.
            m_modified = true;
            m_keepDamagedFile = true;
            break;
        }
        m_entries.append({ AddressEntryCodec::decode(record), record });
    }
    rebuildIndex();
    file.close();
    emit OnChange();
    emit bookChanged(Change::Loaded, 0);
    return true;
}

TAddressEntry TAddressBook::GetEntry(int index) const
{
    checkIndex(index);
    return m_entries.at(index - 1).entry;
}

void TAddressBook::AddEntry(const TAddressEntry &entry)
{
    if (m_entries.size() >= Capacity)
        rangeError();
    const QByteArray record = AddressEntryCodec::encode(entry);
    const qint64 before = qint64(m_entries.size()) * AddressEntryCodec::RecordSize;
    m_entries.append({ AddressEntryCodec::decode(record), record });
    indexEntry(m_entries.size() - 1);
    // The book is kept in the order added: while the file holds exactly the entries before
    // this one, the new one is a record at its end, so checking mail from many new senders
    // does not rewrite the whole book for each.
    if (m_modified || !appendRecord(record, before))
        changed();
    emit OnChange();
    emit bookChanged(Change::Added, int(m_entries.size()));
}

void TAddressBook::DeleteEntry(int index)
{
    checkIndex(index);
    m_entries.removeAt(index - 1);
    // Every later position moves down: cheaper to build anew than to shift each list.
    rebuildIndex();
    changed();
    emit bookChanged(Change::Deleted, index);
}

void TAddressBook::ReplaceEntry(int index, const TAddressEntry &entry)
{
    checkIndex(index);
    const QByteArray record = AddressEntryCodec::encode(entry);
    unindexEntry(index - 1);
    m_entries[index - 1] = { AddressEntryCodec::decode(record), record };
    indexEntry(index - 1);
    changed();
    emit bookChanged(Change::Replaced, index);
}

int TAddressBook::FindEntry(
    const QString &firstName, const QString &lastName, const QString &address) const
{
    // Only the entries whose home or work address folds as address does can match; they are
    // checked with the same comparison as ever, lowest position first.
    const auto it = m_byAddress.constFind(addressKey(address));
    if (it == m_byAddress.cend())
        return 0;
    for (const qsizetype i : it.value()) {
        const TAddressEntry &e = m_entries.at(i).entry;
        if (equalNoCase(e.FirstName, firstName) && equalNoCase(e.LastName, lastName)
            && (equalNoCase(e.HomeEMail, address) || equalNoCase(e.WorkEMail, address)))
            return static_cast<int>(i + 1);
    }
    return 0;
}

QString TAddressBook::addressKey(const QString &address)
{
    // Each code point folded on its own, as the case-insensitive comparison folds them: two
    // addresses it calls equal always get the same key (full folding such as "ß" to "ss"
    // would not agree with it).
    QList<uint> points = address.toUcs4();
    for (uint &c : points)
        c = QChar::toCaseFolded(char32_t(c));
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), points.size());
}

void TAddressBook::indexEntry(qsizetype pos)
{
    const TAddressEntry &e = m_entries.at(pos).entry;
    const QString home = addressKey(e.HomeEMail);
    const QString work = addressKey(e.WorkEMail);
    const auto add = [this, pos](const QString &key) {
        QList<qsizetype> &list = m_byAddress[key];
        list.insert(std::lower_bound(list.begin(), list.end(), pos), pos);
    };
    add(home);
    if (work != home)
        add(work);
}

void TAddressBook::unindexEntry(qsizetype pos)
{
    const TAddressEntry &e = m_entries.at(pos).entry;
    for (const QString &key : { addressKey(e.HomeEMail), addressKey(e.WorkEMail) }) {
        const auto it = m_byAddress.find(key);
        if (it == m_byAddress.end())
            continue;
        it->removeOne(pos);
        if (it->isEmpty())
            m_byAddress.erase(it);
    }
}

void TAddressBook::rebuildIndex()
{
    m_byAddress.clear();
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        indexEntry(i);
}

TPersonName SplitPersonName(const QString &name)
{
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {};
    QString first = name.left(blank);
    QString last = name.mid(blank + 1, 999);
    if (first.isEmpty() || last.isEmpty())
        return { first, last };

    // A middle initial, with or without its full stop, belongs to the first name.
    const qsizetype p = last.indexOf(QLatin1Char(' ')) + 1;
    if (p == 3 && last.at(1) == QLatin1Char('.')) {
        first += QLatin1Char(' ') + last.left(2);
        last.remove(0, 3);
    } else if (p == 2) {
        first += QLatin1Char(' ') + last.left(1);
        last.remove(0, 2);
    }
    return { first, last };
}

void TAddressBook::AddSender(const QString &fromText)
{
    QString address;
    QString name;
    SplitAddress(fromText, address, name);

    const auto [first, last] = SplitPersonName(name);
    if (first.isEmpty() || last.isEmpty() || address.isEmpty())
        return;

    // Look the sender up as the entry would hold them: a name or address longer than
    // its field would otherwise never be found and be added again with every message.
    TAddressEntry entry;
    entry.LastName = last;
    entry.FirstName = first;
    entry.HomeEMail = address;
    entry = AddressEntryCodec::fitted(entry);
    if (FindEntry(entry.FirstName, entry.LastName, entry.HomeEMail) != 0)
        return;
    AddEntry(entry);
}

bool TAddressBook::SaveToFile()
{
    m_lastSaveError.clear();
    if (m_directory.isEmpty()) {
        m_lastSaveError = tr("No folder set for the address book");
        return false;
    }
    const QString path = m_directory + FileName;

    if (m_keepDamagedFile && QFile::exists(path)) {
        // What could not be read may still be worth something to the user.
        const QString copy = path + QStringLiteral(".damaged");
        QFile::remove(copy);
        if (!QFile::rename(path, copy)) {
            m_lastSaveError = tr("Cannot keep the unreadable %1 as %2").arg(path, copy);
            return false;
        }
    }
    m_keepDamagedFile = false;

    QByteArray data;
    data.reserve(m_entries.size() * AddressEntryCodec::RecordSize);
    for (const Slot &slot : std::as_const(m_entries))
        data += slot.record;
    AtomicFile::Error error;
    if (!AtomicFile::replace(path, data, &error)) {
        m_lastSaveError = error.reason();
        return false;
    }
    m_modified = false;
    return true;
}

bool TAddressBook::appendRecord(const QByteArray &record, qint64 fileSize)
{
    if (m_directory.isEmpty())
        return false;
    const int fd = AtomicFile::openOwn(m_directory + FileName, O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    // A file of another length was changed behind the book's back: that takes a rewrite.
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == fileSize
        && AtomicFile::writeAll(fd, record);
    if (ok && m_deferFlush)
        m_unflushed = true;
    else if (ok)
        ok = AtomicFile::syncData(fd);
    if (::close(fd) != 0 && errno != EINTR)
        ok = false;
    // A failed append may have left part of the record: the rewrite that follows replaces
    // the file, and a crash before it leaves a partial last record that loading drops.
    return ok;
}

bool TAddressBook::flushAppends()
{
    if (!m_unflushed)
        return true;
    m_unflushed = false;
    const int fd = AtomicFile::openOwn(m_directory + FileName, O_WRONLY | O_APPEND);
    const bool ok = fd >= 0 && AtomicFile::syncData(fd);
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        changed();
    return ok && !m_modified;
}

void TAddressBook::changed()
{
    m_modified = true;
    // Each change goes to disk at once; when that fails the book stays marked modified
    // and the next change or the end of the program tries again.
    SaveToFile();
}

void TAddressBook::checkIndex(int index) const
{
    if (index < 1 || index > m_entries.size())
        rangeError();
}
