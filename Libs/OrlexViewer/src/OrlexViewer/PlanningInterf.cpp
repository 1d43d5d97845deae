#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ControllerLinks.h"

#include "OrlexViewer/EditObjDlg.h"
#include "OrlexViewer/Prompter.h"

#include "Common/CorvPaths.h"
#include "Common/GetToken.h"
#include "Common/GuiIni.h"
#include "PlanningLib.h"
#include "Projection/Projection.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>
#include <QWebSocket>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <atomic>
#include <utility>

namespace {

const char* const s_szLinesRequest = "PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning_%1";
const char* const s_szJobsRequest = "PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning";
// The library writes GeoJSON under both names other tools give it. One pattern a filter: Qt's
// dialog gives a name already typed the extension of a filter chosen after it only then.
const char* const s_szJobFilter = "Jobs (*.asciiplan);; GeoJSON(*.json);; GeoJSON(*.geojson)";
// Open Job also lists the GeoJSON jobs of other tools (".geojson"), and any file.
const char* const s_szOpenJobFilter = "Jobs (*.asciiplan);; GeoJSON(*.json *.geojson);; All files (*)";
constexpr int kShareDelayMs = 2000;
constexpr int kSaveWaitMs = 1000;
constexpr int kActiveLineRepeatMs = 20000;
constexpr quint16 kCorvBasePort = 25135;
// The planning service's web socket: the operator hears of it after this many refusals.
constexpr int kRefusalsBeforeWarning = 5;
constexpr int kPlanningServicePort = 8189;
constexpr int kPlanningRetryMs = 1000;

// The display socket's port and the IPv4 address it is bound to (0: any), while it exists; read
// by the runtime link's thread.
std::atomic<quint16> s_nDisplayPort{0};
std::atomic<quint32> s_nDisplayAddress{0};

CPlanningInterf::RemoteSender& remoteSender()
{
    static CPlanningInterf::RemoteSender sender = [](const QString& strPath) {
        if (const auto& postFile = CControllerLinks::current().postFileToRemoteStations)
            postFile(strPath);
    };
    return sender;
}

log4cplus::Logger logger()
{
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CPlanIF"));
}

QVariant runtimeValue(const char* szKey, const QVariant& fallback)
{
    return GuiIni::value(QLatin1String(GuiIni::GroupRuntime), QLatin1String(szKey), fallback);
}

// A job name that may go into a request: one line, no parent references, not too long. A
// refused name is logged.
bool acceptableJobName(const QString& strName)
{
    bool bAcceptable = !strName.isEmpty() && strName.size() <= 1024;
    for (const QChar c : strName)
        bAcceptable = bAcceptable && c.category() != QChar::Other_Control;
    QString strClean = strName;
    strClean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    bAcceptable = bAcceptable && !strClean.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    if (!bAcceptable)
        LOG4CPLUS_WARN(logger(), LOG4CPLUS_TEXT("Job name refused: ") << strName.toStdString());
    return bAcceptable;
}

// Why a name that acceptableJobName refuses is sent to no library.
QString unusableJobText(const QString& strFile)
{
    return QCoreApplication::translate("CPlanningInterf",
                                       "%1 cannot be used as a job file: a job file's name holds no control characters and no "
                                       "\"..\" folder.")
        .arg(QDir::toNativeSeparators(strFile));
}

// A job file the operator chose in a dialog: refused in a box, as nothing is sent.
bool acceptableChosenJob(const QString& strTitle, const QString& strFile)
{
    if (acceptableJobName(strFile))
        return true;
    CPrompter::current().warning(nullptr, strTitle, unusableJobText(strFile), QMessageBox::Ok);
    return false;
}

// Why Save Job asks where over a job the library opened in part or converted: its note on the
// job, without the note's first line ("Job ... opened.").
QString readInPartText(const QString& strJob, const QString& strNote)
{
    return QCoreApplication::translate("CPlanningInterf",
                                       "Job %1 was read in part: a save writes only the plan, so saved over, the file "
                                       "would lose what follows.\n\n%2\n\nChoose the file to save the job in; the "
                                       "job's own file is offered.")
        .arg(QDir::toNativeSeparators(strJob), strNote.section(QLatin1Char('\n'), 1));
}

} // namespace

