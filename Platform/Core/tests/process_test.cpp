/*
 * Tests for starting, finding and ending processes, for process handles and groups, for open-file
 * inheritance and for PATH search, with Windows-style paths resolved below platform::winRoot().
 * Processes change state on their own, so each check that follows a start or an end polls through
 * corvtest::waitUntil rather than reading once. Children made with fork() pause until a signal
 * reaches them, which lets the tests decide when they end and when they are collected. Every
 * program a test starts runs briefly or is ended by the test.
 */
#include "platform/paths.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <limits>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A copy of sleep(1) under a Windows program name, so that it can be found by image name.
QString makeSleeper(const QString& name)
{
    // The copy goes below the root's "c" folder, so that a program path written as C:\Orlex\...
    // resolves to it.
    const QString dir = platform::winRoot() + QStringLiteral("/c/Orlex");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier run is removed
    // first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path));
    // The owner's execute bit is added so that the copy can be started as a program.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}


TEST(Process, StartFindAndEndByImageNameWithoutCase)
{
    makeSleeper(QStringLiteral("Corv.ProcessProbe.exe"));
    // The sleeper is given 60 seconds, far longer than the test needs to find it and end it.
    const auto pid = platform::startDetached({QStringLiteral("C:\\Orlex\\Corv.ProcessProbe.exe"),
                                              {QStringLiteral("60")}, QStringLiteral("C:\\"), std::nullopt, false});
    ASSERT_TRUE(pid.has_value());

    // The probe may not be listed at once, and the lookup is spelled in a different case from the
    // file name.
    ASSERT_TRUE(corvtest::waitUntil([&] {
        for (const auto& info : platform::findProcessesByImageName(QStringLiteral("corv.processprobe.EXE")))
            if (info.pid == *pid)
                return true;
        return false;
    }));
    const auto found = platform::findProcessesByImageName(QStringLiteral("Corv.ProcessProbe.exe"));
    ASSERT_FALSE(found.empty());
    // The "60" passed at start is read back at index 1 of the listed arguments.
    EXPECT_EQ(found.front().arguments.value(1), QStringLiteral("60"));

    // The call returns how many processes it ended, so at least the probe started above must be
    // counted.
    EXPECT_GE(platform::endProcessesByImageName(QStringLiteral("CORV.PROCESSPROBE.EXE")), 1);
    // Ending is not immediate, so the test polls until no process under that name is listed.
    EXPECT_TRUE(corvtest::waitUntil([&] { return platform::findProcessesByImageName(QStringLiteral("Corv.ProcessProbe.exe")).empty(); }));
}

TEST(Process, ArgumentsAreNeverSplitOrInterpreted)
{
    const QString out = platform::winRoot() + QStringLiteral("/c/args.txt");
    QDir().mkpath(QFileInfo(out).path());
    // printf writes each argument on a line of its own; a shell would have split or expanded them.
    const auto pid = platform::startDetached({QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$@\" > \"$0\""), out,
         QStringLiteral("a b"), QStringLiteral("$HOME;rm -rf x"), QStringLiteral("*")},
        QString(), std::nullopt, true});
    ASSERT_TRUE(pid.has_value());
    // sh -c takes the output path as $0 and the other three values as "$@", so the file is
    // complete when it holds three lines.
    ASSERT_TRUE(corvtest::waitUntil([&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') == 3;
    }));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a b\n$HOME;rm -rf x\n*\n"));
}

