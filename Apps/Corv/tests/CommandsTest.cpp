// The rules behind the main window's commands: tools definition files and their commands, the
// companion programs' argument lists as the programs receive them, and the folders of remote
// survey grids built from names received over the network.
#include "MainWindowCommands.h"
#include "MainWindowText.h"

#include "platform/paths.h"
#include "platform/process.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>
#include <limits>

namespace {

// Creates the parent folders first, then writes the whole content; true only when the file opened
// and every byte was written. Truncate matters where a test rewrites the same file with shorter
// content: no tail of the earlier content stays behind.
bool writeFile(const QString& strPath, const QByteArray& baContent)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile oFile(strPath);
    return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baContent) == baContent.size();
}

// Sets or unsets one environment variable for a scope and puts back its earlier state when
// destroyed. A variable that was set but empty is told apart from an unset one, so each comes back
// as it was.
class EnvironmentVariable {
public:
    // With bSet false the variable is unset and baValue is not used, which is how an unset
    // variable is given to the code under test.
    EnvironmentVariable(const char* szName, const QByteArray& baValue, bool bSet = true)
        : m_szName(szName), m_bHad(qEnvironmentVariableIsSet(szName)), m_baOld(qgetenv(szName))
    {
        if (bSet)
            qputenv(szName, baValue);
        else
            qunsetenv(szName);
    }
    // Several of these in one scope are destroyed in reverse order, so each restores the state it
    // found.
    ~EnvironmentVariable()
    {
        if (m_bHad)
            qputenv(m_szName, m_baOld);
        else
            qunsetenv(m_szName);
    }
    // A copy would restore the variable a second time, possibly after another object had changed
    // it.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* m_szName;
    bool m_bHad;
    QByteArray m_baOld;
};

TEST(ToolCommand, AVariableBetweenPercentSignsBecomesItsValue)
{
    const EnvironmentVariable oRoot("TOOLROOT", "C:/tools");
    const EnvironmentVariable oBackslashRoot("TOOLROOT_BS", "D:\\apps\\");
    const EnvironmentVariable oLocal("TOOLROOT_LOCAL", "/opt/corv/");
    // A variable unset for the test.
    const EnvironmentVariable oUnset("TOOLROOT_UNSET", QByteArray(), false);
    struct Case {
        const char* szCommand;
        QString strExpected;
    };
    // Backslashes in a value become slashes and the doubled separator collapses: "D:\apps\" with
    // "/bin/tool.exe" gives "D:/apps/bin/tool.exe". ".." is resolved: "/opt/corv/" with
    // "/bin/../tool" gives "/opt/corv/tool".
    const Case aCases[] = {
        {"%TOOLROOT%/bin/tool.exe", QStringLiteral("C:/tools/bin/tool.exe")},
        {"%TOOLROOT_BS%/bin/tool.exe", QStringLiteral("D:/apps/bin/tool.exe")},
        {"%TOOLROOT_LOCAL%/bin/../tool", QStringLiteral("/opt/corv/tool")},
        // Without a "/" the whole command follows the value.
        {"%TOOLROOT%tool.exe", QStringLiteral("C:/tools/%TOOLROOT%tool.exe")},
        // An unset variable is empty: the rest of the command from the root.
        {"%TOOLROOT_UNSET%/bin/tool.exe", QStringLiteral("/bin/tool.exe")},
        // No variable: as written.
        {"C:/tools/bin/tool.exe", QStringLiteral("C:/tools/bin/tool.exe")},
        {"notepad.exe", QStringLiteral("notepad.exe")},
        // A single percent sign names no variable.
        {"%tool.exe", QStringLiteral("%tool.exe")},
    };
    // Streaming the command names the failing case in the report.
    for (const Case& oCase : aCases)
        EXPECT_EQ(expandToolCommand(QLatin1String(oCase.szCommand)), oCase.strExpected) << oCase.szCommand;
}