CPlanningInterf::CPlanningInterf(int nMode) : m_nMode(nMode)
{
    m_pPlanningLib = std::make_shared<CPlanningLib>(nullptr);
    m_pPlanningLib->openSockets(nMode == 1 ? 1 : 0);
    // The rest of the system writes the port offset in group "RUNTIME".
    m_nCorvPort = static_cast<quint16>(kCorvBasePort + GuiIni::readPortAdd());
    m_pPlanningLib->m_poProjection = CProjection::instance();
    connect(m_pPlanningLib.get(), &CPlanningLib::sigNotifyGUI, this, &CPlanningInterf::slotMsgFromPlanning);
    auto singleShot = [this](const char* szName, void (CPlanningInterf::*pSlot)()) {
        auto* pTimer = new QTimer(this);
        pTimer->setObjectName(QLatin1String(szName));
        pTimer->setSingleShot(true);
        connect(pTimer, &QTimer::timeout, this, pSlot);
        return pTimer;
    };
    m_pScheduleTimer = singleShot("planShareDelay", &CPlanningInterf::sharePlanNow);
    m_pShareTimer = singleShot("planShareSave", &CPlanningInterf::finishShare);
}

CPlanningInterf::~CPlanningInterf()
{
    if (m_pActiveLineTimer)
        m_pActiveLineTimer->stop();
    if (m_pCorvSocket) {
        quint16 nOwn = m_pCorvSocket->localPort();
        s_nDisplayPort.compare_exchange_strong(nOwn, 0);
    }
}

bool CPlanningInterf::isOwnDisplayDatagram(const QHostAddress& oSender, quint16 nSenderPort)
{
    if (nSenderPort == 0 || nSenderPort != s_nDisplayPort.load())
        return false;
    bool bIpv4 = false;
    const quint32 nSender = oSender.toIPv4Address(&bIpv4);
    if (!bIpv4)
        return false;
    // Bound to one address, the socket sends from it alone; bound to any, from one of this
    // computer's.
    if (const quint32 nBound = s_nDisplayAddress.load())
        return nSender == nBound;
    const QHostAddress oPlain(nSender);
    return oPlain.isLoopback() || QNetworkInterface::allAddresses().contains(oPlain);
}

void CPlanningInterf::setRemoteSender(RemoteSender sender)
{
    remoteSender() = std::move(sender);
}

int CPlanningInterf::getActiveLineHeading() const
{
    return m_pPlanningLib ? m_pPlanningLib->m_nActiveLineHeading : -1;
}

QString CPlanningInterf::activateCommand() const
{
    QString strCommand = QStringLiteral("__activateLine__");
    if (g_getToken.getTokValueInt("CORRIDOR_ENABLE") > 0)
        strCommand += QStringLiteral(",CORR,%1,%2")
                          .arg(g_getToken.getTokValueInt("CORRIDOR_WIDTH_PORT"))
                          .arg(g_getToken.getTokValueInt("CORRIDOR_WIDTH_STARB"));
    return strCommand;
}

bool CPlanningInterf::lineCommand(int nAction, int)
{
    QString strCommand;
    bool bReset = false;
    switch (nAction) {
    case 1: strCommand = QStringLiteral("__newLine__"); break;
    case 2: strCommand = QStringLiteral("__newPolygon__"); break;
    case 3: {
        CEditObjDlg dialog(2);
        CPrompter::current().execDialog(dialog);
        return false;
    }
    case 4: strCommand = QStringLiteral("__extendLine__"); bReset = true; break;
    case 5: strCommand = QStringLiteral("__reverseLine__"); bReset = true; break;
    case 6: strCommand = activateCommand(); bReset = true; break;
    case 7: strCommand = QStringLiteral("__deactivateLine__"); bReset = true; break;
    case 10: strCommand = QStringLiteral("__keepInside__"); bReset = true; break;
    case 11: strCommand = QStringLiteral("__keepOutside__"); bReset = true; break;
    case 13:
    case 17:
    case 18: strCommand = QStringLiteral("__deleteSelection__"); break;
    case 14: strCommand = QStringLiteral("__resetSelection__"); bReset = true; break;
    case 19: strCommand = QStringLiteral("__selectCrossings__"); break;
    default: return false;
    }
    sendPlanningCommand(strCommand);
    return bReset;
}

