// The main station's display-station configuration: sounder lists and table, relays, stored
// keys, the "$SETSOUNDER" notice and the display group.
#include "RecordingGuiSink.h"

#include "Common/GuiIni.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSettings>
#include <QSignalSpy>
#include <QUdpSocket>

#include <memory>

namespace {

QString runtimeGroup()
{
    return QLatin1String(GuiIni::GroupRuntime);
}

// A configuration datagram; the fields not given are those of a plain one.
QByteArray guiConf(const QMap<int, QString>& mapFields, int nFields = 17)
{
    // Index i of this list is field i of the datagram, so each key of mapFields names a field to
    // replace (for example {8, "-3"} replaces "10"). In the defaults, field 1 is the vessel
    // "default", field 2 the stopped list, field 3 the sounder list and field 4 "AB2200P_101:x",
    // whose sounder part becomes the active one.
    QStringList lstFields = {QStringLiteral("$GUICONF"), QStringLiteral("default"), QStringLiteral("AB770_7"),
                             QStringLiteral("AB2200P_101:AB770_7"), QStringLiteral("AB2200P_101:x"),
                             QStringLiteral("f5"), QStringLiteral("f6"), QStringLiteral("f7"), QStringLiteral("10"),
                             QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("42"), QStringLiteral("f12"),
                             QStringLiteral("a:b"), QStringLiteral("C:\\qeldata\\grids\\S1"), QStringLiteral("f15"),
                             QStringLiteral("f16")};
    // Keys must be indices of the 17 defaults; each one overwrites its field in place, and the
    // fields not named keep their defaults.
    for (auto it = mapFields.cbegin(); it != mapFields.cend(); ++it)
        lstFields[it.key()] = it.value();
    // nFields cuts the datagram short: 14 keeps fields 0 to 13 and so drops the survey folder in
    // field 14. The "\n\r" tail is the terminator the other fixtures append before handing a
    // datagram in.
    return (lstFields.mid(0, nFields).join(QLatin1Char(',')) + QStringLiteral("\n\r")).toLatin1();
}

// Each test gets a fresh scratch area, a runtime in mode 3 that opens no socket and takes
// datagrams directly, a recording sink for its GUI-side calls, and a spy on relayToMapView.
class GuiSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvtest::prepareScratch();
        platform::ensureWindowsEnvironment();
        m_poSink = std::make_shared<RecordingGuiSink>();
        m_poRuntime = std::make_unique<CUlmaRuntime>(3, m_poSink);
        // The spy is declared after the runtime, so as a unique_ptr member it is destroyed first
        // and never outlives the object it watches.
        m_poRelays = std::make_unique<QSignalSpy>(m_poRuntime.get(), &CUlmaRuntime::relayToMapView);
    }

    // Gives each relay as "code:text" in the order emitted; clearing the spy means each call sees
    // only the relays since the previous one.
    QStringList relays()
    {
        QStringList lstRelays;
        for (const QList<QVariant>& lstArgs : *m_poRelays)
            lstRelays << lstArgs.at(0).toString() + QLatin1Char(':') + lstArgs.at(1).toString();
        m_poRelays->clear();
        return lstRelays;
    }

    // Shared with the runtime; each take() hands back the GUI-side calls recorded since the last
    // take().
    std::shared_ptr<RecordingGuiSink> m_poSink;
    std::unique_ptr<CUlmaRuntime> m_poRuntime;
    std::unique_ptr<QSignalSpy> m_poRelays;
};

