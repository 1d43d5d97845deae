// Tests that play peers of the survey network against the main window: the window following a
// main station, every line the program writes and the gate's counts, the main station's end of
// the station link, and the link's records.
#pragma once

#include "Common/CorvPaths.h"
#include "QelRecord/QelData.h"
#include "QtAppFramework/LogConfig.h"
#include "QtAppFramework/PeerLineGate.h"
#include "QtAppFramework/OutputWindow.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "WindowWithViewer.h"
#include "cvnsocktcp/framing.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "test_road_counts.h"

#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

namespace corvtest {

using PeerClock = std::chrono::steady_clock;

// Every line the program writes: log4cplus events of every logger at INFO and above (what the
// installed configuration writes to Corv.log), and every Qt message (the Debug pane and the
// "-logfile" file), as the program's appenders and message handler let them through (the bound
// of the lines of a peer's command).
class ProgramLines {
public:
    struct Line {
        PeerClock::time_point t;
        QString text;
        bool bLog = false; // a log4cplus event (Corv.log)
    };

    ProgramLines() : m_poAppender(peerWorkGate(log4cplus::SharedAppenderPtr(new Recording(*this))))
    {
        s_poCurrent = this;
        log4cplus::Logger::getRoot().addAppender(m_poAppender);
        m_fnPrevious = qInstallMessageHandler([](QtMsgType eType, const QMessageLogContext& oContext, const QString& strMsg) {
            if (!peerWorkLineAllowed())
                return;
            if (ProgramLines* poLines = s_poCurrent)
                poLines->add(strMsg, false);
            if (s_poCurrent && s_poCurrent->m_fnPrevious)
                s_poCurrent->m_fnPrevious(eType, oContext, strMsg);
        });
    }
    ~ProgramLines()
    {
        qInstallMessageHandler(m_fnPrevious);
        log4cplus::Logger::getRoot().removeAppender(m_poAppender);
        s_poCurrent = nullptr;
    }
    ProgramLines(const ProgramLines&) = delete;
    ProgramLines& operator=(const ProgramLines&) = delete;

    void add(const QString& strText, bool bLog)
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        m_lstLines.push_back({PeerClock::now(), strText, bLog});
    }
    std::vector<Line> since(PeerClock::time_point t) const
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        std::vector<Line> lstSince;
        for (const Line& oLine : m_lstLines)
            if (oLine.t >= t)
                lstSince.push_back(oLine);
        return lstSince;
    }
    // Whether Corv.log got a line holding the text since t.
    bool logged(const QString& strText, PeerClock::time_point t = {}) const
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        for (const Line& oLine : m_lstLines)
            if (oLine.bLog && oLine.t >= t && oLine.text.contains(strText))
                return true;
        return false;
    }

private:
    struct Recording : log4cplus::Appender {
        explicit Recording(ProgramLines& oLines) : m_oLines(oLines) {}
        ~Recording() override { destructorImpl(); }
        void close() override {}
        void append(const log4cplus::spi::InternalLoggingEvent& oEvent) override
        {
            if (oEvent.getLogLevel() >= log4cplus::INFO_LOG_LEVEL)
                m_oLines.add(QString::fromStdString(oEvent.getMessage()), true);
        }
        ProgramLines& m_oLines;
    };

    static inline ProgramLines* s_poCurrent = nullptr;
    mutable std::mutex m_oMutex;
    std::vector<Line> m_lstLines;
    log4cplus::SharedAppenderPtr m_poAppender;
    QtMessageHandler m_fnPrevious = nullptr;
};

// The main station's end of the link: listens on the station's address and holds the connection
// the program's link client makes; drop() ends it (the client then tries again).
class LinkServer {
public:
    LinkServer(const char* szAddress, quint16 nPort) : m_oListen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int nYes = 1;
        ::setsockopt(m_oListen.get(), SOL_SOCKET, SO_REUSEADDR, &nYes, sizeof nYes);
        sockaddr_in oLocal{};
        oLocal.sin_family = AF_INET;
        oLocal.sin_port = htons(nPort);
        ::inet_pton(AF_INET, szAddress, &oLocal.sin_addr);
        m_bListening = ::bind(m_oListen.get(), reinterpret_cast<const sockaddr*>(&oLocal), sizeof oLocal) == 0
                       && ::listen(m_oListen.get(), 4) == 0;
        if (m_bListening)
            m_oAccept = std::thread([this] {
                for (;;) {
                    const int nFd = ::accept4(m_oListen.get(), nullptr, nullptr, SOCK_CLOEXEC);
                    if (nFd < 0)
                        return;
                    const std::lock_guard<std::mutex> oLock(m_oMutex);
                    m_oConnection.reset(nFd);
                }
            });
    }
    ~LinkServer()
    {
        ::shutdown(m_oListen.get(), SHUT_RDWR);
        if (m_oAccept.joinable())
            m_oAccept.join();
    }
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    bool listening() const { return m_bListening; }
    bool connected() const
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_oConnection.valid();
    }
    bool send(const QByteArray& baPayload)
    {
        const std::string strFrame =
            ua::cvnsocktcp::make_frame(std::string_view(baPayload.constData(), static_cast<std::size_t>(baPayload.size())));
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_oConnection && ::send(m_oConnection.get(), strFrame.data(), strFrame.size(), MSG_NOSIGNAL)
                                    == static_cast<ssize_t>(strFrame.size());
    }
    void drop()
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        m_oConnection.reset();
    }