bool CPlanningInterf::sendPlanningCommand(const QString& strCommand, int)
{
    if (strCommand.isEmpty() || !m_pPlanningLib)
        return true;
    notePlanChange();
    requestFollowingActiveLine([this, &strCommand] {
        if (strCommand.startsWith(QLatin1String("$TVGPL_NEW_LINE")))
            m_pPlanningLib->newLineArrived(strCommand);
        else if (strCommand.startsWith(QLatin1String("$TVGPL_NEW_POLYGON")))
            m_pPlanningLib->newPolygonArrived(strCommand);
        else
            m_pPlanningLib->Planning_request(QString::fromLatin1(s_szLinesRequest).arg(strCommand));
    });
    return true;
}

template <typename F>
void CPlanningInterf::requestFollowingActiveLine(F fn)
{
    const int nBefore = m_pPlanningLib->m_nActiveLine;
    fn();
    const int nNow = m_pPlanningLib->m_nActiveLine;
    if (nNow == nBefore)
        return;
    // The line the stations are told is no longer the plan's active line: not sent again. (A line
    // the library activates it announces, and is told at once.)
    if (m_pActiveLineTimer && m_pActiveLineTimer->isActive() && m_nActiveLine != nNow) {
        m_pActiveLineTimer->stop();
        m_bActiveLineStopped = true;
    }
    if (!std::exchange(m_bActiveLineToTell, true))
        QMetaObject::invokeMethod(this, &CPlanningInterf::tellActiveLine, Qt::QueuedConnection);
}

void CPlanningInterf::tellActiveLine()
{
    m_bActiveLineToTell = false;
    const bool bStopped = std::exchange(m_bActiveLineStopped, false);
    const int nLine = m_pPlanningLib ? m_pPlanningLib->m_nActiveLine : -1;
    const bool bTold = m_pActiveLineTimer && m_pActiveLineTimer->isActive();
    // The line the plan now holds active is told now and every 20 s; a plan without one, after a
    // line was told, is told that no line is active, once (as a deactivation tells it).
    if (nLine > 0 && (!bTold || m_nActiveLine != nLine))
        activateLine(nLine, false);
    else if (nLine <= 0 && bStopped && !bTold)
        activateLine(-1, false);
}

QString CPlanningInterf::plansFolder() const
{
    return programDataPath() + QStringLiteral("/plans/");
}