TEST_F(GuiSetup, OwnVesselRelaysStoresAndAnnounces)
{
    // Bound before the configuration is processed, so the "$SETSOUNDER" datagram sent to local
    // port 4811 has a receiver waiting.
    QUdpSocket oSetSounder;
    ASSERT_TRUE(oSetSounder.bind(QHostAddress::LocalHost, 4811));

    // The plain datagram names the vessel "default" with AB2200P_101 active, and is handled as
    // this station's own vessel.
    m_poRuntime->processGUISetup(guiConf({}));

    // Settings 10, 20 and 30 are not negative, so each keeps flag 1. Field 11 "42" is padded to
    // "0042". The folder relay carries only the last path component, S1.
    EXPECT_EQ(relays(), (QStringList{
                            QStringLiteral("450:AB2200P_101:AB770_7;AB770_7"),
                            QStringLiteral("451:AB2200P_101;0;f5;f6;f7;f15;f16"),
                            QStringLiteral("461:AB2200P_101;S1;1"),
                            QStringLiteral("453:AB2200P_101;10;1"),
                            QStringLiteral("454:AB2200P_101;20;1"),
                            QStringLiteral("469:AB2200P_101;30;1"),
                            QStringLiteral("457:AB2200P_101;0042;1"),
                            QStringLiteral("459:AB2200P_101;f12;1"),
                            QStringLiteral("460:AB2200P_101;a:b;1"),
                        }));
    // List B comes from field 3, split on ':'; list A comes from field 2.
    EXPECT_EQ(m_poRuntime->sounderListB(QStringLiteral("default")), (QStringList{"AB2200P_101", "AB770_7"}));
    EXPECT_EQ(m_poRuntime->sounderListA(QStringLiteral("default")), QStringList{"AB770_7"});
    // Keys are "vessel:sounder". Index is the sounder's position in list B, and started is 1 only
    // for the active sounder.
    const auto& mapTable = m_poRuntime->sounderTable();
    ASSERT_EQ(mapTable.size(), 2);
    EXPECT_EQ(mapTable.value(QStringLiteral("default:AB2200P_101")).started, 1);
    EXPECT_EQ(mapTable.value(QStringLiteral("default:AB2200P_101")).index, 0);
    EXPECT_EQ(mapTable.value(QStringLiteral("default:AB770_7")).started, 0);
    EXPECT_EQ(mapTable.value(QStringLiteral("default:AB770_7")).index, 1);
    // The model code depends on the letter after the digits: AB2200P gives 2201 and AB2200C gives
    // 2205 (see DisplayGroupByModelOrSetting). The serial is the number after '_'.
    EXPECT_EQ(m_poRuntime->activeModelCode(), 2201);
    EXPECT_EQ(m_poRuntime->activeSerialNumber(), 101);
    EXPECT_EQ(m_poRuntime->activeSounder(), QStringLiteral("AB2200P_101"));
    EXPECT_EQ(m_poRuntime->getVesselGridPath(QStringLiteral("default")), QStringLiteral("C:\\qeldata\\grids\\S1"));
    // No CorvMcastGrp key is set, so the group follows the model. The same value is stored as
    // CorvMcastGrpActive.
    EXPECT_EQ(m_poRuntime->multicastGroup(), QStringLiteral("225.1.13.24"));
    EXPECT_EQ(GuiIni::value(runtimeGroup(), QStringLiteral("CorvMcastGrpActive"), QString()).toString(),
              QStringLiteral("225.1.13.24"));
    EXPECT_EQ(m_poSink->take(), QStringList{QStringLiteral("updateCorvAddr(225.1.13.24)")});

    // The notice arrives after processGUISetup has returned, so the test polls for up to 5 s.
    ASSERT_TRUE(corvtest::waitUntil([&] { return oSetSounder.hasPendingDatagrams(); }, 5000));
    EXPECT_EQ(oSetSounder.receiveDatagram().data(), QByteArray("$SETSOUNDER,default,AB2200P_101"));

    // A later configuration without the first sounder: it leaves the list, its record stays.
    m_poRuntime->processGUISetup(guiConf({{3, QStringLiteral("AB770_7")}, {4, QStringLiteral("AB770_7")}}));
    EXPECT_EQ(m_poRuntime->sounderListB(QStringLiteral("default")), QStringList{"AB770_7"});
    EXPECT_TRUE(m_poRuntime->sounderTable().contains(QStringLiteral("default:AB2200P_101")));
    EXPECT_EQ(m_poRuntime->activeModelCode(), 770);
    EXPECT_EQ(m_poRuntime->multicastGroup(), QStringLiteral("225.1.13.71"));
}

