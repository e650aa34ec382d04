// Integers of a hand-edited settings file at the ends of their range: each
// one that drives a count, a product or a size is brought into its range as
// it is read.

#include "core/settings/fontstring.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "tempprogramfolder.h"

#include <QFont>
#include <QtTest>
#include <climits>

using namespace Qt::StringLiterals;

class TestSettingsLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void integersReadIntoRange_data();
    void integersReadIntoRange();
    void checkPeriodTicks_data();
    void checkPeriodTicks();
    void fontHeightAtTheEnds_data();
    void fontHeightAtTheEnds();

private:
    std::unique_ptr<TempProgramFolder> m_folder;
    // The record the tests load and save with the program folder's store.
    TSettings m_settings;
};

void TestSettingsLimits::init()
{
    m_settings = TSettings();
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
}

void TestSettingsLimits::integersReadIntoRange_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("read");
    const struct
    {
        const char *section;
        const char *name;
        int low; // what the lowest values read as
        int high; // what the highest values read as
    } entries[] = {
        { "Options", "AutoCheckMinutes", 0, MaxAutoCheckMinutes },
        { "AdvOptions", "Waste", 0, INT_MAX },
        // One less than the four mailboxes of the catalogue.
        { "Mailbox", "LastMailbox", 3, 3 },
    };
    for (const auto &entry : entries) {
        const QString section = QString::fromLatin1(entry.section);
        const QString name = QString::fromLatin1(entry.name);
        for (const int stored : { INT_MAX, INT_MIN, -1 }) {
            const int read = stored == INT_MAX ? entry.high : entry.low;
            QTest::addRow("%s %d", entry.name, stored) << section << name << stored << read;
        }
    }
    QTest::newRow("AutoCheckMinutes of a day is kept")
        << u"Options"_s << u"AutoCheckMinutes"_s << MaxAutoCheckMinutes << MaxAutoCheckMinutes;
    QTest::newRow("AutoCheckMinutes 0 is kept") << u"Options"_s << u"AutoCheckMinutes"_s << 0 << 0;
    QTest::newRow("Waste 0 is kept") << u"AdvOptions"_s << u"Waste"_s << 0 << 0;
    QTest::newRow("LastMailbox below the catalogue's is kept")
        << u"Mailbox"_s << u"LastMailbox"_s << 2 << 2;
}

void TestSettingsLimits::integersReadIntoRange()
{
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(int, stored);
    QFETCH(int, read);
    {
        // A file as the program writes it, then the one entry edited by hand.
        LoadSettings(m_settings, SettingsStore::instance());
        SaveSettings(m_settings, SettingsStore::instance());
        SettingsStore(m_folder->settingsFile()).writeInteger(section, name, stored);
    }
    m_settings = TSettings();
    LoadSettings(m_settings, SettingsStore::instance());
    const int value = name == u"AutoCheckMinutes" ? m_settings.AutoCheckMinutes
        : name == u"Waste"                        ? m_settings.Waste
                                                  : m_settings.LastMailbox;
    QCOMPARE(value, read);
    // The catalogue is what the file holds, whatever its count said.
    QCOMPARE(m_settings.Mailboxes.size(), 4);
    QCOMPARE(AutoCheckTicks(m_settings), m_settings.AutoCheckMinutes * 6);
    // What was read is what is saved.
    SaveSettings(m_settings, SettingsStore::instance());
    QCOMPARE(SettingsStore(m_folder->settingsFile()).readInteger(section, name), read);
}

void TestSettingsLimits::checkPeriodTicks_data()
{
    // The options dialog puts what the user typed into the record.
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("ticks");
    QTest::newRow("0 minutes: the next tick") << 0 << 0;
    QTest::newRow("30 minutes") << 30 << 180;
    QTest::newRow("a day") << MaxAutoCheckMinutes << MaxAutoCheckMinutes * 6;
    QTest::newRow("more than a day") << MaxAutoCheckMinutes + 1 << MaxAutoCheckMinutes * 6;
    QTest::newRow("largest int") << INT_MAX << MaxAutoCheckMinutes * 6;
    QTest::newRow("smallest int") << INT_MIN << 0;
    QTest::newRow("-1") << -1 << 0;
}

void TestSettingsLimits::checkPeriodTicks()
{
    QFETCH(int, minutes);
    QFETCH(int, ticks);
    TSettings settings;
    settings.AutoCheckMinutes = minutes;
    QCOMPARE(AutoCheckTicks(settings), ticks);
}

void TestSettingsLimits::fontHeightAtTheEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("smallest int height") << u"0|-2147483648|DejaVu Sans|0|96|0|nnnn"_s << INT_MAX;
    QTest::newRow("largest int height") << u"0|2147483647|DejaVu Sans|0|96|0|nnnn"_s << INT_MAX;
    QTest::newRow("character height -1") << u"0|-1|DejaVu Sans|0|96|0|nnnn"_s << 1;
}

void TestSettingsLimits::fontHeightAtTheEnds()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFont font;
    QVERIFY(StringToFont(text, font));
    QCOMPARE(font.pixelSize(), pixelSize);
}

QTEST_MAIN(TestSettingsLimits)
#include "tst_settingslimits.moc"