TEST(ToolCommand, StartsInTheProgramsFolderWithOneBlankArgument)
{
    // The program is kept as given; the name is its last path part and the folder is the part
    // before it.
    const ToolLaunch oWithFolder = toolLaunch(QStringLiteral("C:/tools/bin/tool.exe"));
    EXPECT_EQ(oWithFolder.strProgram, QStringLiteral("C:/tools/bin/tool.exe"));
    EXPECT_EQ(oWithFolder.strName, QStringLiteral("tool.exe"));
    EXPECT_EQ(oWithFolder.strFolder, QStringLiteral("C:/tools/bin"));
    EXPECT_EQ(oWithFolder.lstArguments, QStringList{QStringLiteral(" ")});

    // A bare name has no folder of its own, so the current folder is used.
    const ToolLaunch oOnPath = toolLaunch(QStringLiteral("notepad.exe"));
    EXPECT_EQ(oOnPath.strName, QStringLiteral("notepad.exe"));
    EXPECT_EQ(oOnPath.strFolder, QDir::currentPath());
    EXPECT_EQ(oOnPath.lstArguments, QStringList{QStringLiteral(" ")});
}

// Each test starts from a freshly prepared scratch area. The file is written at
// platform::toNativePath of the path, while the functions under test get the path as written.
class ToolsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvtest::prepareScratch();
        m_strFile = QStringLiteral("C:/ProgramData/Tavrin Nautic/tqel/corvtools.ini");
    }
    QString m_strFile;
};

TEST_F(ToolsFileTest, EntriesInFileOrderWithTheirFileLayout)
{
    // Item1 has a fourth field, which is dropped. Its command keeps "%TOOLROOT%" unexpanded:
    // reading does not expand variables.
    ASSERT_TRUE(writeFile(platform::toNativePath(m_strFile),
                          "[QXTools]\nNumItems=3\n"
                          "Item1=Editor, Edit the notes, %TOOLROOT%/bin/edit.exe, ignored\n"
                          "Item2=Viewer, View the grids, C:/tools/view.exe\n"
                          "Item3=Calc, Calculator, calc.exe\n"));
    const QList<ToolItem> lstWorking = readToolItems(m_strFile, true);
    ASSERT_EQ(lstWorking.size(), 3);
    // nItem is the item's number in the file, not its place in the list.
    EXPECT_EQ(lstWorking.at(0).nItem, 1);
    EXPECT_EQ(lstWorking.at(0).strText, QStringLiteral("Editor"));
    EXPECT_EQ(lstWorking.at(0).strStatusTip, QStringLiteral("Edit the notes"));
    EXPECT_EQ(lstWorking.at(0).strCommand, QStringLiteral("%TOOLROOT%/bin/edit.exe"));
    EXPECT_EQ(lstWorking.at(2).strCommand, QStringLiteral("calc.exe"));

    // The data folder's layout has no status tip: the second field is the command.
    const QList<ToolItem> lstData = readToolItems(m_strFile, false);
    ASSERT_EQ(lstData.size(), 3);
    EXPECT_EQ(lstData.at(1).strText, QStringLiteral("Viewer"));
    EXPECT_TRUE(lstData.at(1).strStatusTip.isEmpty());
    EXPECT_EQ(lstData.at(1).strCommand, QStringLiteral("View the grids"));
}

TEST_F(ToolsFileTest, ShortMissingAndOverAnnouncedEntriesAreNotRead)
{
    // Item1 has one field, Item2 has two, Item3 is missing and NumItems announces far more items
    // than exist.
    ASSERT_TRUE(writeFile(platform::toNativePath(m_strFile),
                          "[QXTools]\nNumItems=2147483647\n"
                          "Item1=Only a name\n"
                          "Item2=Name, tip\n"
                          "Item4=Editor, tip, edit.exe\n"));
    // The announced count 2147483647 is reported as 256, so the read stops there.
    EXPECT_EQ(toolItemCount(m_strFile), 256);
    // The layout with a status tip needs three fields, so only Item4 qualifies; the missing Item3
    // ends nothing, and Item4 is still read.
    const QList<ToolItem> lstItems = readToolItems(m_strFile, true);
    ASSERT_EQ(lstItems.size(), 1);
    EXPECT_EQ(lstItems.at(0).nItem, 4);
    // The data folder's layout needs two fields: Item2 and Item4 qualify, and Item2's second field
    // "tip" is its command.
    ASSERT_EQ(readToolItems(m_strFile, false).size(), 2);
    EXPECT_EQ(readToolItems(m_strFile, false).at(0).strCommand, QStringLiteral("tip"));

    // A missing file, a file without the [QXTools] section and a negative count all give no items.
    EXPECT_TRUE(readToolItems(QStringLiteral("C:/nowhere/corvtools.ini"), true).isEmpty());
    ASSERT_TRUE(writeFile(platform::toNativePath(m_strFile), "[Other]\nNumItems=2\nItem1=a, b, c\n"));
    EXPECT_EQ(toolItemCount(m_strFile), 0);
    EXPECT_TRUE(readToolItems(m_strFile, true).isEmpty());
    ASSERT_TRUE(writeFile(platform::toNativePath(m_strFile), "[QXTools]\nNumItems=-5\nItem1=a, b, c\n"));
    EXPECT_EQ(toolItemCount(m_strFile), 0);
}

