#include "platform/paths.h"
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString root()
{
    return platform::winRoot();
}

struct MapCase {
    const char* windows;
    const char* expectedBelowRoot; // nullptr: expected is given literally in 'literal'
    const char* literal;
};

class PathMapping : public ::testing::TestWithParam<MapCase> {};

TEST_P(PathMapping, MapsAsWindowsWouldOpenIt)
{
    const MapCase& c = GetParam();
    const QString expected = c.expectedBelowRoot ? root() + QString::fromUtf8(c.expectedBelowRoot)
                                                 : QString::fromUtf8(c.literal);
    EXPECT_EQ(platform::toNativePath(QString::fromUtf8(c.windows)), expected) << c.windows;
}

INSTANTIATE_TEST_SUITE_P(Cases, PathMapping, ::testing::Values(
    MapCase{"C:\\ProgramData\\Tavrin Nautic\\tqel\\gui.ini", "/c/ProgramData/Tavrin Nautic/tqel/gui.ini", nullptr},
    MapCase{"C:\\ProgramData\\Tavrin Nautic\\tqel\\\\gui.ini", "/c/ProgramData/Tavrin Nautic/tqel/gui.ini", nullptr},
    MapCase{"C:/qeldata/Grids/v1/s2", "/c/qeldata/Grids/v1/s2", nullptr},
    MapCase{"d:\\Data", "/d/Data", nullptr},
    MapCase{"E:", "/e/", nullptr},
    MapCase{"C:\\ProgramData\\Tavrin Nautic\\tqel\\", "/c/ProgramData/Tavrin Nautic/tqel/", nullptr},
    MapCase{"\\Tavrin Nautic\\tqel\\gui.ini", "/c/Tavrin Nautic/tqel/gui.ini", nullptr},
    MapCase{"..\\Orlex\\Tavrin.Dremm.Orlex.exe", nullptr, "../Orlex/Tavrin.Dremm.Orlex.exe"},
    MapCase{"relative\\file.txt", nullptr, "relative/file.txt"},
    MapCase{"/usr/bin/env", nullptr, "/usr/bin/env"},
    MapCase{"", nullptr, ""}));