QString CPlanningInterf::jobRequest(int nAction, QString strJobName)
{
    if (!m_pPlanningLib)
        return tr("there is no planning library");
    QString strRequest = QString::fromLatin1(s_szJobsRequest);
    const QString strOpen = QStringLiteral("__openjob__,JOBNAME=");
    const QString strSave = QStringLiteral("___saveas__,JOBNAME=");
    CPrompter& prompter = CPrompter::current();
    const QString strFilter = QString::fromLatin1(s_szJobFilter);
    // The folder a job dialog opens in: the stored or the default folder, mapped to the machine's
    // own path, else the nearest folder above it that exists (the plans folder is made by the
    // first save).
    auto dialogFolder = [](const QString& strFolder) {
        QString strPath = QDir::cleanPath(platform::toNativePath(strFolder));
        while (!strPath.isEmpty() && !QFileInfo(strPath).isDir()) {
            const QString strUp = QFileInfo(strPath).absolutePath();
            if (strUp == strPath)
                break;
            strPath = strUp;
        }
        return strPath;
    };
    auto planDir = [this, dialogFolder] {
        return dialogFolder(runtimeValue("PlanDir", plansFolder()).toString());
    };
    auto rememberFolder = [](const QString& strFile) {
        GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("PlanDir"),
                         QFileInfo(strFile).absolutePath());
    };
    // The job file Save Job writes, and the one Open Job chose.
    QString strSavedJob;
    QString strOpenedJob;
    switch (nAction) {
    case 20: {
        const QString strFile = prompter.openFileName(nullptr, tr("Open Job"), planDir(), QString::fromLatin1(s_szOpenJobFilter));
        if (strFile.isEmpty() || !acceptableChosenJob(tr("Open Job"), strFile))
            return QString();
        rememberFolder(strFile);
        strRequest += strOpen + strFile;
        strOpenedJob = strFile;
        break;
    }
    case 21: {
        const QString strName = strJobName.trimmed();
        if (!acceptableJobName(strName))
            return unusableJobText(strName);
        strRequest += strOpen + strName;
        break;
    }
    case 22:
    case 23: {
        // A job the library did not read whole in the plan's projection is written over only when
        // the operator chooses it: Save Job says why it asks where, and offers that job's file.
        QString strFile = nAction == 22 && m_strJobNote.isEmpty() ? m_strCurrentJobFile : QString();
        if (strFile.isEmpty()) {
            QString strStart = planDir();
            if (nAction == 22 && m_strCurrentJobFile.isEmpty()) {
                strStart = dialogFolder(plansFolder());
            } else if (nAction == 22) {
                prompter.information(nullptr, tr("Save Job"), readInPartText(m_strCurrentJobFile, m_strJobNote));
                const QFileInfo oJob(platform::toNativePath(m_strCurrentJobFile));
                strStart = oJob.absoluteDir().exists() ? oJob.absoluteFilePath() : dialogFolder(oJob.absolutePath());
            }
            strFile = prompter.saveFileName(nullptr, tr("Save Job"), strStart, strFilter);
            if (strFile.isEmpty() || !acceptableChosenJob(tr("Save Job"), strFile))
                return QString();
            if (nAction == 23)
                rememberFolder(strFile);
        }
        strRequest += strSave + strFile;
        strSavedJob = strFile;
        break;
    }
    case 24: strRequest += strSave + plansFolder() + QStringLiteral("_default.asciiplan"); break;
    case 25: strRequest += strSave + plansFolder() + QStringLiteral("_current.asciiplan"); break;
    case 26:
        m_strCurrentJobFile.clear();
        m_strJobNote.clear();
        strRequest += QStringLiteral("___clearJob__");
        break;
    default: break;
    }
    // A save changes no plan: only a job opened or cleared does. The program's own saves (the
    // share's "_default", the edits' "_current") run inside open menus and dialogs.
    if (nAction == 20 || nAction == 21 || nAction == 26)
        notePlanChange();
    // What a job holds: the plan as a job left it. A job refused leaves the plan as it was (one
    // opened by name counts once it changed the plan), and a save that wrote nothing leaves the
    // job file as it was. The program's own saves (every edit's "_current") need none of it.
    const bool bJobFile = nAction == 21 || !strSavedJob.isEmpty();
    const QString strBefore = bJobFile ? planObjectsText() : QString();
    const QFileInfo oJobBefore(platform::toNativePath(strSavedJob));
    const bool bJobExisted = !strSavedJob.isEmpty() && oJobBefore.exists();
    const QDateTime oJobWritten = bJobExisted ? oJobBefore.lastModified() : QDateTime();
    // The library's refusal or note on the job the operator chose is said here: the job becomes the
    // current one (which Save Job writes) only once the library has read or written it. A job
    // opened by name (a station's) is refused to the caller, which says it.
    const bool bChosen = !strOpenedJob.isEmpty() || !strSavedJob.isEmpty();
    QString strRefused;
    QString strAltered;
    QMetaObject::Connection refusals;
    QMetaObject::Connection alterations;
    if (bChosen || nAction == 21)
        refusals = connect(m_pPlanningLib.get(), &CPlanningLib::sigRefused, this,
                           [&strRefused](const QString& strText, const QStringList&) { strRefused = strText; });
    if (!strOpenedJob.isEmpty())
        alterations = connect(m_pPlanningLib.get(), &CPlanningLib::sigJobAltered, this,
                              [&strAltered](const QString& strText) { strAltered = strText; });
    requestFollowingActiveLine([this, &strRequest] { m_pPlanningLib->Planning_request(strRequest); });
    disconnect(refusals);
    disconnect(alterations);
    if (!strRefused.isEmpty()) {
        if (bChosen)
            prompter.warning(nullptr, strOpenedJob.isEmpty() ? tr("Save Job") : tr("Open Job"), strRefused, QMessageBox::Ok);
        return strRefused;
    }
    if (nAction == 20 || nAction == 21 || nAction == 26)
        ++m_nPlanGeneration;
    if (!strSavedJob.isEmpty())
        ++m_nJobSaves;
    if (nAction == 26) {
        m_strJobPlan = planObjectsText();
    } else if (!strOpenedJob.isEmpty()) {
        m_strCurrentJobFile = strOpenedJob;
        m_strJobNote = strAltered;
        m_strJobPlan = planObjectsText();
    } else if (nAction == 21) {
        if (const QString strAfter = planObjectsText(); strAfter != strBefore)
            m_strJobPlan = strAfter;
    } else if (!strSavedJob.isEmpty()) {
        const QFileInfo oJobAfter(platform::toNativePath(strSavedJob));
        if (oJobAfter.exists() && (!bJobExisted || oJobAfter.lastModified() != oJobWritten)) {
            m_strCurrentJobFile = strSavedJob;
            m_strJobNote.clear();
            m_strJobPlan = strBefore;
        }
    }
    if (!strAltered.isEmpty())
        prompter.information(nullptr, tr("Open Job"), strAltered);
    return QString();
}

