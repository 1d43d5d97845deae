/*
 * Tests for where pipe files live and for the socket listener behind them. EnvGuard swaps
 * environment variables for a single test and puts them back, so pipeDirectory, which is read on
 * each call, can be checked against each mix of DREMM_PIPE_DIR and XDG_RUNTIME_DIR. pipePath turns
 * bare or Windows-style pipe names into a path inside that directory, and PipeListener binds a
 * socket file there. The listener tests cover how that file is taken over, kept or removed.
 * uniquePipeName keeps names apart between tests in one process, so a file left by one test cannot
 * meet another.
 */
#include "platform/pipes.h"
#include "platform/socket_io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Sets or unsets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    // The old value is saved before the change. Setting the same name twice saves it twice: "A"
    // set to x, then to y, saves [(A, original), (A, x)], and the reverse walk in the destructor
    // ends on the original.
    void set(const char* name, const std::optional<QByteArray>& value)
    {
        // qEnvironmentVariableIsSet tells unset from set-to-empty, so a variable that was empty is
        // restored as empty, not removed.
        m_saved.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt});
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvGuard()
    {
        // Restores in reverse order of setting, so the earliest saved value of a name is the one
        // left.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    // Names are kept as pointers; the callers here pass string literals, which outlive the guard.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

QString uniquePipeName(const char* stem)
{
    // Counts over the whole process, so the first call, uniquePipeName("pair"), gives "pair1", and
    // no later call repeats a name.
    static int counter = 0;
    return QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(++counter);
}

TEST(PipeNames, DirectoryFollowsTheEnvironmentInOrder)
{
    struct Case {
        std::optional<QByteArray> pipeDir;
        std::optional<QByteArray> runtimeDir;
        QString expected;
    };
    const QString fallback = QStringLiteral("/tmp/dremm-%1").arg(::getuid());
    // A trailing slash on DREMM_PIPE_DIR is dropped. An empty variable counts as unset and moves
    // on to the next source: XDG_RUNTIME_DIR plus "/dremm", then a folder under /tmp named by the
    // user id.
    const Case cases[] = {
        {QByteArray("/x/pipes/"), QByteArray("/run/user/7"), QStringLiteral("/x/pipes")},
        {QByteArray(""), QByteArray("/run/user/7"), QStringLiteral("/run/user/7/dremm")},
        {std::nullopt, QByteArray("/run/user/7"), QStringLiteral("/run/user/7/dremm")},
        {std::nullopt, QByteArray(""), fallback},
        {std::nullopt, std::nullopt, fallback},
    };
    for (const Case& c : cases) {
        // One guard per case, so each case starts from the environment the test had, not from the
        // case before.
        EnvGuard env;
        env.set("DREMM_PIPE_DIR", c.pipeDir);
        env.set("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(platform::pipeDirectory(), c.expected);
    }
}

TEST(PipeNames, EnsureCreatesAPrivateFolderWithItsParents)
{
    QTemporaryDir scratch;
    EnvGuard env;
    env.set("DREMM_PIPE_DIR", std::nullopt);
    // Two missing levels, "fresh" and "run", so the call has to create the parents as well.
    env.set("XDG_RUNTIME_DIR", QDir(scratch.path()).filePath(QStringLiteral("fresh/run")).toUtf8());
    QString error;
    ASSERT_TRUE(platform::ensurePipeDirectory(&error)) << error.toStdString();
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(platform::pipeDirectory()).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the owner may enter the folder; group and other bits must be clear.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second call on a folder that already exists still succeeds.
    EXPECT_TRUE(platform::ensurePipeDirectory()); // again: already there

    const QString file = QDir(scratch.path()).filePath(QStringLiteral("plainfile"));
    QFile(file).open(QIODevice::WriteOnly);
    // DREMM_PIPE_DIR wins over XDG_RUNTIME_DIR, so the directory is now a plain file and creation
    // must fail with a message.
    env.set("DREMM_PIPE_DIR", file.toUtf8());
    EXPECT_FALSE(platform::ensurePipeDirectory(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PipeNames, PathAcceptsBareAndWindowsNamesAndRejectsEscapes)
{
    const QString dir = platform::pipeDirectory();
    // The prefix "\\.\pipe\" is stripped with any case of "pipe". An empty name, a prefix with
    // nothing after it, "..", and any name with a slash or a further backslash all give an empty
    // path.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("dremmCorv"), dir + QStringLiteral("/dremmCorv")},
        {QStringLiteral("\\\\.\\pipe\\dremmCorv"), dir + QStringLiteral("/dremmCorv")},
        {QStringLiteral("\\\\.\\PIPE\\dremmCorvOut"), dir + QStringLiteral("/dremmCorvOut")},
        {QString(), QString()},
        {QStringLiteral("\\\\.\\pipe\\"), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral("\\\\.\\pipe\\..\\x"), QString()},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(platform::pipePath(name), expected) << name.toStdString();
}

TEST(PipeListener, PairCarriesBytesBothWaysAndTheFileGoesWithTheListener)
{
    const QString name = uniquePipeName("pair");
    const QString path = platform::pipePath(name);
    {
        platform::PipeListener listener;
        QString error;
        ASSERT_TRUE(listener.listen(path, &error)) << error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path));

        // The client names the pipe in Windows form, and it reaches the same file the listener
        // bound.
        platform::UniqueFd client = platform::connectPipe(QStringLiteral("\\\\.\\pipe\\") + name);
        ASSERT_TRUE(client.valid());
        platform::UniqueFd server = listener.accept(1000ms);
        ASSERT_TRUE(server.valid());

        ASSERT_EQ(platform::writeAll(client.get(), "ping", 4).status, platform::IoStatus::Ok);
        QByteArray got;
        // readAvailable may return part of the bytes, so it is called until all four are in.
        while (got.size() < 4)
            ASSERT_EQ(platform::readAvailable(server.get(), got, 5000ms).status, platform::IoStatus::Ok);
        EXPECT_EQ(got, QByteArray("ping"));
        ASSERT_EQ(platform::writeAll(server.get(), "pong", 4).status, platform::IoStatus::Ok);
        got.clear();
        while (got.size() < 4)
            ASSERT_EQ(platform::readAvailable(client.get(), got, 5000ms).status, platform::IoStatus::Ok);
        EXPECT_EQ(got, QByteArray("pong"));

        // Moving the listener moves the duty to remove the file.
        platform::PipeListener moved(std::move(listener));
        // The moved-from listener gives up the socket, yet the file stays, owned by the new one.
        EXPECT_FALSE(listener.isListening());
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    // Both listeners are gone: the file went with the moved one, and only once.
    EXPECT_FALSE(QFileInfo::exists(path));
    // Cleared first so the ENOENT below can only come from this connect.
    errno = 0;
    EXPECT_FALSE(platform::connectPipe(name).valid());
    EXPECT_EQ(errno, ENOENT);
}

TEST(PipeListener, AcceptTimesOutWithoutClient)
{
    platform::PipeListener listener;
    ASSERT_TRUE(listener.listen(platform::pipePath(uniquePipeName("lonely"))));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener.accept(100ms).valid());
    const auto waited = std::chrono::steady_clock::now() - start;
    // Waits at least the full timeout; the upper bound leaves room for a slow machine.
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 3000ms);
    EXPECT_FALSE(listener.accept(0ms).valid());
}

TEST(PipeListener, StaleSocketIsReplacedButALiveOneOrAPlainFileIsNot)
{
    const QString path = platform::pipePath(uniquePipeName("stale"));
    {
        // A socket file whose owner died without removing it. Bound through its folder's
        // descriptor: a build tree's path may be longer than a socket address holds.
        platform::UniqueFd orphan(::socket(AF_UNIX, SOCK_STREAM, 0));
        const QFileInfo file(path);
        const platform::UniqueFd folder(::open(QFile::encodeName(file.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.valid()) << file.path().toStdString();
        // The folder's path inside /proc/self/fd is short and fixed, whatever the length of the
        // real path.
        const QByteArray encoded = "/proc/self/fd/" + QByteArray::number(folder.get()) + '/' + QFile::encodeName(file.fileName());
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // Strictly less, so the zeroed address keeps a terminating byte after the copied path.
        ASSERT_LT(static_cast<std::size_t>(encoded.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
        ASSERT_EQ(::bind(orphan.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    errno = 0;
    EXPECT_FALSE(platform::connectSocket(path).valid());
    // Connection refused shows the file is a socket with no listener, which is what a listener may
    // take over.
    EXPECT_EQ(errno, ECONNREFUSED);

    platform::PipeListener first;
    ASSERT_TRUE(first.listen(path));
    platform::PipeListener second;
    QString error;
    // The first listener is live, so a second one on the same path must fail, not take the file.
    EXPECT_FALSE(second.listen(path, &error));
    EXPECT_FALSE(error.isEmpty());
    // Destroying the listener whose listen failed leaves the file alone; the next two lines check
    // that.
    second = platform::PipeListener(); // the failed one must not remove the live file
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(platform::connectSocket(path).valid());

    const QString plain = platform::pipePath(uniquePipeName("plain"));
    QFile(plain).open(QIODevice::WriteOnly);
    platform::PipeListener third;
    // A file that is not a socket is neither replaced nor deleted.
    EXPECT_FALSE(third.listen(plain));
    EXPECT_TRUE(QFileInfo::exists(plain));
}

TEST(PipeListener, ClosedListenerKeepsAFileThatReplacedItsOwn)
{
    const QString path = platform::pipePath(uniquePipeName("replaced"));
    platform::PipeListener old;
    ASSERT_TRUE(old.listen(path));
    // The old listener's file is removed by hand and a new listener binds the same path.
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    platform::PipeListener current;
    ASSERT_TRUE(current.listen(path));
    // Closing the old listener must leave the new listener's file in place, so the connect below
    // still succeeds.
    old.close();
    EXPECT_TRUE(platform::connectSocket(path).valid());
}

TEST(PipeListener, PathsLongerThanASocketAddressWorkAndOverlongNamesFail)
{
    const QString deep = platform::pipeDirectory() + QStringLiteral("/") + QString(60, QLatin1Char('d')) + QStringLiteral("/")
                         + QString(60, QLatin1Char('e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString path = deep + QStringLiteral("/dremmCorvOut");
    // Linux socket addresses hold 108 bytes of path, so this path cannot be bound directly.
    ASSERT_GT(QFile::encodeName(path).size(), 108);
    {
        platform::PipeListener listener;
        QString error;
        ASSERT_TRUE(listener.listen(path, &error)) << error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path));
        platform::UniqueFd client = platform::connectSocket(path);
        ASSERT_TRUE(client.valid());
        EXPECT_TRUE(listener.accept(1000ms).valid());
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    platform::PipeListener listener;
    QString error;
    // A 200-character name does not fit a socket address in any form, so listen reports an error
    // instead of binding.
    EXPECT_FALSE(listener.listen(platform::pipeDirectory() + QLatin1Char('/') + QString(200, QLatin1Char('x')), &error));
    EXPECT_FALSE(error.isEmpty());
    // Relative to the pipe directory, the same name is too long for connectSocket as well.
    EXPECT_FALSE(platform::connectSocket(QString(200, QLatin1Char('x'))).valid());
}

} // namespace