TEST_F(GuiSetup, SettingRelaysBySign)
{
    struct Case {
        const char* e8;
        const char* e9;
        const char* e10;
        const char* e11;
        QStringList relays;
    };
    // A negative setting relays its absolute value and clears the flag for itself and every later
    // setting. In the first case, -3 turns all three flags to 0 even though 5 and 7 are positive.
    // Field 11 is padded to at least four digits ("7" becomes "0007", "12345" stays as it is).
    const Case aCases[] = {
        {"-3", "5", "7", "7", {"453:AB2200P_101;3;0", "454:AB2200P_101;5;0", "469:AB2200P_101;7;0", "457:AB2200P_101;0007;1"}},
        {"3", "-5", "7", "0", {"453:AB2200P_101;3;1", "454:AB2200P_101;5;0", "469:AB2200P_101;7;0", "457:AB2200P_101;0000;1"}},
        {"3", "5", "-7", "12345", {"453:AB2200P_101;3;1", "454:AB2200P_101;5;1", "469:AB2200P_101;7;0", "457:AB2200P_101;12345;1"}},
    };
    for (const Case& oCase : aCases) {
        m_poRuntime->processGUISetup(guiConf({{8, oCase.e8}, {9, oCase.e9}, {10, oCase.e10}, {11, oCase.e11}}));
        QStringList lstSettings;
        // Keeps only the four setting relays, matched by their three-digit code.
        for (const QString& strRelay : relays())
            if (QStringList{"453", "454", "469", "457"}.contains(strRelay.left(3)))
                lstSettings << strRelay;
        EXPECT_EQ(lstSettings, oCase.relays) << oCase.e8 << " " << oCase.e9 << " " << oCase.e10;
    }
    // A setting that is not a number stops the configuration there; what came before stays.
    m_poRuntime->processGUISetup(guiConf({{8, QStringLiteral("deep")}}));
    const QStringList lstRelays = relays();
    EXPECT_TRUE(lstRelays.contains(QStringLiteral("461:AB2200P_101;S1;1")));
    EXPECT_FALSE(lstRelays.join(QLatin1Char(' ')).contains(QLatin1String("453:")));
}

TEST_F(GuiSetup, OtherVesselsUnknownSoundersAndShortDatagrams)
{
    struct Case {
        QByteArray datagram;
        QStringList relays;
    };
    // Field 1 "alpha" differs from the own vessel "default". Relay 494 then carries
    // vessel;sounder;folder name;1. With "Unknown" or an empty field 4 there is no active sounder.
    const Case aCases[] = {
        // Another vessel: its survey is announced, the rest dropped.
        {guiConf({{1, QStringLiteral("alpha")}}), {QStringLiteral("494:alpha;AB2200P_101;S1;1")}},
        // No active sounder: the lists only (and no 494 even for another vessel).
        {guiConf({{4, QStringLiteral("Unknown")}}), {QStringLiteral("450:AB2200P_101:AB770_7;AB770_7")}},
        {guiConf({{1, QStringLiteral("alpha")}, {4, QString()}}), {}},
        // An empty stopped list: the field as received.
        {guiConf({{2, QString()}, {4, QStringLiteral("Unknown")}}), {QStringLiteral("450:AB2200P_101:AB770_7;")}},
        // Vessel ids and folder names that would leave the grid root are not taken.
        {guiConf({{1, QStringLiteral("../x")}}), {}},
        {guiConf({{1, QStringLiteral("alpha")}, {14, QStringLiteral("D:/grids/..")}}), {}},
        // Folders outside this station's grid folders: announced by name, not taken.
        {guiConf({{1, QStringLiteral("alpha")}, {14, QStringLiteral("/etc/S9")}}), {QStringLiteral("494:alpha;AB2200P_101;S9;1")}},
        {guiConf({{1, QStringLiteral("alpha")}, {14, QStringLiteral("D:/grids/S9")}}), {QStringLiteral("494:alpha;AB2200P_101;S9;1")}},
        // Too short to hold a survey folder.
        {guiConf({}, 14), {}},
        {"$GUICONF\n\r", {}},
    };
    for (const Case& oCase : aCases) {
        m_poRuntime->processGUISetup(oCase.datagram);
        EXPECT_EQ(relays(), oCase.relays) << oCase.datagram.constData();
    }
    // alpha's folder was stored by the first case. The later alpha cases with refused folders did
    // not replace it.
    EXPECT_EQ(m_poRuntime->getVesselGridPath(QStringLiteral("alpha")), QStringLiteral("C:\\qeldata\\grids\\S1"));
    EXPECT_EQ(m_poRuntime->getVesselGridPath(QStringLiteral("../x")), QString());
    // Only the vessels' own configurations set the sounder state.
    EXPECT_EQ(m_poRuntime->activeModelCode(), 0);
    // No own-vessel configuration chose a group, so no updateCorvAddr call was made.
    EXPECT_TRUE(m_poSink->take().isEmpty());
}

