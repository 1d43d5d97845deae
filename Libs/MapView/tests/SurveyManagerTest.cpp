// The survey manager's tables and file hash, the survey display settings and the map pane's
// status handling.
#include "MapView/MapViewPane.h"
#include "MapView/QaSurveyManager.h"
#include "MapView/SettingsSurvey.h"
#include "QtAppFramework/PersistentStore.h"
#include "QtAppFramework/SettingsManager.h"

#include "test_scratch.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QTimer>

namespace {

// Writes the bytes to a file of that name in the scratch folder, replacing any earlier content,
// and returns its full path, or an empty path when the file cannot be opened for writing.
QString writeFile(const QString& strName, const QByteArray& baContent)
{
    const QString strPath = QDir(corvtest::scratchDir()).filePath(strName);
    QFile oFile(strPath);
    if (!oFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    oFile.write(baContent);
    return strPath;
}

// hashFileText hashes a file's text with 64-bit FNV-1a and returns the low 32 bits as an int. A
// file that does not exist gives -1.
TEST(HashFileText, Fnv1aOfTheTextLow32Bits)
{
    corvtest::prepareScratch();
    // With no bytes, FNV-1a mixes nothing in, so the result is the 64-bit offset basis cut to its
    // low 32 bits. The unsigned literal is cast because it is above INT_MAX.
    EXPECT_EQ(hashFileText(writeFile(QStringLiteral("empty.txt"), QByteArray())), static_cast<int>(0x84222325u));
    // FNV-1a 64 of "a" is 0xAF63DC4C8601EC8C.
    EXPECT_EQ(hashFileText(writeFile(QStringLiteral("a.txt"), "a")), static_cast<int>(0x8601EC8Cu));
    // The text counts, not the bytes: a byte-order mark is dropped.
    const QByteArray baProjection = "<QEL_Projection>\nEPSG:4326\n+proj=merc +datum=WGS84 +units=cm\n";
    // The bytes EF BB BF are the UTF-8 byte-order mark. Both files must hash alike, so the file is
    // read as text before it is hashed, not hashed raw.
    EXPECT_EQ(hashFileText(writeFile(QStringLiteral("bom.txt"), "\xEF\xBB\xBF" + baProjection)),
              hashFileText(writeFile(QStringLiteral("plain.txt"), baProjection)));
    // This path was never written, so nothing is hashed and -1 comes back.
    EXPECT_EQ(hashFileText(QDir(corvtest::scratchDir()).filePath(QStringLiteral("missing.txt"))), -1);
}

// Each getter fills its out value and returns true when the id has no entry, giving the table's
// default, and false when it found an entry. Colours are packed as red, green and blue in the top
// three bytes with a zero low byte, as the yellow check in the next test shows (0xFFFF0000).
TEST(SurveyManager, ColourTablesReportMissingEntriesWithTheirDefaults)
{
    CQaSurveyManager* poManager = CQaSurveyManager::instance();
    int nColour = 0;
    // Flag 7 has no entry, so the call returns true with the flag default. The cast to unsigned is
    // needed because that value is above INT_MAX.
    EXPECT_TRUE(poManager->getFlagColor(7, nColour));
    EXPECT_EQ(static_cast<unsigned>(nColour), 0xFFFFFF00u);
    // Flag 0 has an entry, so the call returns false with its stored colour.
    EXPECT_FALSE(poManager->getFlagColor(0, nColour));
    EXPECT_EQ(nColour, 0x0000FF00);
    // Sensor 9 has no entry. The colour getter returns the sensor default, and the show-flags
    // getter returns the default false.
    EXPECT_TRUE(poManager->getSensorColor(9, nColour));
    EXPECT_EQ(nColour, 0x00FFFF00);
    bool bShow = true;
    EXPECT_TRUE(poManager->getSensorShowFlags(9, bShow));
    EXPECT_FALSE(bShow);

    // A new entry made by one setter starts with the other part's default.
    poManager->setSensorShowFlags(12, true);
    // setSensorShowFlags made an entry for sensor 12, so the colour getter now finds it (false)
    // and reads the default colour stored with it.
    EXPECT_FALSE(poManager->getSensorColor(12, nColour));
    EXPECT_EQ(nColour, 0x00FFFF00);
    poManager->setSensorColor(12, 0x11223300);
    // The entry already exists, so the show flag set to true above is kept, even though
    // setSensorColor wrote to the same entry.
    EXPECT_FALSE(poManager->getSensorShowFlags(12, bShow));
    EXPECT_TRUE(bShow);
}

TEST(SettingsSurvey, PositionRowsReadAndWriteTheSurveyManagersTables)
{
    CSettingsSurvey oGroup(1, QStringLiteral("Survey"), nullptr);
    CQaSurveyManager* poManager = CQaSurveyManager::instance();
    QVariant vValue;
    // A new group starts with GridOperation 1 and GridVariable 0.
    oGroup.get(CSettingsSurvey::GridOperation, vValue);
    EXPECT_EQ(vValue, QVariant(1));
    oGroup.get(CSettingsSurvey::GridVariable, vValue);
    EXPECT_EQ(vValue, QVariant(0));

    // Flag1 shows quality flag 0, Flag2 and Flag3 both flag 255.
    const QColor aFlags[] = {Qt::blue, Qt::red, Qt::red};
    for (int i = 0; i < 3; ++i) {
        // The loop relies on the Flag1 to Flag3 ids being consecutive, so that the base id plus i
        // reaches each row.
        oGroup.get(CSettingsSurvey::PositionLineColorFlag1 + i, vValue);
        EXPECT_EQ(vValue.value<QColor>(), aFlags[i]) << i;
    }
    // A colour set is the flag's colour from then on; set on Flag2 it is Flag3's too, also after
    // the whole group is applied (Flag3's row comes later).
    oGroup.setValue(CSettingsSurvey::PositionLineColorFlag2, QColor(Qt::yellow), true);
    oGroup.applyAll(true);
    for (const int id : {CSettingsSurvey::PositionLineColorFlag2, CSettingsSurvey::PositionLineColorFlag3}) {
        oGroup.get(id, vValue);
        EXPECT_EQ(vValue.value<QColor>(), QColor(Qt::yellow)) << id;
    }
    int nColour = 0;
    // After the apply, flag 255 has an entry (false) holding yellow.
    EXPECT_FALSE(poManager->getFlagColor(255, nColour));
    EXPECT_EQ(static_cast<unsigned>(nColour), 0xFFFF0000u);
    // set() on the Flag1 row writes through to flag 0's entry at once. Green is packed as
    // 0x00FF0000.
    oGroup.set(CSettingsSurvey::PositionLineColorFlag1, QColor(Qt::green));
    EXPECT_FALSE(poManager->getFlagColor(0, nColour));
    EXPECT_EQ(static_cast<unsigned>(nColour), 0x00FF0000u);

    // Sensor 4 is green, 2 cyan, 9 has no entry and reads cyan.
    const QPair<int, QColor> aSensors[] = {{4, Qt::green}, {2, Qt::cyan}, {9, Qt::cyan}};
    for (const auto& oSensor : aSensors) {
        // The SensorId0 row chooses which sensor's entry the LineColor0 row reads. Sensor 9 has no
        // entry, so that row reads the sensor default, cyan.
        oGroup.set(CSettingsSurvey::PositionSystemSensorId0, oSensor.first);
        oGroup.get(CSettingsSurvey::PositionSystemLineColor0, vValue);
        EXPECT_EQ(vValue.value<QColor>(), oSensor.second) << oSensor.first;
    }
    // The colour row belongs to the sensor named at the time; another sensor keeps its own.
    oGroup.set(CSettingsSurvey::PositionSystemSensorId0, 4);
    // With sensor 4 named, the colour and the show flag are written into sensor 4's entry.
    oGroup.set(CSettingsSurvey::PositionSystemLineColor0, QColor(Qt::magenta));
    oGroup.set(CSettingsSurvey::PositionSystemShowFlags0, true);
    oGroup.set(CSettingsSurvey::PositionSystemSensorId0, 2);
    // Applying the whole group after switching sensors gives sensor 2 nothing of sensor 4.
    oGroup.applyAll(true);
    // Sensor 2 keeps its own cyan and a false show flag.
    oGroup.get(CSettingsSurvey::PositionSystemLineColor0, vValue);
    EXPECT_EQ(vValue.value<QColor>(), QColor(Qt::cyan));
    oGroup.get(CSettingsSurvey::PositionSystemShowFlags0, vValue);
    EXPECT_EQ(vValue, QVariant(false));
    // Sensor 4's entry still holds magenta (0xFF00FF00) and true. Both getters return false
    // because the entry exists.
    EXPECT_FALSE(poManager->getSensorColor(4, nColour));
    EXPECT_EQ(static_cast<unsigned>(nColour), 0xFF00FF00u);
    bool bShow = false;
    EXPECT_FALSE(poManager->getSensorShowFlags(4, bShow));
    EXPECT_TRUE(bShow);
}

TEST(SettingsSurvey, KeysOfTheStore)
{
    CSettingsSurvey oGroup(1, QStringLiteral("Survey"), nullptr);
    // Ids past the last key (78) and negative ids (-1) have no key. szKey starts as "unset", so a
    // keyName that left it untouched would not compare equal to nullptr.
    const std::pair<int, const char*> aKeys[] = {
        {20, "PointsColorMapColor"}, {21, "PointsColorMap"}, {38, "PositionLineColorFlag1"}, {75, "HightlightColor"},
        {77, "PlanningGroup"}, {78, nullptr}, {-1, nullptr},
    };
    for (const auto& oKey : aKeys) {
        const char* szKey = "unset";
        oGroup.keyName(oKey.first, &szKey);
        EXPECT_STREQ(szKey, oKey.second) << oKey.first;
    }
}

// Values by "group/key", as a settings file keeps them.
class MemoryStore : public CPersistentStore {
public:
    // Keys are stored as "group/key", so a test can put old-style entries in m_mapValues directly.
    void write(const QString& strKey, const QVariant& vValue) override { m_mapValues.insert(path(strKey), vValue); }
    void read(const QString& strKey, QVariant& vOut) override { vOut = m_mapValues.value(path(strKey)); }
    // A group replaces the current one rather than nesting inside it. After endGroup, a key is
    // stored as "/key".
    void beginGroup(const QString& strName) override { m_strGroup = strName; }
    void endGroup() override { m_strGroup.clear(); }

    // Kept public so that a test can fill the store by hand, as the old-file case below does.
    QMap<QString, QVariant> m_mapValues;

private:
    QString path(const QString& strKey) const { return m_strGroup + QLatin1Char('/') + strKey; }
    QString m_strGroup;
};

TEST(SettingsSurvey, ValuesSurviveTheStore)
{
    CSettingsSurvey oGroup(1, QStringLiteral("Survey"), nullptr);
    CSettingsManager* poSettings = CSettingsManager::instance();
    // Groups registered with the manager are the ones save and load cover.
    poSettings->addGroup(&oGroup);
    const QList<QPair<int, QVariant>> lstValues = {
        {CSettingsSurvey::PointsColorMapColor, QColor(Qt::darkGreen)},
        {CSettingsSurvey::PointsColorMap, 3},
        {CSettingsSurvey::DepthFactor, 2},
        {CSettingsSurvey::TrackLineColor, QColor(10, 20, 30)},
        {CSettingsSurvey::HightlightColor, QColor(Qt::cyan)},
        {CSettingsSurvey::GridVariable, 4},
    };
    for (const auto& oValue : lstValues)
        poSettings->setValue(Survey, oValue.first, oValue.second, true);
    MemoryStore oStore;
    // Writes the registered group's values into the memory store under "Survey/<key>".
    poSettings->save(&oStore);

    CSettingsSurvey oLoaded(1, QStringLiteral("Survey"), nullptr);
    poSettings->addGroup(&oLoaded);
    poSettings->load(&oStore);
    QVariant vValue;
    for (const auto& oValue : lstValues) {
        oLoaded.getValue(oValue.first, vValue, false);
        // GridVariable is written but never read back.
        const QVariant vExpected = oValue.first == CSettingsSurvey::GridVariable ? QVariant(0) : oValue.second;
        // Values are compared as text, so that a value read back from the store as a string still
        // matches the colour or int that was set.
        EXPECT_EQ(vValue.toString(), vExpected.toString()) << oValue.first;
    }

    // A file of before the two points-colour keys were split: its one value is id 21's.
    MemoryStore oOld;
    // Holds only the old key, with its value as a string, as a settings file gives it.
    oOld.m_mapValues.insert(QStringLiteral("Survey/PointsColorMap"), QStringLiteral("5"));
    CSettingsSurvey oFromOld(1, QStringLiteral("Survey"), nullptr);
    poSettings->addGroup(&oFromOld);
    poSettings->load(&oOld);
    oFromOld.getValue(CSettingsSurvey::PointsColorMap, vValue, false);
    EXPECT_EQ(vValue.toInt(), 5);
    oFromOld.getValue(CSettingsSurvey::PointsColorMapColor, vValue, false);
    // The old file has no colour value, so this row keeps its default, red.
    EXPECT_EQ(vValue.value<QColor>(), QColor(Qt::red));
}

// A pane with the status widgets that the map view may give it.
class MapPaneStatusTest : public ::testing::Test {
protected:
    // The status widgets belong to the host rather than the pane. They are hidden first, so each
    // test starts from hidden and can see updateStatus show them.
    MapPaneStatusTest()
    {
        m_oPane.setStatusWidgets(&m_oLabel, &m_oProgress);
        m_oPane.show();
        m_oLabel.hide();
        m_oProgress.hide();
    }
    // findChild returns the first QTimer child, or nullptr. The pane creates its timer only when
    // it is told of finished work.
    QTimer* statusTimer() const { return m_oPane.findChild<QTimer*>(); }

    QWidget m_oHost;
    QLabel m_oLabel{&m_oHost};
    QProgressBar m_oProgress{&m_oHost};
    CMapViewPane m_oPane;
};

TEST_F(MapPaneStatusTest, ViewerPhasesAreIgnored)
{
    // The host is shown so that the label and progress bar could really become visible.
    m_oHost.show();
    for (const char* szStatus : {"Generating geometry 45%", "error", "Ready"}) {
        // At 1 of 1 the work also looks finished, yet these texts show nothing and create no
        // timer.
        m_oPane.updateStatus(QLatin1String(szStatus), 1, 1);
        EXPECT_TRUE(m_oLabel.isHidden()) << szStatus;
        EXPECT_EQ(statusTimer(), nullptr) << szStatus;
    }
}

TEST_F(MapPaneStatusTest, FinishedWorkHidesTheStatusFiveTicksLater)
{
    m_oHost.show();
    // Unfinished work (3 of 10) shows the label and sets the bar from the two numbers, but starts
    // no timer.
    m_oPane.updateStatus(QStringLiteral("Loading"), 3, 10);
    EXPECT_FALSE(m_oLabel.isHidden());
    EXPECT_EQ(m_oProgress.value(), 3);
    EXPECT_EQ(m_oProgress.maximum(), 10);
    EXPECT_EQ(statusTimer(), nullptr);

    // A value equal to the maximum counts as finished and creates and starts the timer.
    m_oPane.updateStatus(QStringLiteral("Loading"), 10, 10);
    ASSERT_NE(statusTimer(), nullptr);
    EXPECT_TRUE(statusTimer()->isActive());
    // timeout() is called directly, so the ticks are counted without waiting for the timer.
    for (int i = 0; i < 3; ++i)
        m_oPane.timeout();
    // A second finished report restarts the count without a second timer.
    m_oPane.updateStatus(QStringLiteral("Loading"), 0, 0);
    // 0 of 0 also counts as finished, and the existing timer is reused.
    EXPECT_EQ(m_oPane.findChildren<QTimer*>().size(), 1);
    for (int i = 0; i < 4; ++i)
        m_oPane.timeout();
    EXPECT_FALSE(m_oLabel.isHidden());
    // The fifth tick after the restart hides both widgets and stops the timer. The three ticks
    // before the restart were not counted.
    m_oPane.timeout();
    EXPECT_TRUE(m_oLabel.isHidden());
    EXPECT_TRUE(m_oProgress.isHidden());
    EXPECT_FALSE(statusTimer()->isActive());
}

} // namespace