void CPlanningInterf::projectionRequest(const QString& strPath)
{
    if (!m_pPlanningLib)
        return;
    // The library converts the plan: a plan as its job left it stays as its job left it.
    const bool bAsJobLeftIt = !planChangedSinceJob();
    // A plan that cannot be placed in the projection is set aside, its active line with it.
    requestFollowingActiveLine(
        [this, &strPath] { m_pPlanningLib->Planning_request(QStringLiteral("$NEW_PROJECTION_PATH=%1\n").arg(strPath)); });
    if (bAsJobLeftIt)
        m_strJobPlan = planObjectsText();
}

bool CPlanningInterf::planChangedSinceJob() const
{
    return planObjectsText() != m_strJobPlan;
}

QString CPlanningInterf::planObjectsText() const
{
    QString strText;
    if (!m_pPlanningLib)
        return strText;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
        const int nClass = m_pPlanningLib->isPlanObject(static_cast<std::uint64_t>(n));
        std::vector<float> points;
        QString strRuntime;
        if (nClass < 0 || !m_pPlanningLib->getPoints(static_cast<std::uint64_t>(n), points, strRuntime))
            continue;
        strText += QStringLiteral("%1 %2 %3:").arg(n).arg(nClass).arg(strRuntime);
        for (const float f : points)
            strText += QLatin1Char(' ') + QString::number(static_cast<double>(f), 'g', 9);
        strText += QLatin1Char('\n');
    }
    return strText;
}

void CPlanningInterf::exportPlan()
{
    if (!m_pPlanningLib)
        return;
    publishPlan(false, true);
    m_pPlanningLib->exportPlan();
}

void CPlanningInterf::publishPlan(bool, bool bSaveCurrentOnly)
{
    if (bSaveCurrentOnly)
        jobRequest(25, QString());
    else
        sharePlanNow();
}

void CPlanningInterf::schedulePlanShare()
{
    if (!m_bSharePlan)
        return;
    // Edits in quick succession share once, 2000 ms after the last.
    m_pScheduleTimer->start(kShareDelayMs);
}

void CPlanningInterf::sharePlanNow()
{
    jobRequest(24, QString());
    // The library's file is taken up a second later, without holding the GUI thread.
    m_pShareTimer->start(kSaveWaitMs);
}

void CPlanningInterf::finishShare()
{
    const QString strDefault = programDataPath() + QStringLiteral("plans\\_default.asciiplan");
    const QString strLocalDefault = platform::toNativePath(strDefault);
    if (!QFileInfo::exists(strLocalDefault))
        return;
    const QString strTarget = m_strShareFolder + QStringLiteral("\\corv.asciiplan");
    const QString strLocalTarget = platform::toNativePath(strTarget);
    QFile::remove(strLocalTarget);
    QFile::copy(strLocalDefault, strLocalTarget);
    if (m_pCorvSocket)
        sendDatagram(QStringLiteral("$PQQEL,CVN_SHOW_PLAN,%1").arg(strTarget));
    if (const RemoteSender& sender = remoteSender())
        sender(strDefault);
    emit sigPlanToVessel(strTarget);
}