TEST_F(GuiSetup, DisplayGroupByModelOrSetting)
{
    struct Case {
        const char* sounder;
        QVariant configured; // invalid: no key
        const char* group;
        int model;
    };
    // Without the key, models 2201 and 2205 share a group. Code 999 and code 0 (a name without
    // digits) share another. "AB110" has no '_' and still gives model 110. A configured key
    // overrides the model, and an empty key yields an empty group.
    const Case aCases[] = {
        {"AB2200P_1", QVariant(), "225.1.13.24", 2201}, {"AB2200C_1", QVariant(), "225.1.13.24", 2205},
        {"AB770_1", QVariant(), "225.1.13.71", 770},    {"AB999_1", QVariant(), "225.1.13.37", 999},
        {"ABxyz_1", QVariant(), "225.1.13.37", 0},      {"AB110", QVariant(), "225.1.13.14", 110},
        {"AB330_1", QString("239.1.1.1"), "239.1.1.1", 330}, {"AB330_1", QString(), "", 330},
    };
    for (const Case& oCase : aCases) {
        // Goes straight through QSettings at GuiIni::localPath() and syncs, so the runtime sees
        // this case's key state. Removing first clears the previous case's key.
        QSettings oIni(GuiIni::localPath(), QSettings::IniFormat);
        oIni.remove(runtimeGroup() + QStringLiteral("/CorvMcastGrp"));
        if (oCase.configured.isValid())
            oIni.setValue(runtimeGroup() + QStringLiteral("/CorvMcastGrp"), oCase.configured);
        oIni.sync();
        // The same name in fields 3 and 4 makes that sounder both listed and active.
        m_poRuntime->processGUISetup(guiConf({{3, QLatin1String(oCase.sounder)}, {4, QLatin1String(oCase.sounder)}}));
        EXPECT_EQ(m_poRuntime->activeModelCode(), oCase.model) << oCase.sounder;
        EXPECT_EQ(m_poRuntime->multicastGroup(), QLatin1String(oCase.group)) << oCase.sounder;
        // gui.ini gets it a few times a second at most.
        EXPECT_TRUE(corvtest::waitUntil([&] {
            // The default "none" differs from every expected group, including the empty one, so
            // the wait cannot pass on a missing key.
            return GuiIni::value(runtimeGroup(), QStringLiteral("CorvMcastGrpActive"), QStringLiteral("none")).toString()
                   == QLatin1String(oCase.group);
        }, 5000)) << oCase.sounder;
        EXPECT_EQ(m_poSink->take(), QStringList{QStringLiteral("updateCorvAddr(%1)").arg(QLatin1String(oCase.group))});
    }
    // The last case, AB330_1, leaves serial 1.
    EXPECT_EQ(m_poRuntime->activeSerialNumber(), 1);
}

} // namespace
