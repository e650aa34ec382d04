// libFuzzer harness: arbitrary bytes as the settings file. The input is a mode byte, then the
// file. What the parser makes of it must come back unchanged and undamaged from the writer's
// text; the store then loads the file, reads every entry, and a damaged file must be kept
// whole beside a clean one.
//
// Mode bits: 1 read each entry as the other type too (damage found on reading), 2 write an
// entry, 4 open a second store on the file afterwards.

#include "common/fuzzfiles.h"
#include "core/settings/settingsstore.h"

#include <cstdint>

namespace {

using Sections = QList<std::pair<QString, QList<SettingsStore::Entry>>>;

// Sections with entries, as the writer keeps them.
Sections withEntries(const Sections &sections)
{
    Sections out;
    for (const auto &section : sections) {
        if (!section.second.isEmpty())
            out.append(section);
    }
    return out;
}

bool same(const Sections &a, const Sections &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto &[name, entries] = a.at(i);
        if (name != b.at(i).first || entries.size() != b.at(i).second.size())
            return false;
        for (qsizetype j = 0; j < entries.size(); ++j) {
            if (entries.at(j).name != b.at(i).second.at(j).name
                || !(entries.at(j).value == b.at(i).second.at(j).value))
                return false;
        }
    }
    return true;
}

void roundTrip(const QByteArray &file)
{
    bool damaged = false;
    const Sections parsed = withEntries(SettingsStore::parse(file, &damaged));
    const QByteArray text = SettingsStore::serialize(parsed);
    bool again = true;
    FUZZ_CHECK(same(SettingsStore::parse(text, &again), parsed) && !again);
    FUZZ_CHECK(SettingsStore::serialize(parsed) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzFiles::Input input(data, size);
    if (!input.valid)
        return 0;
    const QByteArray file = input.bytes.toByteArray();
    roundTrip(file);

    const FuzzFiles::Folder &folder = FuzzFiles::Folder::fresh();
    const QString name = QStringLiteral("mavrel.ini");
    folder.write(name, file);
    {
        SettingsStore store(folder.path() + name);
        for (const QString &section : store.sectionNames()) {
            for (const SettingsStore::Entry &e : store.readSection(section)) {
                const bool integer = e.value.type == SettingsStore::Value::Integer;
                if (integer || (input.mode & 1))
                    store.readInteger(section, e.name, -1);
                if (!integer || (input.mode & 1))
                    store.readBytes(section, e.name);
            }
        }
        if (input.mode & 2) {
            store.writeString(QStringLiteral("Fuzz"), QStringLiteral("Name"), QStringLiteral("x"));
            FUZZ_CHECK(store.readString(QStringLiteral("Fuzz"), QStringLiteral("Name"))
                == QStringLiteral("x"));
        }
        // One report per damaged file: the kept copy holds the file as it was, and what
        // replaced it reads clean.
        const SettingsStore::DamageReport report = store.takeDamageReport();
        if (!report.isEmpty()) {
            FUZZ_CHECK(report.file == store.filePath());
            FUZZ_CHECK(report.keptAs.startsWith(store.filePath() + QStringLiteral(".damaged")));
            FUZZ_CHECK(folder.read(report.keptAs.mid(folder.path().size())) == file);
            FUZZ_CHECK(store.takeDamageReport().isEmpty());
            bool damaged = true;
            SettingsStore::parse(folder.read(name), &damaged);
            FUZZ_CHECK(!damaged);
        }
    }
    if (input.mode & 4) {
        SettingsStore store(folder.path() + name);
        store.sectionNames();
        FUZZ_CHECK(store.takeDamageReport().isEmpty());
    }
    return 0;
}
