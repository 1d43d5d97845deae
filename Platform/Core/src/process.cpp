/*
 * Implements process handling on Linux from /proc. ownProcessIds keeps this user's entries, and
 * readCmdline and readStat parse each process's command line and stat line; listing, lookup and
 * ending build on these. ProcessGroup spawns a program as a new session leader with posix_spawn,
 * reaps it later with waitpid, and finds what it started by session id. ProcessHandle pins one
 * process by a pidfd, or by id plus start ticks, so a reused id is not signalled. Before each
 * start, inherited descriptors are marked close-on-exec.
 */
#include "platform/process.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// A process counts as ours when its /proc directory belongs to this program's real user id; a
// process that is gone fails the stat and is not ours.
bool ownedByUs(qint64 pid)
{
    struct stat st = {};
    const QByteArray dir = "/proc/" + QByteArray::number(pid);
    return ::stat(dir.constData(), &st) == 0 && st.st_uid == ::getuid();
}

// The ids of this user's processes in /proc.
std::vector<qint64> ownProcessIds()
{
    std::vector<qint64> result;
    // Non-numeric entries such as "self" fail toLongLong and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && ownedByUs(pid))
            result.push_back(pid);
    }
    return result;
}

QStringList readCmdline(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = file.readAll();
    QStringList args;
    // Arguments are NUL-terminated, so the split leaves one empty trailing part, removed below. An
    // empty file, as for a kernel thread, thus gives no arguments.
    for (const QByteArray& part : raw.split('\0'))
        args << QString::fromLocal8Bit(part);
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}

// Through syscall(2): Debian 12's <sys/pidfd.h> declares them without C linkage.
int openPidfd(qint64 pid)
{
    // Returns -1 with errno set on failure, including when the kernel lacks the call.
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
}

bool signalPidfd(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U) == 0;
}

struct StatFields {
    char state = 0;
    qint64 session = 0;
    unsigned long long startTicks = 0;
};

// The state and start time (clock ticks after boot) from /proc/<pid>/stat.
std::optional<StatFields> readStat(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The fields follow the command name in parentheses, which may hold blanks and ')'.
    const QByteArray line = stat.read(1024);
    // Searching for the last ')' rather than the first handles a command name such as "a) b".
    const int end = line.lastIndexOf(')');
    if (end < 0 || end + 2 >= line.size())
        return std::nullopt;
    // After ") " the first field is the state, so field N of the line is index N - 3: session 6
    // gives 3 and starttime 22 gives 19.
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    // state is field 3 of the line, starttime field 22.
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return std::nullopt;
    StatFields result;
    result.state = fields.at(0).at(0);
    // session is field 6.
    result.session = fields.at(3).toLongLong();
    bool ok = false;
    result.startTicks = fields.at(19).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return result;
}

bool ended(char state)
{
    // 'Z' is a zombie not yet collected and 'X' a dead process; both count as ended.
    return state == 'Z' || state == 'X';
}

int exitCodeOf(int status)
{
    // A child ended by a signal yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

QString ProcessInfo::imageName() const
{
    return arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
}

void closeOpenFilesOnExec()
{
    // Descriptors are listed through /proc rather than by probing a numeric range, so only open
    // ones are touched.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips non-numeric names, standard input, output and error, and the descriptor of the
        // listing itself.
        if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own)
            continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        // Only descriptors lacking the flag are changed; a failed F_GETFD leaves that descriptor
        // alone.
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(dir);
}

ProcessGroup::~ProcessGroup()
{
    // Collected if it has ended; one still running is left to run on.
    running();
}