void CPlanningInterf::slotMsgFromPlanning(QString strMessage)
{
    qDebug().noquote() << QStringLiteral("From Planning Lib ") + strMessage;
    const QStringList parts = strMessage.split(QLatin1Char(':'));
    const QString& strWord = parts.front();
    if (strWord == QLatin1String("ACTIVATE")) {
        bool bOk = false;
        const int nLine = parts.size() > 1 ? parts[1].trimmed().toInt(&bOk) : 0;
        // Without a line number there is nothing to activate.
        if (!bOk) {
            LOG4CPLUS_WARN(logger(), LOG4CPLUS_TEXT("ACTIVATE without a line number: ") << strMessage.toStdString());
            return;
        }
        activateLine(nLine, false);
    } else if (strWord == QLatin1String("LOG_ON") || strWord == QLatin1String("LOG_OFF")
               || strWord == QLatin1String("RUNTIME")) {
        emit sigPlanToMain(strMessage);
    }
}

// ---------------------------------------------------------------------------------------------
// Display stations

void CPlanningInterf::setUpSocket()
{
    if (m_pCorvSocket)
        return;
    const bool bNoMulticast = runtimeValue("CorvNoMCAST", false).toBool();
    const QString strSendIp = GuiIni::readSendIp();
    QHostAddress localAddress(strSendIp);
    if (localAddress.isNull()) {
        // A failed look-up is reported; the socket then binds to every interface.
        LOG4CPLUS_ERROR(logger(), LOG4CPLUS_TEXT("No local address for the display stations (SendIP \"")
                                      << strSendIp.toStdString() << LOG4CPLUS_TEXT("\"); sending from any interface"));
        localAddress = QHostAddress(QHostAddress::AnyIPv4);
    }
    m_pCorvSocket = std::make_unique<QUdpSocket>();
    LOG4CPLUS_INFO(logger(), LOG4CPLUS_TEXT("Send data to corv from IP ") << localAddress.toString().toStdString());
    if (!m_pCorvSocket->bind(localAddress, 0)) {
        LOG4CPLUS_ERROR(logger(), LOG4CPLUS_TEXT("Display socket bind failed: ")
                                      << m_pCorvSocket->errorString().toStdString());
    } else {
        // The runtime link knows this program's own datagrams by this sender.
        s_nDisplayAddress = m_pCorvSocket->localAddress().toIPv4Address();
        s_nDisplayPort = m_pCorvSocket->localPort();
    }
    if (!bNoMulticast)
        m_pCorvSocket->setSocketOption(QAbstractSocket::MulticastTtlOption, 2);
}

void CPlanningInterf::sendDatagram(const QString& strText)
{
    if (!m_pCorvSocket || !m_pCorvAddress)
        return;
    m_pCorvSocket->writeDatagram(strText.toLatin1(), *m_pCorvAddress, m_nCorvPort);
    qDebug().noquote() << QStringLiteral("Sent %1 to %2 port %3").arg(strText, m_pCorvAddress->toString()).arg(m_nCorvPort);
}

void CPlanningInterf::sendToCorv(const QString& strText)
{
    if (!m_bCorvSettingsRead) {
        m_bCorvSettingsRead = true;
        QString strGroup = runtimeValue("CorvMcastGrpActive", QString()).toString();
        if (runtimeValue("CorvNoMCAST", false).toBool())
            strGroup = QStringLiteral("127.0.0.1");
        LOG4CPLUS_INFO(logger(), LOG4CPLUS_TEXT("Sending corv data to grp ") << strGroup.toStdString());
        if (!m_pCorvAddress)
            m_pCorvAddress = std::make_unique<QHostAddress>(strGroup);
        setUpSocket();
        qDebug().noquote() << QStringLiteral("Corv mcast addr: ") + strGroup;
    }
    sendDatagram(strText);
}

