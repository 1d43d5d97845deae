/*
 * Starts the viewer server as a detached process with its pipe name and options, trying the given
 * folder or PATH first and then the folders named by two environment variables. A handle to the
 * started process is kept so the destructor ends that process softly. The free functions end
 * running processes by image name and search PATH for an executable.
 */
#include "OrlexQtClient/ViewerProcess.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace Dremm::Orlex::QtClient {

namespace {

// Local 8-bit, the same encoding used when paths go back into std::string here.
QString toQString(const std::string& strText)
{
    return QString::fromLocal8Bit(strText.data(), static_cast<int>(strText.size()));
}

} // namespace

ViewerProcess::ViewerProcess(const std::string& strExecutablePath, bool bKill, int nShowWindow,
                             const std::string& strPipeName, std::int32_t nConnectTimeoutMs, bool bPreferNvidia)
    : m_strPipeName(strPipeName)
    , m_nShowWindow(nShowWindow)
    , m_nConnectTimeoutMs(nConnectTimeoutMs)
    , m_bPreferNvidia(bPreferNvidia)
{
    // Either separator counts: a\b/c.exe gives folder a\b and name c.exe; a bare name leaves the
    // folder empty.
    const std::size_t nSeparator = strExecutablePath.find_last_of("/\\");
    if (nSeparator == std::string::npos) {
        m_strExecutableName = strExecutablePath;
    } else {
        m_strFolder = strExecutablePath.substr(0, nSeparator);
        m_strExecutableName = strExecutablePath.substr(nSeparator + 1);
    }
    // Ends running servers before the start, so the new one is not among those ended.
    if (bKill)
        killProcessesByImageName(strExecutablePath);
    startViewerProcess();
}

// Ends only the process held in m_oProcess.
ViewerProcess::~ViewerProcess()
{
    // Nothing when the server has ended already.
    m_oProcess.end(/*soft=*/true);
}

void ViewerProcess::startViewerProcess()
{
    if (!m_strFolder.empty()) {
        m_nProcessId = launchViewerProcess(m_strFolder + "/" + m_strExecutableName, m_strFolder);
    } else {
        // Without a folder the bare name is started with the PATH folder that holds it as the
        // working directory, or an empty one when none does.
        m_nProcessId = launchViewerProcess(m_strExecutableName, findExecutableOnPath(m_strExecutableName));
    }
    // Tried only while nothing has started: ORLEXDIR first, then ZUDOVOVO, each as dir/name and
    // then dir/bin/name.
    for (const char* pszVariable : {"ORLEXDIR", "ZUDOVOVO"}) {
        if (m_nProcessId != 0 || !qEnvironmentVariableIsSet(pszVariable))
            continue;
        const std::string strDir = qEnvironmentVariable(pszVariable).toLocal8Bit().toStdString();
        m_nProcessId = launchViewerProcess(strDir + "/" + m_strExecutableName, strDir);
        if (m_nProcessId == 0)
            m_nProcessId = launchViewerProcess(strDir + "/bin/" + m_strExecutableName, strDir + "/bin");
    }
    // The handle is made only for a started process.
    if (m_nProcessId != 0)
        m_oProcess = platform::ProcessHandle(m_nProcessId);
}

qint64 ViewerProcess::launchViewerProcess(const std::string& strExecutable, const std::string& strWorkingFolder) const
{
    platform::StartOptions options;
    options.program = toQString(strExecutable);
    options.arguments << QStringLiteral("--PipeName=") + toQString(m_strPipeName);
    if (m_bPreferNvidia)
        options.arguments << QStringLiteral("--PreferNvidia");
    // Sent only for a positive timeout.
    if (m_nConnectTimeoutMs > 0)
        options.arguments << QStringLiteral("--ClientConnectTimeoutMs=%1").arg(m_nConnectTimeoutMs);
    options.workingDirectory = toQString(strWorkingFolder);
    options.showWindow = m_nShowWindow != 0;
    // A failed start gives 0, which startViewerProcess takes as the cue to try the next candidate.
    return platform::startDetached(options).value_or(0);
}

bool killProcessesByImageName(const std::string& strName)
{
    bool bResult = true;
    const qint64 nSelf = QCoreApplication::applicationPid();
    for (const platform::ProcessInfo& info : platform::findProcessesByImageName(toQString(strName))) {
        // This process is passed over even when it has the same image name.
        if (info.pid == nSelf || platform::endProcess(info.pid))
            continue;
        // One that ended meanwhile is passed over; one that is still there was not ended.
        if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(info.pid)))
            bResult = false;
    }
    return bResult;
}

std::string findExecutableOnPath(const std::string& strExecutableName)
{
    // Without PATH nothing is searched.
    if (!qEnvironmentVariableIsSet("PATH"))
        return std::string();
    // Empty elements are kept: each one tests "/" followed by the name.
    const QStringList elements = qEnvironmentVariable("PATH").split(QLatin1Char(':'));
    const QString name = toQString(strExecutableName);
    for (const QString& element : elements) {
        // The first element holding the name wins and is returned as written in PATH.
        if (QFileInfo::exists(platform::toNativePath(element + QLatin1Char('/') + name)))
            return element.toLocal8Bit().toStdString();
    }
    return std::string();
}

} // namespace Dremm::Orlex::QtClient