// A child of ours runs under our image name until it ends; a zombie not yet collected has ended.
TEST(Process, IsRunningChecksStateAndImageName)
{
    // A forked child runs under the same image as this test, so that image is taken from the
    // process list.
    QString image;
    for (const platform::ProcessInfo& info : platform::listProcesses())
        if (info.pid == QCoreApplication::applicationPid())
            image = info.imageName();
    ASSERT_FALSE(image.isEmpty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // The name given in upper case still matches, so the comparison ignores case.
    EXPECT_TRUE(platform::isRunning(child, image.toUpper()));
    EXPECT_FALSE(platform::isRunning(child, QStringLiteral("other.exe")));
    // An empty image name matches no process.
    EXPECT_FALSE(platform::isRunning(child, QString()));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // After SIGKILL the child is a zombie until waitpid collects it, and isRunning must already
    // report it as ended.
    EXPECT_TRUE(corvtest::waitUntil([&] { return !platform::isRunning(child, image); }));
    EXPECT_EQ(::waitpid(child, nullptr, 0), child) << "still a zombie when it read as ended";
    EXPECT_FALSE(platform::isRunning(child, image));
    // kill() treats pid 0 and -1 as groups rather than single processes, and isRunning reports
    // false for both.
    EXPECT_FALSE(platform::isRunning(0, image));
    EXPECT_FALSE(platform::isRunning(-1, image));
}

// A handle ends the process it holds; once that one has ended (also before it is collected) it
// signals nothing.
TEST(ProcessHandle, EndsItsProcessAndNothingOnceItHasEnded)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    platform::ProcessHandle handle(child);
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(handle.pid(), child);
    EXPECT_TRUE(handle.isRunning());
    // The handle it was moved from becomes null, and ending through a null handle reports false.
    const platform::ProcessHandle moved(std::move(handle));
    EXPECT_TRUE(handle.isNull());
    EXPECT_FALSE(handle.end());
    EXPECT_TRUE(moved.isRunning());

    // A soft end sends SIGTERM, as the exit status checked below shows.
    ASSERT_TRUE(moved.end(/*soft=*/true));
    EXPECT_TRUE(corvtest::waitUntil([&] { return !moved.isRunning(); }));
    // The child has ended but is not yet collected, and it is not signalled again.
    EXPECT_FALSE(moved.end()) << "a zombie has ended";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Once the child has been collected, the handle still reports it as ended and sends nothing.
    EXPECT_FALSE(moved.isRunning());
    EXPECT_FALSE(moved.end());

    // Pids 0 and -1, init, this process, and a pid that does not exist all give a null handle that
    // neither runs nor ends anything.
    for (const qint64 pid : {qint64(0), qint64(-1), qint64(1), QCoreApplication::applicationPid(), qint64(std::numeric_limits<int>::max())}) {
        const platform::ProcessHandle none(pid);
        EXPECT_TRUE(none.isNull()) << pid;
        EXPECT_FALSE(none.isRunning()) << pid;
        EXPECT_FALSE(none.end()) << pid;
    }
}

TEST(Process, FailuresAreReportedNotThrown)
{
    // A program that cannot be found yields an empty optional instead of an exception.
    EXPECT_FALSE(platform::startDetached({QStringLiteral("C:\\nowhere\\missing.exe"), {}, QString(), std::nullopt, true}).has_value());
    EXPECT_FALSE(platform::endProcess(0));
    EXPECT_FALSE(platform::endProcess(1)) << "init is never ended";
    EXPECT_FALSE(platform::endProcess(QCoreApplication::applicationPid()));
    EXPECT_FALSE(platform::endProcess(std::numeric_limits<int>::max())) << "no such process";
    // A name that no process has gives a count of zero.
    EXPECT_EQ(platform::endProcessesByImageName(QStringLiteral("no-such-image.exe")), 0);
}

// A file that cannot be opened reads as empty, so polls treat a file not yet written as not ready.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file opened without close-on-exec (as log4cplus opens its log) and a socket: a program
// started through this layer holds neither.
TEST(Process, StartedProgramsInheritNoOpenFiles)
{
    const QString dir = platform::winRoot() + QStringLiteral("/c/fds");
    QDir().mkpath(dir);
    const QByteArray logPath = QFile::encodeName(dir + QStringLiteral("/held.log"));
    // The log is opened without O_CLOEXEC, so it would pass through exec unless the start closes
    // it.
    const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(log, 0);
    int pair[2] = {-1, -1};
    // The socket pair is made without SOCK_CLOEXEC, so it too would be inherited unless closed.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The child lists what it holds beyond standard input, output and error (and the file it
    // writes the list to).
    const QString script = QStringLiteral("{ for f in /proc/$$/fd/*; do readlink \"$f\"; done; echo end; } > \"$0\"");
    // The group is given the bare name "sh" and the detached start is given /bin/sh, so both ways
    // of naming a program are checked.
    platform::ProcessGroup group;
    const struct {
        const char* how;
        std::function<bool(const QString&)> start;
    } starts[] = {
        {"detached", [&](const QString& out) { return platform::startDetached({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, out}, QString(), std::nullopt, true}).has_value(); }},
        {"in a group", [&](const QString& out) { return group.start({QStringLiteral("sh"), {QStringLiteral("-c"), script, out}, QString(), std::nullopt, true}); }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.how);
        const QString out = dir + QLatin1Char('/') + QLatin1String(start.how) + QStringLiteral(".txt");
        QFile::remove(out);
        ASSERT_TRUE(start.start(out));
        // The final "end" line shows that the child has listed every descriptor it holds.
        ASSERT_TRUE(corvtest::waitUntil([&] { return readAll(out).endsWith("end\n"); }));
        const QByteArray held = readAll(out);
        EXPECT_FALSE(held.contains("held.log")) << held.constData();
        // readlink shows a socket as "socket:[...]", so no such entry may appear in the list.
        EXPECT_FALSE(held.contains("socket:")) << held.constData();
    }
    ::close(log);
    ::close(pair[0]);
    ::close(pair[1]);
}