TEST(MapConfigurator, ArgumentsInTheirOrderWithTheCentreTruncated)
{
    // The companion program is a path relative to the current folder.
    EXPECT_EQ(mapConfiguratorProgram(), QStringLiteral("../TerrainEditor/Tavrin.Dremm.TerrainEditorApp.exe"));
    // The EPSG code is trimmed (" 32632 " becomes "32632"). The centre is truncated toward zero:
    // 812.6 gives 812, and -345.2 gives -345, not -346.
    const QStringList lstArguments = mapConfiguratorArguments(QStringLiteral("WMTS"), QStringLiteral(" 32632 "), 812.6, -345.2);
    const QStringList lstExpected{QStringLiteral("--mapSource"), QStringLiteral("WMTS"), QStringLiteral("--epsg"),
                                  QStringLiteral("32632"), QStringLiteral("--center-x"), QStringLiteral("812"),
                                  QStringLiteral("--center-y"), QStringLiteral("-345"), QStringLiteral("--size"),
                                  QStringLiteral("2097152"), QStringLiteral("--save-dir"), QStringLiteral("C:\\temp"),
                                  QStringLiteral("--levels"), QStringLiteral("13"), QStringLiteral("--url")};
    // Only the prefix of the last argument, the address, is checked.
    ASSERT_EQ(lstArguments.size(), lstExpected.size() + 1);
    EXPECT_EQ(lstArguments.mid(0, lstExpected.size()), lstExpected);
    EXPECT_TRUE(lstArguments.last().startsWith(QLatin1String("http://localhost")));

    // A centre that is no number, or beyond what an integer holds, gives no garbage.
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    // With an empty EPSG code, "--epsg" and an empty value still fill places 2 and 3, so mid(4, 4)
    // picks the two centre pairs. NaN gives 0, and 1e300 gives the largest qint64.
    EXPECT_EQ(mapConfiguratorArguments(QStringLiteral("WMS"), QString(), dNaN, 1e300).mid(4, 4),
              (QStringList{QStringLiteral("--center-x"), QStringLiteral("0"), QStringLiteral("--center-y"),
                           QString::number(std::numeric_limits<qint64>::max())}));
    // -0.9 truncates to 0, and -1e300 gives the smallest qint64.
    EXPECT_EQ(mapConfiguratorArguments(QStringLiteral("WMS"), QString(), -0.9, -1e300).mid(4, 4),
              (QStringList{QStringLiteral("--center-x"), QStringLiteral("0"), QStringLiteral("--center-y"),
                           QString::number(std::numeric_limits<qint64>::min())}));
}