bool ProcessGroup::start(const StartOptions& options)
{
    // running() also reaps a program that has ended, so one object can start again once its
    // program is gone.
    if (running())
        return false;
    QString program = toNativePath(options.program);
    // A name without a slash is searched on PATH, since posix_spawn itself does not search.
    if (!program.contains(QLatin1Char('/')))
        program = findOnPath(program);
    if (program.isEmpty())
        return false;
    // texts owns the bytes that argv points into, so it must outlive the posix_spawn call; argv[0]
    // is the resolved path.
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString& argument : options.arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environment;
    std::vector<char*> envp;
    if (options.environment) {
        for (const QString& entry : options.environment->toStringList())
            environment.push_back(entry.toLocal8Bit());
        for (QByteArray& entry : environment)
            envp.push_back(entry.data());
        // envp is passed only when an environment is given; otherwise the child receives environ.
        envp.push_back(nullptr);
    }
    struct SpawnSetup {
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_t actions;
        SpawnSetup()
        {
            ::posix_spawnattr_init(&attributes);
            ::posix_spawn_file_actions_init(&actions);
        }
        ~SpawnSetup()
        {
            ::posix_spawn_file_actions_destroy(&actions);
            ::posix_spawnattr_destroy(&attributes);
        }
    } setup;
    // A session of its own: neither a terminal's signals nor those sent to this program's group
    // reach what it starts.
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
    // An empty workingDirectory maps to an empty path, so no chdir is added and the child starts
    // in the caller's folder.
    const QByteArray folder = QFile::encodeName(toNativePath(options.workingDirectory));
    if (!folder.isEmpty())
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, folder.constData());
    // Called just before spawning, so every descriptor open at this point stays out of the child.
    closeOpenFilesOnExec();
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno; any nonzero value means there
    // is no child.
    if (::posix_spawn(&pid, argv.front(), &setup.actions, &setup.attributes, argv.data(),
                      options.environment ? envp.data() : environ)
        != 0)
        return false;
    m_pid = pid;
    // With POSIX_SPAWN_SETSID the child's session id equals its pid, which members() matches
    // against.
    m_session = pid;
    m_exitCode = -1;
    return true;
}

bool ProcessGroup::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t collected = 0;
    // WNOHANG checks without blocking, and an EINTR retries.
    do
        collected = ::waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    while (collected < 0 && errno == EINTR);
    // A result of 0 means the child exists and has not yet ended.
    if (collected == 0)
        return true;
    // An error result, such as ECHILD, also clears m_pid but leaves the exit code unchanged.
    if (collected == m_pid)
        m_exitCode = exitCodeOf(status);
    m_pid = 0;
    return false;
}

std::vector<qint64> ProcessGroup::members() const
{
    std::vector<qint64> result;
    // m_session outlives the collected program, so members() still finds what the program started.
    if (m_session <= 0)
        return result;
    // By /proc/<pid>/stat alone: a member in the middle of starting a program has no command
    // line for a moment.
    for (const qint64 pid : ownProcessIds()) {
        const std::optional<StatFields> fields = readStat(pid);
        // Zombies of the session are left out.
        if (fields && fields->session == m_session && !ended(fields->state))
            result.push_back(pid);
    }
    return result;
}