private:
    platform::UniqueFd m_oListen;
    bool m_bListening = false;
    mutable std::mutex m_oMutex;
    platform::UniqueFd m_oConnection;
    std::thread m_oAccept;
};

// A file record of the link, as the main station sends it.
inline QByteArray linkRecord(const QString& strName, const QString& strFolder, const QByteArray& baData)
{
    CQelData oRecord;
    oRecord.MessageType = strName;
    oRecord.VesselID = QStringLiteral("default");
    oRecord.SourcePath = strFolder;
    oRecord.Data = baData;
    return oRecord.serialize();
}

// The counts of held-back lines among these lines ("... N lines about <road> held back", "... 1
// line about ...", with the lines that go on with their hosts and kinds), summed by the road they
// name.
inline std::map<QString, quint64> heldBackCounts(const QStringList& lstLines)
{
    std::map<QString, quint64> mapCounted;
    for (const RoadCount& oCount : roadCounts(lstLines))
        mapCounted[oCount.strRoad] += oCount.nLines;
    return mapCounted;
}

// Nothing of anyone's waits for the runtime link's bounds, the GUI thread or the window's event
// queue.
inline bool nothingWaits(const CMainWindow& oWindow)
{
    return CUlmaRuntime::instance(4)->controlWorkWaiting() == 0 && CPostingGuiSink::jobsWaiting() == 0
           && oWindow.runtimeEventsWaiting() == 0;
}

// The text of the window's "Followed Station" entry, which names the station followed; empty
// without the entry.
inline QString followedStationEntry(const CMainWindow& oWindow)
{
    for (QAction* poAction : oWindow.findChildren<QAction*>())
        if (poAction->text().startsWith(QLatin1String("Followed Station")))
            return poAction->text();
    return QString();
}

inline bool writeWindowsFile(const QString& strWindowsPath, const QByteArray& baContent)
{
    const QString strPath = platform::toNativePath(strWindowsPath);
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile oFile(strPath);
    return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baContent) == baContent.size();
}

// Lines let through and held back so far by the program's gate, by road and sender.
using GateTotals = std::map<std::pair<PeerRoad, PeerSender>, CPeerLineGate::Totals>;
inline GateTotals gateTotals()
{
    GateTotals mapTotals;
    for (int nRoad = 0; nRoad < kPeerRoads; ++nRoad)
        for (const PeerSender eSender : {PeerSender::Followed, PeerSender::Other})
            mapTotals[{static_cast<PeerRoad>(nRoad), eSender}] = peerLineGate().totals(static_cast<PeerRoad>(nRoad), eSender);
    return mapTotals;
}

// A suite against one main window with the viewer stand-in, following the main station at
// szStation, its station ports moved by the suite's own offset out of another window's way.
class MainStationSuite : public ::testing::Test {
protected:
    // From the suite's SetUpTestSuite, once its own files are in place.
    static void startWindow(const char* szStation, int nPortAdd)
    {
        ASSERT_TRUE(writeWindowsFile(programDataPath() + QStringLiteral("gui.ini"),
                                     "[RUNTIME]\nCorvNoMCAST=true\nCorvPortAdd=" + QByteArray::number(nPortAdd)
                                         + "\nMainStationAddress=" + szStation + "\n"));
        s_poUnderTest = new WindowWithViewer();
        ASSERT_TRUE(s_poUnderTest->start());
    }
    static void TearDownTestSuite()
    {
        delete s_poUnderTest;
        s_poUnderTest = nullptr;
    }
    static QString outputText()
    {
        auto* poPane = s_poUnderTest->window()->findChild<COutputWindow*>(QStringLiteral("OutputGeneral"));
        return poPane ? poPane->textEdit()->toPlainText() : QString();
    }

    static inline WindowWithViewer* s_poUnderTest = nullptr;
};

} // namespace corvtest
