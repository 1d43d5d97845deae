/*
 * Tests GuiIni against a real file on disk rather than a mock. Each test starts from a set
 * ProgramData variable, an emptied stored path and a deleted local file. It then writes raw INI
 * text or calls GuiIni's getters and setters, and checks both the returned values and the bytes
 * that end up in the file. The fixture's writeRaw and readRaw use QFile directly, so the checks
 * see the file exactly as written, not through GuiIni. The global g_strGuiIniPath is shared by
 * every test, which is why SetUp empties it each time.
 */
#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"

#include <platform/paths.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

class GuiIniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before localPath is first asked in the test, and before the folder is made, so every
        // test resolves the same ProgramData folder.
        qputenv("ProgramData", "C:\\ProgramData");
        // With the stored path empty, localPath falls back to its default;
        // StoredPathWinsOnceFilled shows that a filled path takes precedence.
        g_strGuiIniPath.clear();
        // Makes the parent folder so writeRaw can open the file; mkpath also succeeds when the
        // folder already exists.
        QDir().mkpath(QFileInfo(GuiIni::localPath()).path());
        // Every test begins in the missing-file case; the tests that need content write it
        // themselves.
        QFile::remove(GuiIni::localPath());
    }

    // Truncate matters: without it, writing a shorter text would leave the tail of the previous
    // content in place. ASSERT_TRUE inside this void helper returns only from the helper, not from
    // the test.
    void writeRaw(const QByteArray& text)
    {
        QFile file(GuiIni::localPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // A missing or unreadable file gives an empty array, so the callers' contains checks fail
    // cleanly instead of crashing.
    QByteArray readRaw()
    {
        QFile file(GuiIni::localPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// With no file at all, each key must come back as its table default, including the right type: an
// unsigned cacheSize and an empty, not missing, Gridpath.
TEST_F(GuiIniFile, MissingFileGivesEveryTableDefault)
{
    struct Case { const char* group; const char* key; QVariant expected; };
    const Case cases[] = {
        {"RUNTIME", "CorvModel", 2200},
        {"RUNTIME", "CorvLayoutFile", QStringLiteral("defaultCorv.cvn")},
        {"RUNTIME", "imageryFactor", 10},
        {"RUNTIME", "tileSize", 127},
        {"RUNTIME", "cacheSize", 128u},
        {"RUNTIME", "CORR_WIDTH", 2.0},
        {"RUNTIME", "CorvNoMCAST", false},
        {"RUNTIME", "CorvPortAdd", 0},
        {"RUNTIME", "CorvPosPort", 25125},
        {"RUNTIME", "CorvTailPort", 25130},
        {"RUNTIME", "SendIP", QStringLiteral("NOT_SET")},
        {"GENERAL_DEFS", "RawPath", QStringLiteral("C:/qeldata")},
        {"GENERAL_DEFS", "Gridpath", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuiIni::value(QLatin1String(c.group), QLatin1String(c.key)), c.expected) << c.key;
    EXPECT_FALSE(GuiIni::defaultValue(QStringLiteral("RUNTIME"), QStringLiteral("MapPath")).isValid())
        << "the terrain folder default is a configuration token, not a table value";
    // Every value read above happened with no file present, so reading must not create it.
    EXPECT_FALSE(QFile::exists(GuiIni::localPath())) << "reading never creates the file";
}

TEST_F(GuiIniFile, StoredValuesWinAndConvertLikeQt)
{
    writeRaw("[RUNTIME]\nCorvModel=2040\nCorvNoMCAST=true\nCORR_WIDTH=3.5\n[GENERAL_DEFS]\nGridpath=C:/qeldata/Grids\n");
    EXPECT_EQ(GuiIni::value(QStringLiteral("RUNTIME"), QStringLiteral("CorvModel")).toInt(), 2040);
    EXPECT_TRUE(GuiIni::value(QStringLiteral("RUNTIME"), QStringLiteral("CorvNoMCAST")).toBool());
    EXPECT_DOUBLE_EQ(GuiIni::value(QStringLiteral("RUNTIME"), QStringLiteral("CORR_WIDTH")).toDouble(), 3.5);
    EXPECT_EQ(GuiIni::value(QStringLiteral("GENERAL_DEFS"), QStringLiteral("Gridpath")).toString(), QStringLiteral("C:/qeldata/Grids"));
    // A third-argument default does not override a stored value: 2040 is on disk, so 0 is ignored.
    EXPECT_EQ(GuiIni::value(QStringLiteral("RUNTIME"), QStringLiteral("CorvModel"), 0).toInt(), 2040);
}

TEST_F(GuiIniFile, WritesLandInTheFileAQtReaderSees)
{
    // setValue reports success, and the value lands under group/key, which a plain QSettings
    // reader sees as RUNTIME/CorvLayoutFile.
    ASSERT_TRUE(GuiIni::setValue(QStringLiteral("RUNTIME"), QStringLiteral("CorvLayoutFile"), QStringLiteral("bridge.cvn")));
    QSettings reader(GuiIni::localPath(), QSettings::IniFormat);
    EXPECT_EQ(reader.value(QStringLiteral("RUNTIME/CorvLayoutFile")).toString(), QStringLiteral("bridge.cvn"));
}

TEST_F(GuiIniFile, StoredPathWinsOnceFilled)
{
    // Trace: the drive "C:" becomes the lower-case folder "/c" under winRoot and the backslashes
    // become slashes, giving winRoot + "/c/Other/gui.ini".
    g_strGuiIniPath = "C:\\Other\\gui.ini";
    EXPECT_EQ(GuiIni::localPath(), platform::winRoot() + QStringLiteral("/c/Other/gui.ini"));
    // Emptied again here so the filled path cannot leak into later tests, even though SetUp also
    // clears it.
    g_strGuiIniPath.clear();
}

TEST_F(GuiIniFile, AbsentCountersAreWrittenBackOnFirstRead)
{
    // Both counters are absent from the missing file. The first reads return their defaults, 1 and
    // 30, and write them back: GRIDENGINE with the runtime keys, the quarantine value under
    // [REMOTESETTINGS].
    EXPECT_EQ(GuiIni::readGridEngine(), 1);
    EXPECT_EQ(GuiIni::readSendFileQuarantineSec(), 30);
    const QByteArray text = readRaw();
    EXPECT_TRUE(text.contains("GRIDENGINE=1")) << text.constData();
    EXPECT_TRUE(text.contains("[REMOTESETTINGS]")) << text.constData();
    EXPECT_TRUE(text.contains("SENDFILE_QUARANTINE_SEC=30")) << text.constData();

    // Qt notices a changed file by its size and time stamp: the new text is longer.
    writeRaw("[RUNTIME]\nGRIDENGINE=2\n\n[REMOTESETTINGS]\nSENDFILE_QUARANTINE_SEC=abc\n");
    // A stored 2 is returned as is. The unparseable "abc" gives 1, not the default 30, and nothing
    // is written over it.
    EXPECT_EQ(GuiIni::readGridEngine(), 2);
    EXPECT_EQ(GuiIni::readSendFileQuarantineSec(), 1);
    EXPECT_FALSE(readRaw().contains("=30")) << "a present value is never rewritten";
}

// The port offset moves 25125..25135: an offset that would leave 1..65535 (or overflow the
// sums) counts as none.
TEST_F(GuiIniFile, PortOffsetKeepsTheStationPortsInRange)
{
    // Trace at the bounds. The lowest port 25125 plus -25124 gives 1, which is kept; -25125 would
    // give 0. The highest port 25135 plus 40400 gives 65535, which is kept; 40401 would give
    // 65536. INT_MAX and INT_MIN would overflow the sums. Text that is too long for an int, or not
    // a number, reads as 0.
    const struct { const char* stored; int expected; } cases[] = {
        {"1610", 1610}, {"-25124", -25124}, {"40400", 40400}, {"-25125", 0}, {"40401", 0},
        {"2147483647", 0}, {"-2147483648", 0}, {"99999999999999999999", 0}, {"abc", 0},
    };
    for (const auto& c : cases) {
        writeRaw(QByteArray("[RUNTIME]\nCorvPortAdd=") + c.stored + "\n");
        EXPECT_EQ(GuiIni::readPortAdd(), c.expected) << c.stored;
    }
    // With the file removed, the absent offset also reads as 0.
    QFile::remove(GuiIni::localPath());
    EXPECT_EQ(GuiIni::readPortAdd(), 0);
}

TEST_F(GuiIniFile, SendIpNotSetIsReplacedByTheLocalAddress)
{
    const QString local = GuiIni::localHostFirstIPv4();
    // Without an IPv4 address for the host name there is nothing to compare the replacement with,
    // so the test is skipped.
    if (local.isEmpty())
        GTEST_SKIP() << "this host's name has no IPv4 address";
    writeRaw("[RUNTIME]\nSendIP=NOT_SET\n");
    EXPECT_EQ(GuiIni::readSendIp(), local);
    // The replacement is also written back: a separate QSettings reader finds the local address in
    // the file.
    QSettings reader(GuiIni::localPath(), QSettings::IniFormat);
    EXPECT_EQ(reader.value(QStringLiteral("RUNTIME/SendIP")).toString(), local);

    // A hand-written comment line before the group must not stop the parse; an explicit address is
    // returned unchanged.
    writeRaw("; written by hand\n[RUNTIME]\nSendIP=10.1.2.3\n");
    EXPECT_EQ(GuiIni::readSendIp(), QStringLiteral("10.1.2.3"));
}

} // namespace