// A desktop's opener hands the page to a browser it starts in the background and returns, with
// its exit code; or it runs the browser until the window closes. Nothing it started is ended: not
// when it returns, not when its object goes. The opener itself is collected (no zombie).
TEST(ProcessGroup, WhatTheProgramStartedRunsOnAfterItReturnsAndAfterItsObject)
{
    const QString dir = platform::winRoot() + QStringLiteral("/c/group");
    QDir().mkpath(dir);
    const QString base = dir + QStringLiteral("/run");
    // toLongLong gives 0 for a missing or empty file, so a pid of 0 means not written yet.
    const auto pidIn = [&](const char* suffix) { return readAll(base + QLatin1String(suffix)).trimmed().toLongLong(); };
    const struct {
        const char* how;
        const char* script; // $0 names the files of the run
        int exitCode;
    } cases[] = {
        {"returns at once", "sleep 60 & echo $! > \"$0\"; echo $$ > \"$0.program\"; exit 0", 0},
        {"fails at once", "sleep 60 & echo $! > \"$0\"; echo $$ > \"$0.program\"; exit 3", 3},
        {"runs until told", "sleep 60 & echo $! > \"$0\"; echo $$ > \"$0.program\"; "
                            "while [ ! -e \"$0.end\" ]; do sleep 0.05; done", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        for (const char* suffix : {"", ".program", ".end"})
            QFile::remove(base + QLatin1String(suffix));
        qint64 nProgram = 0;
        qint64 nHelper = 0;
        {
            platform::ProcessGroup group;
            ASSERT_TRUE(group.start({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QLatin1String(c.script), base}, QString(), std::nullopt, true}));
            ASSERT_TRUE(corvtest::waitUntil([&] { return pidIn("") > 0 && pidIn(".program") > 0; }));
            nProgram = pidIn(".program");
            nHelper = pidIn("");
            // A session of its own, which holds what the program started.
            EXPECT_NE(::getsid(static_cast<pid_t>(nHelper)), ::getsid(0));
            const std::vector<qint64> members = group.members();
            // The helper the program started is one of the group's members.
            EXPECT_NE(std::find(members.begin(), members.end(), nHelper), members.end());
            // Creating the .end file lets the third case's loop stop, while the first two cases
            // have already exited.
            if (QFile end(base + QStringLiteral(".end")); end.open(QIODevice::WriteOnly))
                end.close();
            ASSERT_TRUE(corvtest::waitUntil([&] { return !group.running(); }));
            // The group reports the exit code the script returned.
            EXPECT_EQ(group.exitCode(), c.exitCode);
            // A program that cannot be found is refused with false.
            EXPECT_FALSE(group.start({QStringLiteral("no-such-program-here"), {}, QString(), std::nullopt, true}));
            // Collected: no zombie is left of it.
            EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(nProgram)));
            // With the program gone, only the helper it started remains a member.
            EXPECT_EQ(group.members(), std::vector<qint64>{nHelper});
        }
        const platform::ProcessHandle helper(nHelper);
        // The wait is expected to time out after 500 ms, because the group's destruction must
        // leave the helper running, and the helper is ended afterwards.
        EXPECT_FALSE(corvtest::waitUntil([&] { return !helper.isRunning(); }, 500)) << "what the program started was ended";
        helper.end();
    }
    platform::ProcessGroup running;
    ASSERT_TRUE(running.start({QStringLiteral("sleep"), {QStringLiteral("60")}, QString(), std::nullopt, true}));
    // A second start is refused while the first program still runs.
    EXPECT_FALSE(running.start({QStringLiteral("/bin/true"), {}, QString(), std::nullopt, true})) << "one program at a time";
    const std::vector<qint64> members = running.members();
    ASSERT_EQ(members.size(), 1u);
    platform::endProcess(members.front());
    EXPECT_TRUE(corvtest::waitUntil([&] { return !running.running(); }));
    // A program ended by a signal reports an exit code of -1.
    EXPECT_EQ(running.exitCode(), -1);
}

TEST(Process, FindOnPathSplitsAtColons)
{
    const QByteArray saved = qgetenv("PATH");
    // PATH is given a folder that does not exist and an empty entry, and sh must still be found in
    // /bin.
    qputenv("PATH", "/nonexistent::/bin:/usr/bin");
    EXPECT_FALSE(platform::findOnPath(QStringLiteral("sh")).isEmpty());
    EXPECT_TRUE(platform::findOnPath(QStringLiteral("no-such-program-here")).isEmpty());
    // An empty name finds nothing.
    EXPECT_TRUE(platform::findOnPath(QString()).isEmpty());
    qputenv("PATH", saved);
}

} // namespace