// The stand-in companion records its arguments: they arrive exactly as the list was made,
// without any splitting or quoting.
TEST(CompanionPrograms, ReceiveTheirArgumentListUnchanged)
{
    // The log is removed first so that the wait below sees only this run's record.
    // CORV_COMPANION_LOG tells the started program where to write it.
    corvtest::prepareScratch();
    const QString strLog = corvtest::scratchDir() + QStringLiteral("/companions.jsonl");
    QFile::remove(strLog);
    QProcessEnvironment oEnvironment = QProcessEnvironment::systemEnvironment();
    oEnvironment.insert(QStringLiteral("CORV_COMPANION_LOG"), strLog);

    // The extra arguments hold a space, a quote, a backslash, a line break, an empty string and a
    // lone space, each of which splitting or quoting would alter.
    const QStringList lstArguments =
        mapConfiguratorArguments(QStringLiteral("WMS"), QStringLiteral("3395"), 1.5, 2.5)
        << QStringLiteral("two words") << QStringLiteral("quote \" and \\ backslash") << QStringLiteral("line\nend")
        << QString() << QStringLiteral(" ");
    platform::StartOptions oOptions;
    // CORV_BIN_DIR must be set in the test's environment; without it the start fails the assertion
    // below.
    oOptions.program = qEnvironmentVariable("CORV_BIN_DIR") + QStringLiteral("/Tavrin.Dremm.TerrainEditorApp.exe");
    oOptions.arguments = lstArguments;
    oOptions.workingDirectory = corvtest::scratchDir();
    oOptions.environment = oEnvironment;
    ASSERT_TRUE(platform::startDetached(oOptions).has_value());

    // A record is complete once the file ends with a line break; before that it may be partly
    // written.
    ASSERT_TRUE(corvtest::waitUntil([&] {
        QFile oFile(strLog);
        return oFile.open(QIODevice::ReadOnly) && oFile.readAll().endsWith('\n');
    }));
    QFile oFile(strLog);
    ASSERT_TRUE(oFile.open(QIODevice::ReadOnly));
    const QJsonObject oRecord = QJsonDocument::fromJson(oFile.readLine()).object();
    EXPECT_EQ(oRecord.value(QStringLiteral("program")).toString(), QStringLiteral("Tavrin.Dremm.TerrainEditorApp.exe"));
    // The folders are compared in canonical form, so a symbolic link in the scratch path does not
    // make them differ.
    EXPECT_EQ(oRecord.value(QStringLiteral("workingDirectory")).toString(), QDir(corvtest::scratchDir()).canonicalPath());
    QStringList lstReceived;
    for (const QJsonValue& vArgument : oRecord.value(QStringLiteral("arguments")).toArray())
        lstReceived << vArgument.toString();
    EXPECT_EQ(lstReceived, lstArguments);
}

// The grid converter stand-in skips received files that are no tiles: a burst of them is said in
// a few lines with a count, not one line a file.
TEST(CompanionPrograms, ConverterSaysSkippedFilesInAFewLines)
{
    corvtest::prepareScratch();
    const QString strGrid = corvtest::scratchDir() + QStringLiteral("/grid");
    const QString strTerrain = corvtest::scratchDir() + QStringLiteral("/terrain");
    ASSERT_TRUE(QDir().mkpath(strGrid + QStringLiteral("/Process")));
    // The 500 files are named like tiles but hold 100 bytes of 'x', so none is a tile.
    for (int n = 0; n < 500; ++n) {
        QFile oFile(strGrid + QStringLiteral("/Process/30_1_b%1.tiff").arg(n));
        ASSERT_TRUE(oFile.open(QIODevice::WriteOnly));
        oFile.write(QByteArray(100, 'x'));
    }
    QProcess oConverter;
    QProcessEnvironment oEnvironment = QProcessEnvironment::systemEnvironment();
    oEnvironment.insert(QStringLiteral("CORV_COMPANION_LOG"), corvtest::scratchDir() + QStringLiteral("/companions.jsonl"));
    // A short poll and idle time let the converter finish soon after it runs out of files; the
    // wait below allows up to 60 s.
    oEnvironment.insert(QStringLiteral("CORV_CONVERTER_POLL_MS"), QStringLiteral("50"));
    oEnvironment.insert(QStringLiteral("CORV_CONVERTER_IDLE_MS"), QStringLiteral("500"));
    oConverter.setProcessEnvironment(oEnvironment);
    oConverter.start(qEnvironmentVariable("CORV_BIN_DIR") + QStringLiteral("/Converter/Tavrin.Quennet.Converter.exe"),
                     {strGrid, strTerrain});
    ASSERT_TRUE(oConverter.waitForFinished(60000));
    const QList<QByteArray> lstLines = oConverter.readAllStandardError().trimmed().split('\n');
    ASSERT_EQ(lstLines.size(), 4) << lstLines.join('\n').toStdString();
    EXPECT_TRUE(lstLines[0].endsWith("is no elevation tile, skipped"));
    // 497 of the 500 files are summed in the last line.
    EXPECT_EQ(lstLines[3], "Converter: 497 more files are no elevation tiles, skipped");
}