std::optional<qint64> startDetached(const StartOptions& options)
{
    closeOpenFilesOnExec();
    QProcess process;
    process.setProgram(toNativePath(options.program));
    process.setArguments(options.arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(toNativePath(options.workingDirectory));
    if (options.environment)
        process.setProcessEnvironment(*options.environment);
    qint64 pid = 0;
    // The pid is taken only when startDetached reports success.
    if (!process.startDetached(&pid))
        return std::nullopt;
    return pid;
}

std::vector<ProcessInfo> listProcesses()
{
    std::vector<ProcessInfo> result;
    for (const qint64 pid : ownProcessIds()) {
        ProcessInfo info;
        info.pid = pid;
        info.arguments = readCmdline(pid);
        if (info.arguments.isEmpty())
            continue; // kernel threads and processes that just ended
        result.push_back(std::move(info));
    }
    return result;
}

std::vector<ProcessInfo> findProcessesByImageName(const QString& imageName)
{
    std::vector<ProcessInfo> result;
    for (ProcessInfo& info : listProcesses()) {
        if (info.imageName().compare(imageName, Qt::CaseInsensitive) == 0)
            result.push_back(std::move(info));
    }
    return result;
}

bool isRunning(qint64 pid, const QString& imageName)
{
    // An empty name never matches.
    if (imageName.isEmpty())
        return false;
    const std::optional<StatFields> stat = readStat(pid);
    if (!stat || ended(stat->state))
        return false;
    ProcessInfo info;
    info.pid = pid;
    info.arguments = readCmdline(pid);
    // A process without a command line gives an empty image name and so does not match.
    return info.imageName().compare(imageName, Qt::CaseInsensitive) == 0;
}

bool endProcess(qint64 pid, bool soft)
{
    // Never init, never this process.
    if (pid <= 1 || pid == QCoreApplication::applicationPid() || !ownedByUs(pid))
        return false;
    // The kill result also covers a process that ended after the ownership check.
    return ::kill(static_cast<pid_t>(pid), soft ? SIGTERM : SIGKILL) == 0;
}

ProcessHandle::ProcessHandle(qint64 pid)
{
    // The same guards as endProcess: never init, never this program, only this user's processes.
    if (pid <= 1 || pid == QCoreApplication::applicationPid() || !ownedByUs(pid))
        return;
    const std::optional<StatFields> stat = readStat(pid);
    if (!stat || ended(stat->state))
        return;
    UniqueFd pidfd(openPidfd(pid));
    // Only ESRCH gives a null handle. Any other failure leaves no pidfd, and the handle then
    // relies on the id plus start ticks.
    if (!pidfd && errno == ESRCH)
        return;
    // The id may have gone to another process between the two looks.
    const std::optional<StatFields> again = readStat(pid);
    // Equal start ticks before and after the open show that the pidfd refers to the process that
    // was checked.
    if (!again || again->startTicks != stat->startTicks)
        return;
    m_pid = pid;
    m_pidfd = std::move(pidfd);
    m_startTicks = stat->startTicks;
}

bool ProcessHandle::isRunning() const
{
    if (isNull())
        return false;
    if (m_pidfd) {
        // Readable once the process has ended.
        pollfd ready = {m_pidfd.get(), POLLIN, 0};
        int count = -1;
        do
            count = ::poll(&ready, 1, 0);
        while (count < 0 && errno == EINTR);
        // A count of 0 means nothing is readable, so the process has not ended; a poll error reads
        // as ended.
        return count == 0;
    }
    const std::optional<StatFields> stat = readStat(m_pid);
    // Matching start ticks tell this process apart from a newer one that received the same id.
    return stat && !ended(stat->state) && stat->startTicks == m_startTicks;
}

bool ProcessHandle::end(bool soft) const
{
    // Checked first so an ended process, or one whose id went to another program, is never
    // signalled.
    if (!isRunning())
        return false;
    const int signal = soft ? SIGTERM : SIGKILL;
    if (m_pidfd)
        return signalPidfd(m_pidfd.get(), signal);
    return ::kill(static_cast<pid_t>(m_pid), signal) == 0;
}

int endProcessesByImageName(const QString& imageName, bool soft)
{
    int count = 0;
    // The program's own id is excluded here as well as in endProcess.
    const qint64 self = QCoreApplication::applicationPid();
    for (const ProcessInfo& info : findProcessesByImageName(imageName)) {
        if (info.pid != self && endProcess(info.pid, soft))
            ++count;
    }
    return count;
}

QString findOnPath(const QString& name)
{
    if (name.isEmpty())
        return QString();
    // SkipEmptyParts drops empty PATH entries, so they never stand for the current folder.
    const QStringList dirs = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& dir : dirs) {
        const QFileInfo candidate(QDir(dir).filePath(name));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return QString();
}

} // namespace platform
