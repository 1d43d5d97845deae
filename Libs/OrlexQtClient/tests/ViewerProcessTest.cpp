// The launcher against a fake server executable that reports how it was started.
#include "OrlexQtClient/ViewerProcess.h"

#include "platform/paths.h"
#include "platform/pipes.h"
#include "platform/socket_io.h"

#include "test_scratch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using Dremm::Orlex::QtClient::ViewerProcess;
using Dremm::Orlex::QtClient::findExecutableOnPath;
using Dremm::Orlex::QtClient::killProcessesByImageName;
using namespace std::chrono_literals;

namespace {

const char* const kExe = "Tavrin.Dremm.Orlex.exe";

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QString& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// Places copies of the fake server and listens for the report of the one that starts.
class ViewerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::ensurePipeDirectory());
        static int s_count = 0;
        m_socketPath = QDir(platform::pipeDirectory()).filePath(QStringLiteral("fake%1").arg(++s_count));
        ASSERT_TRUE(m_listener.listen(m_socketPath));
        m_socketEnv = std::make_unique<ScopedEnv>("FAKE_VIEWER_SOCKET", m_socketPath);
        m_root = QDir(corvtest::scratchDir()).filePath(QStringLiteral("launch%1").arg(s_count));
        QDir(m_root).removeRecursively();
    }

    // Puts the fake server into folder (a local path) under name; returns the folder.
    QString place(const QString& folder, const QString& name = QString::fromLatin1(kExe))
    {
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(name);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(qEnvironmentVariable("CORV_FAKE_VIEWER"), target)) << target.toStdString();
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return folder;
    }

    // The started fake's working folder and arguments.
    QStringList report()
    {
        m_connection = m_listener.accept(10000ms);
        if (!m_connection.valid())
            return {};
        QByteArray bytes;
        while (!bytes.endsWith("END\n")) {
            if (platform::readAvailable(m_connection.get(), bytes, 10000ms).status != platform::IoStatus::Ok)
                break;
        }
        QStringList lines = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeLast(); // END
        return lines;
    }

    // True once the reporting fake has ended (its socket closed).
    bool waitForExit()
    {
        QByteArray rest;
        return platform::readAvailable(m_connection.get(), rest, 10000ms).status == platform::IoStatus::Closed;
    }

    QString m_root;

private:
    QString m_socketPath;
    platform::PipeListener m_listener;
    platform::UniqueFd m_connection;
    std::unique_ptr<ScopedEnv> m_socketEnv;
};

// The unshare(1) options of a pid namespace of its own, with its own /proc.
QStringList pidNamespaceOptions()
{
    QStringList options;
    if (::getuid() != 0)
        options << QStringLiteral("--map-root-user");
    return options << QStringLiteral("--pid") << QStringLiteral("--fork") << QStringLiteral("--mount-proc");
}

// Runs the current test again as the init of a pid namespace of its own, where the next process
// id can be chosen; the outer run passes when the inner one does.
void runInOwnPidNamespace()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), pidNamespaceOptions() << QStringLiteral("true"));
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no pid namespace can be made here";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DREMM_PIPE_DIR"), QDir(corvtest::scratchDir()).filePath(QStringLiteral("pidns-pipes")));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"), pidNamespaceOptions() << QCoreApplication::applicationFilePath()
                                                 << QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name()));
    ASSERT_TRUE(inner.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(inner.readAll());
    if (output.contains(QLatin1String("[  SKIPPED ]")))
        GTEST_SKIP() << output.toStdString();
    EXPECT_TRUE(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0) << output.toStdString();
}

// Whether the signal waits among the process's pending ones (a blocked one stays there).
bool signalPending(pid_t pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("ShdPnd:") && !line.startsWith("SigPnd:"))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (ok && (mask & (1ULL << (signal - 1))) != 0)
            return true;
    }
    return false;
}

} // namespace

TEST_F(ViewerProcessTest, StartsInItsFolderWithTheArgumentsAndEndsAtDestruction)
{
    place(platform::toNativePath(QStringLiteral("C:\\V")));
    {
        ViewerProcess process("C:\\V\\Tavrin.Dremm.Orlex.exe", false, 0, "dremmCorv", 0, true);
        EXPECT_EQ(process.executableName(), kExe);
        EXPECT_NE(process.processId(), 0);
        const QStringList report = this->report();
        ASSERT_EQ(report.size(), 3);
        EXPECT_EQ(QFileInfo(report[0]).canonicalFilePath(),
                  QFileInfo(platform::toNativePath(QStringLiteral("C:\\V"))).canonicalFilePath());
        EXPECT_EQ(report.mid(1), (QStringList{"--PipeName=dremmCorv", "--PreferNvidia"}));
    }
    EXPECT_TRUE(waitForExit());
}