TEST(RemoteGrid, NamesFromThePeerStayOneFolderBelowTheGridRoot)
{
    // The folder is the fixed grid root, then the host name, then the survey name. Spaces and dots
    // inside a name are kept ("S 1.v2").
    EXPECT_EQ(remoteGridFolder(QStringLiteral("alpha"), QStringLiteral("S1")), QStringLiteral("c:/qeldata/grids/alpha/S1"));
    EXPECT_EQ(remoteSurveyInfoFile(QStringLiteral("alpha"), QStringLiteral("S 1.v2")),
              QStringLiteral("c:/qeldata/grids/alpha/S 1.v2/Terrain/surveyinfo.json"));
    // These names are refused: empty, "." and "..", either separator, a drive, a rooted path, a
    // line break and a NUL. A refused name in either place gives a null string, not a path.
    const QString aBad[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                            QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("C:"), QStringLiteral("/etc"),
                            QStringLiteral("a\nb"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")};
    for (const QString& strBad : aBad) {
        EXPECT_FALSE(isPlainFolderName(strBad)) << qPrintable(strBad);
        EXPECT_TRUE(remoteGridFolder(strBad, QStringLiteral("S1")).isNull()) << qPrintable(strBad);
        EXPECT_TRUE(remoteGridFolder(QStringLiteral("alpha"), strBad).isNull()) << qPrintable(strBad);
        EXPECT_TRUE(remoteSurveyInfoFile(QStringLiteral("alpha"), strBad).isNull()) << qPrintable(strBad);
    }
    // Only the whole names "." and ".." are refused; a leading dot is allowed.
    EXPECT_TRUE(isPlainFolderName(QStringLiteral("..a")));
    EXPECT_TRUE(isPlainFolderName(QStringLiteral("Survey 2024-01-02")));
}

} // namespace

// F1 opens the configured page when it is there, else the page installed beside the program.
TEST(HelpPage, ConfiguredPageElseTheInstalledOne)
{
    const QString strRoot = corvtest::scratchDir() + QStringLiteral("/help-case");
    const QString strProgram = strRoot + QStringLiteral("/bin");
    const QString strOwn = strRoot + QStringLiteral("/Doc/own.htm");
    const QString strInstalled = strProgram + QStringLiteral("/help/default.htm");
    QDir().mkpath(strProgram + QStringLiteral("/help"));
    QDir().mkpath(strRoot + QStringLiteral("/Doc"));
    struct Case {
        bool bOwn;
        bool bInstalled;
        QString strConfigured;
        QString strExpected;
    };
    const Case aCases[] = {
        {true, true, strOwn, strOwn},
        {false, true, strOwn, strInstalled},
        {false, true, QString(), strInstalled},
        {true, false, strOwn, strOwn},
        {false, false, strOwn, QString()},
    };
    for (const Case& oCase : aCases) {
        // Both files are removed before each case, so only the files that case wants exist.
        QFile::remove(strOwn);
        QFile::remove(strInstalled);
        for (const auto& [bWanted, strFile] : {std::pair<bool, QString>{oCase.bOwn, strOwn}, {oCase.bInstalled, strInstalled}}) {
            QFile oFile(strFile);
            if (bWanted) {
                // Opening for writing creates an empty file, which is enough: only its existence
                // is looked at. The file closes when oFile leaves scope at the end of each pass.
                ASSERT_TRUE(oFile.open(QIODevice::WriteOnly));
            }
        }
        EXPECT_EQ(helpFile(oCase.strConfigured, strProgram), oCase.strExpected)
            << oCase.bOwn << oCase.bInstalled << qPrintable(oCase.strConfigured);
    }
}
