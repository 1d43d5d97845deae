// Starting, finding and ending processes by image name, without a shell.
#pragma once

#include "platform/unique_fd.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace platform {

struct StartOptions {
    QString program;             // Windows or local path; mapped with toNativePath
    QStringList arguments;       // handed over as they are, never split
    QString workingDirectory;    // empty: the caller's
    std::optional<QProcessEnvironment> environment; // empty: the caller's
    bool showWindow = true;      // the window flag of the system; without effect here
};

// Starts a program that outlives this one; the process id, or nothing when it did not start.
// Like every start below, the child inherits none of this process's open files.
std::optional<qint64> startDetached(const StartOptions& options);

// Marks every open descriptor above standard error close-on-exec, so that a program started
// next inherits none of them (log files, sockets, locks). The starts of this layer call it; code
// that starts programs some other way (QProcess, QDesktopServices) calls it first.
void closeOpenFilesOnExec();

// A program started detached, leading a session (and process group) of its own, with the programs
// it starts in turn: a desktop's opener, which may hand the page to a browser it starts in the
// background and return at once. Nothing of the session is ever ended here: it outlives this
// object and this process. The program is collected once it has ended, so it is no zombie.
class ProcessGroup {
public:
    ProcessGroup() = default;
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Starts the program (a name without a folder is looked for on PATH); false when it did
    // not start or the program of this object still runs.
    bool start(const StartOptions& options);
    // Whether the program still runs. Once it has ended it is collected and its exit code kept
    // (-1 when a signal ended it); what it started runs on.
    bool running();
    int exitCode() const { return m_exitCode; }
    // The processes of the session that have not ended: the program while it runs, and what it
    // started, also once the program has ended.
    std::vector<qint64> members() const;

private:
    qint64 m_pid = 0;     // the program, until it is collected
    qint64 m_session = 0; // the session it leads, named by its id
    int m_exitCode = -1;
};

struct ProcessInfo {
    qint64 pid = 0;
    QStringList arguments;       // from /proc/<pid>/cmdline; arguments[0] is the image path
    QString imageName() const;   // base name of arguments[0]
};

// Processes of this user, read from /proc.
std::vector<ProcessInfo> listProcesses();

// Processes of this user whose image name equals 'imageName', compared without case.
std::vector<ProcessInfo> findProcessesByImageName(const QString& imageName);

// Whether that process runs under that image name (compared without case): not ended, not a
// zombie waiting to be collected, and its id not taken by another program since.
bool isRunning(qint64 pid, const QString& imageName);

// Ends one process of this user: SIGTERM when soft, else SIGKILL. False when it was not ours
// or is already gone. Only for an id found just now: a stored id is held as a ProcessHandle.
bool endProcess(qint64 pid, bool soft = false);

// One process of this user, held as a Windows process handle holds it: the handle names that
// process only, also after it has ended and its id went to another program.
class ProcessHandle {
public:
    ProcessHandle() = default;
    // Holds the process that has this id now (never init or this process); a null handle when
    // there is none of this user's.
    explicit ProcessHandle(qint64 pid);
    ProcessHandle(ProcessHandle&& other) noexcept
        : m_pid(std::exchange(other.m_pid, 0)), m_pidfd(std::move(other.m_pidfd)),
          m_startTicks(std::exchange(other.m_startTicks, 0))
    {
    }
    ProcessHandle& operator=(ProcessHandle&& other) noexcept
    {
        if (this != &other) {
            m_pid = std::exchange(other.m_pid, 0);
            m_pidfd = std::move(other.m_pidfd);
            m_startTicks = std::exchange(other.m_startTicks, 0);
        }
        return *this;
    }

    bool isNull() const { return m_pid == 0; }
    qint64 pid() const { return m_pid; }
    // Whether the held process has not ended; one ended but not yet collected has ended.
    bool isRunning() const;
    // Ends the held process: SIGTERM when soft, else SIGKILL. False when it has ended.
    bool end(bool soft = false) const;

private:
    qint64 m_pid = 0;
    UniqueFd m_pidfd;
    // Without pidfd_open (kernels before 5.3) the id with its start time names the process.
    unsigned long long m_startTicks = 0;
};

// Ends every process of this user with that image name; returns how many were signalled.
int endProcessesByImageName(const QString& imageName, bool soft = false);

// The full path of an executable found on PATH (split at ':'), or empty.
QString findOnPath(const QString& name);

} // namespace platform