TEST_F(ViewerProcessTest, TimeOutIsPassedOnlyWhenAboveZero)
{
    const QString folder = place(QDir(m_root).filePath("t"));
    ViewerProcess process((folder + "/" + kExe).toStdString(), false, 0, "pipe2", 3000, false);
    EXPECT_EQ(report().mid(1), (QStringList{"--PipeName=pipe2", "--ClientConnectTimeoutMs=3000"}));
}

TEST_F(ViewerProcessTest, BareNameIsFoundOnThePathEmptyElementsIncluded)
{
    const QString a = QDir(m_root).filePath("A");
    const QString b = place(QDir(m_root).filePath("B"));
    QDir().mkpath(a);
    ScopedEnv path("PATH", a + "::" + b + ":" + qEnvironmentVariable("PATH"));
    EXPECT_EQ(findExecutableOnPath(kExe), b.toStdString());
    EXPECT_EQ(findExecutableOnPath("no-such-program.exe"), "");

    ViewerProcess process(kExe, false, 0, "dremmCorv", 0, true);
    const QStringList report = this->report();
    ASSERT_FALSE(report.isEmpty());
    EXPECT_EQ(QFileInfo(report[0]).canonicalFilePath(), QFileInfo(b).canonicalFilePath());
}

TEST_F(ViewerProcessTest, OrlexDirBinIsTriedBeforeZudovovo)
{
    const QString orlexDir = QDir(m_root).filePath("orlex");
    place(orlexDir + "/bin");
    const QString zudovovo = place(QDir(m_root).filePath("zudovovo"));
    ScopedEnv orlex("ORLEXDIR", orlexDir);
    ScopedEnv zudo("ZUDOVOVO", zudovovo);

    ViewerProcess process((QDir(m_root).filePath("missing") + "/" + kExe).toStdString(), false, 0, "p", 0, true);
    const QStringList report = this->report();
    ASSERT_FALSE(report.isEmpty());
    EXPECT_EQ(QFileInfo(report[0]).canonicalFilePath(), QFileInfo(orlexDir + "/bin").canonicalFilePath());
}

TEST_F(ViewerProcessTest, NoCandidateLeavesNoProcess)
{
    ScopedEnv orlex("ORLEXDIR", QDir(m_root).filePath("none"));
    qunsetenv("ZUDOVOVO");
    ViewerProcess process((QDir(m_root).filePath("missing") + "/" + kExe).toStdString(), false, 0, "p", 0, true);
    EXPECT_EQ(process.processId(), 0);
    EXPECT_EQ(process.executableName(), kExe);
}

TEST_F(ViewerProcessTest, KillByImageNameEndsMatchingProcessesOnly)
{
    // A name of its own, so no other test's server is touched.
    const QString name = QStringLiteral("KillTest%1.exe").arg(QCoreApplication::applicationPid());
    const QString folder = place(QDir(m_root).filePath("k"), name);
    ViewerProcess process((folder + "/" + name).toStdString(), false, 0, "p", 0, false);
    ASSERT_FALSE(report().isEmpty());

    EXPECT_TRUE(killProcessesByImageName((folder + "/" + name).toStdString())); // a folder part matches nothing
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(process.processId())));
    EXPECT_TRUE(killProcessesByImageName(name.toStdString()));
    EXPECT_TRUE(waitForExit());
}

// The server died long before the launcher is destroyed, and its id went to another program:
// that program is left alone.
TEST_F(ViewerProcessTest, AnotherProgramGivenTheDeadServersIdIsLeftAlone)
{
    if (::getpid() != 1) {
        runInOwnPidNamespace();
        return;
    }
    const QString folder = place(QDir(m_root).filePath("reuse"));
    auto launcher = std::make_unique<ViewerProcess>((folder + "/" + kExe).toStdString(), false, 0, "reuse", 0, false);
    ASSERT_FALSE(report().isEmpty());
    const pid_t server = static_cast<pid_t>(launcher->processId());
    // Ended by someone else; as the namespace's init this test collects it.
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    ASSERT_EQ(::waitpid(server, nullptr, 0), server);

    QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    if (!lastPid.open(QIODevice::WriteOnly) || lastPid.write(QByteArray::number(server - 1)) < 0 || !lastPid.flush())
        GTEST_SKIP() << "the next process id cannot be chosen here";
    lastPid.close();
    // The other program blocks SIGTERM, so one sent to it would wait among its pending signals.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t previous;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        for (;;)
            ::pause();
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_GT(other, 0);
    const auto collectOther = [other] {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    };
    if (other != server) {
        collectOther();
        FAIL() << "the other program got id " << other << ", not the server's " << server;
    }

    launcher.reset();
    EXPECT_FALSE(signalPending(other, SIGTERM));
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "still running";
    collectOther();
}