// (Not below C:\temp: ensureWindowsEnvironment makes "c/temp", and a second spelling of the
// folder beside it would leave the case of a match to the listing's order.)
TEST(PathMapping, ResolvesExistingComponentsWithoutCase)
{
    const QString dir = root() + QStringLiteral("/c/Work/Grids");
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile file(dir + QStringLiteral("/SurveyInfo.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_EQ(platform::toNativePath(QStringLiteral("c:\\work\\grids\\surveyinfo.INI")), file.fileName());
    // A new file in an existing folder keeps the folder's spelling and its own.
    EXPECT_EQ(platform::toNativePath(QStringLiteral("C:/WORK/new.txt")), root() + QStringLiteral("/c/Work/new.txt"));
    // Below a component that matches nothing, the rest stays as written.
    EXPECT_EQ(platform::toNativePath(QStringLiteral("C:/work/Missing/Grids")), root() + QStringLiteral("/c/Work/Missing/Grids"));
}

// A folder chosen in a file dialog below the drives' folder is named as the system names it;
// mapped back, it is the same folder.
TEST(PathMapping, LocalPathsBelowTheDrivesGetTheirWindowsName)
{
    const struct {
        QString local;
        QString expected;
    } cases[] = {
        {root() + QStringLiteral("/c/qeldata/Grids/s2"), QStringLiteral("c:/qeldata/Grids/s2")},
        {root() + QStringLiteral("/d/Data/"), QStringLiteral("d:/Data")},
        {root() + QStringLiteral("/e"), QStringLiteral("e:/")},
        {root() + QStringLiteral("/c/a/../b"), QStringLiteral("c:/b")},
        // Not a drive: as it is.
        {root() + QStringLiteral("/cd/x"), root() + QStringLiteral("/cd/x")},
        {root(), root()},
        {root() + QStringLiteral("x/c/y"), root() + QStringLiteral("x/c/y")},
        {QStringLiteral("/usr/share"), QStringLiteral("/usr/share")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::toWindowsPath(c.local), c.expected) << qPrintable(c.local);
        if (c.expected != c.local) {
            EXPECT_EQ(QDir::cleanPath(platform::toNativePath(c.expected)), QDir::cleanPath(c.local)) << qPrintable(c.local);
        }
    }
}

// Storing many new files in one folder reads the folder's listing once, not once per file; what
// another program changes in a folder is still seen.
TEST(PathMapping, NewFilesInOneFolderReadItsListingOnce)
{
    const QString dir = root() + QStringLiteral("/c/Burst/Tiles");
    ASSERT_TRUE(QDir().mkpath(dir));
    const quint64 before = platform::folderListingsRead();
    constexpr int files = 600;
    for (int n = 0; n < files; ++n) {
        const QString path = platform::toNativePath(QStringLiteral("C:/Burst/Tiles/T%1.tiff").arg(n));
        ASSERT_EQ(path, dir + QStringLiteral("/T%1.tiff").arg(n));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        platform::noteCreated(path);
    }
    EXPECT_LE(platform::folderListingsRead() - before, 2u);
    // Our own files are found in their spelling.
    EXPECT_EQ(platform::toNativePath(QStringLiteral("C:/burst/tiles/t599.TIFF")), dir + QStringLiteral("/T599.tiff"));

    struct Change {
        const char* what;
        std::function<void()> change;
        const char* asked;
        const char* found; // below dir
    };
    const Change changes[] = {
        {"another program's new file", [&] { QFile file(dir + QStringLiteral("/Late.TXT")); file.open(QIODevice::WriteOnly); },
         "C:/burst/tiles/late.txt", "/Late.TXT"},
        {"another program's removal", [&] { QFile::remove(dir + QStringLiteral("/Late.TXT")); }, "C:/burst/tiles/late.txt",
         "/late.txt"},
        {"a folder replaced by another one", [&] {
             QDir(dir).removeRecursively();
             QDir().mkpath(dir);
             QFile file(dir + QStringLiteral("/T7.TIFF"));
             file.open(QIODevice::WriteOnly);
         },
         "C:/burst/tiles/t7.tiff", "/T7.TIFF"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Looked at just before the change, so the change may fall in the folder's last tick.
        platform::toNativePath(QString::fromLatin1(c.asked));
        c.change();
        EXPECT_EQ(platform::toNativePath(QString::fromLatin1(c.asked)), dir + QString::fromLatin1(c.found));
    }
}

// Listings not kept (the fuzz targets' setting): every look without case reads its folder's
// listing, also after files this process noted there, so that what a look does never depends on
// the time since the folder changed; kept again, the noted files keep the listing in use.
TEST(PathMapping, ListingsNotKeptAreReadAtEveryLook)
{
    const QString dir = root() + QStringLiteral("/c/Unkept/Tiles");
    ASSERT_TRUE(QDir().mkpath(dir));
    const auto storeFiles = [&](int first, int count) {
        for (int n = first; n < first + count; ++n) {
            const QString path = platform::toNativePath(QStringLiteral("C:/Unkept/Tiles/T%1.tiff").arg(n));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            platform::noteCreated(path);
        }
    };
    platform::setFolderListingsKeptForTests(false);
    const auto keepAgain = qScopeGuard([] { platform::setFolderListingsKeptForTests(true); });
    quint64 before = platform::folderListingsRead();
    storeFiles(0, 20);
    EXPECT_EQ(platform::folderListingsRead() - before, 20u);
    // A folder changed long ago, looked in for a name it does not hold.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), times, 0), 0);
    before = platform::folderListingsRead();
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(platform::toNativePath(QStringLiteral("C:/Unkept/Tiles/none.tiff")), dir + QStringLiteral("/none.tiff"));
    EXPECT_EQ(platform::folderListingsRead() - before, 5u);

    platform::setFolderListingsKeptForTests(true);
    before = platform::folderListingsRead();
    storeFiles(20, 20);
    EXPECT_LE(platform::folderListingsRead() - before, 2u);
}

// A folder held open is looked in as by its path: names without case from one listing, the
// files this process creates noted, another program's files seen.
TEST(PathMapping, AFolderHeldOpenIsLookedInAsByItsPath)
{
    const QString dir = root() + QStringLiteral("/c/Held/Tiles");
    ASSERT_TRUE(QDir().mkpath(dir));
    const platform::UniqueFd folder(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const quint64 before = platform::folderListingsRead();
    for (int n = 0; n < 300; ++n) {
        const QString name = QStringLiteral("T%1.tiff").arg(n);
        ASSERT_EQ(platform::findInFolder(folder.get(), dir, name.toLower()), QString());
        const platform::UniqueFd file(::openat(folder.get(), QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file);
        platform::noteCreated(folder.get(), dir, name);
    }
    EXPECT_EQ(platform::findInFolder(folder.get(), dir, QStringLiteral("t299.TIFF")), QStringLiteral("T299.tiff"));
    EXPECT_LE(platform::folderListingsRead() - before, 2u);

    platform::findInFolder(folder.get(), dir, QStringLiteral("late.txt"));
    QFile late(dir + QStringLiteral("/Late.TXT"));
    ASSERT_TRUE(late.open(QIODevice::WriteOnly));
    EXPECT_EQ(platform::findInFolder(folder.get(), dir, QStringLiteral("late.txt")), QStringLiteral("Late.TXT"));
    ASSERT_TRUE(late.remove());
    EXPECT_EQ(platform::findInFolder(folder.get(), dir, QStringLiteral("late.txt")), QString());
}

TEST(PathMapping, RootComesFromTheEnvironment)
{
    const QByteArray saved = qgetenv("CORV_WINROOT");
    qputenv("CORV_WINROOT", "/tmp/some-root/");
    EXPECT_EQ(platform::winRoot(), QStringLiteral("/tmp/some-root"));
    qunsetenv("CORV_WINROOT");
    const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/xdg");
    EXPECT_EQ(platform::winRoot(), QStringLiteral("/tmp/xdg/corvane/root"));
    qputenv("XDG_DATA_HOME", savedXdg);
    if (savedXdg.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    qputenv("CORV_WINROOT", saved);
}

TEST(WindowsEnvironment, ProgramDataDefaultsButIsNotOverwritten)
{
    qunsetenv("ProgramData");
    platform::ensureWindowsEnvironment();
    EXPECT_EQ(qEnvironmentVariable("ProgramData"), QStringLiteral("C:\\ProgramData"));
    qputenv("ProgramData", "D:\\Shared");
    platform::ensureWindowsEnvironment();
    EXPECT_EQ(qEnvironmentVariable("ProgramData"), QStringLiteral("D:\\Shared"));
    qunsetenv("ProgramData");
}

} // namespace