void CPlanningInterf::updateCorvAddr(const QString& strGroup)
{
    const QString strAddress = runtimeValue("CorvNoMCAST", false).toBool() ? QStringLiteral("127.0.0.1") : strGroup;
    if (m_pCorvAddress)
        m_pCorvAddress->setAddress(strAddress);
    else
        m_pCorvAddress = std::make_unique<QHostAddress>(strAddress);
    LOG4CPLUS_DEBUG(logger(), LOG4CPLUS_TEXT("Update: Sending corv data to grp  ") << strAddress.toStdString());
    setUpSocket();
    qDebug().noquote() << QStringLiteral("Corv mcast addr: ") + strAddress;
}

void CPlanningInterf::activateLine(int nLine, bool bNotifyPlanning)
{
    if (nLine == -1) {
        sendDatagram(QStringLiteral("$PQQEL,CVN_DEACT_LINE"));
        if (bNotifyPlanning)
            sendPlanningCommand(QStringLiteral("__deactivateLine__"));
        m_nActiveLine = 0;
        if (m_pActiveLineTimer)
            m_pActiveLineTimer->stop();
        return;
    }
    m_nActiveLine = nLine;
    m_strActiveLineDatagram = QStringLiteral("$PQQEL,CVN_ACT_LINE,%1,").arg(nLine);
    if (!m_pActiveLineTimer) {
        m_pActiveLineTimer = new QTimer(this);
        connect(m_pActiveLineTimer, &QTimer::timeout, this, [this] { sendDatagram(m_strActiveLineDatagram); });
    }
    m_pActiveLineTimer->start(kActiveLineRepeatMs);
    sendDatagram(m_strActiveLineDatagram);
    if (bNotifyPlanning)
        sendPlanningCommand(activateCommand());
}

// ---------------------------------------------------------------------------------------------
// Planning web service: this program opens no socket; the slots serve one connected to them.

void CPlanningInterf::connectToPlanning()
{
}

void CPlanningInterf::planSocketConnection()
{
    // Connected to the socket's connected signal: the socket is the sender.
    if (auto* pSocket = qobject_cast<QWebSocket*>(sender()))
        m_pWebSocket = pSocket;
    if (!m_pWebSocket)
        return;
    connect(m_pWebSocket, &QWebSocket::textMessageReceived, this, &CPlanningInterf::processWebSocketMessage,
            Qt::UniqueConnection);
    m_bWebSocketConnected = true;
}

void CPlanningInterf::processWebSocketMessage(QString strText)
{
    qDebug().noquote() << QStringLiteral("CPlanningInterf::processWebSocketMessage: ") + strText;
}

void CPlanningInterf::webSocketDisconnected()
{
    auto* pSocket = qobject_cast<QWebSocket*>(sender());
    if (!pSocket)
        pSocket = m_pWebSocket;
    if (!pSocket)
        return;
    LOG4CPLUS_INFO(logger(), LOG4CPLUS_TEXT("CPlanningInterf::webSocketDisconnected() - INFO - WEBSOCKET")
                                 << pSocket->resourceName().toStdString() << LOG4CPLUS_TEXT(" is closing."));
    m_bWebSocketConnected = false;
}

void CPlanningInterf::webSocketError(QAbstractSocket::SocketError error)
{
    qDebug() << "webSocketError: " << error;
    if (error != QAbstractSocket::ConnectionRefusedError)
        return;
    // Read before the box: the socket may be gone when its loop returns.
    const auto* pSocket = qobject_cast<const QWebSocket*>(sender());
    const bool bPlanningService = pSocket && pSocket->requestUrl().port() == kPlanningServicePort;
    static int s_nRefusals = 0;
    if (s_nRefusals++ == kRefusalsBeforeWarning)
        CPrompter::current().warning(nullptr, QStringLiteral("Connection failed"),
                                     QStringLiteral("Failed to connect to Planning module"), QMessageBox::Ok);
    if (bPlanningService)
        QTimer::singleShot(kPlanningRetryMs, this, &CPlanningInterf::connectToPlanning);
}

void CPlanningInterf::onSendWsMessage(QString strText)
{
    if (!m_pWebSocket)
        return;
    const qint64 nBytes = m_pWebSocket->sendTextMessage(strText);
    LOG4CPLUS_INFO(logger(), LOG4CPLUS_TEXT("CPlanningInterf::onSendWsMessage() Sendt ")
                                 << nBytes << LOG4CPLUS_TEXT(" bytes of data"));
}
