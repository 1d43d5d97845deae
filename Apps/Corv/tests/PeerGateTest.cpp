// A hostile or broken peer against the whole program: every kind of datagram and frame the
// program reads, flooded from a real socket in its damaged, oversized and costly forms, while the
// main window runs with the viewer-server stand-in. Whatever the kind, the program writes at most
// the one bound of lines a second (every line cut), and the GUI thread keeps its timers.
#include "CorvMainWindow.h"
#include "Common/CorvPaths.h"
#include "QelRecord/QelData.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "cvnsocktcp/framing.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "test_event_gaps.h"
#include "test_loopback_sender.h"
#include "test_scratch.h"
#include "test_wait.h"
#include "PositionDatagram.h"
#include "WindowWithViewer.h"

#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PortAdd = 2300;
constexpr quint16 LinkPort = 16655;
const char* const PeerAddress = "127.0.0.3";
// The one bound of the lines a peer causes, a second.
constexpr int LinesPerSecond = 20;
// Each kind is flooded this long (and with at least as many datagrams), then the program gets
// this long to read what is left.
constexpr int FloodMs = 500;
constexpr int LeastDatagrams = 1000;
constexpr int SettleMs = 700;
// The GUI thread's timer ticks every 10 ms; a tick later than this means the thread was kept
// from its events (ten times what a busy but answering window shows).
constexpr int TickMs = 10;
constexpr int LongestGapMs = 500;
// A line longer than this holds a peer's text uncut.
constexpr int LongestLine = 1000;

// Every line the program writes: log4cplus events of every logger at INFO and above (what the
// installed configuration writes), and every Qt message (the Debug pane and the "-logfile" file).
class ProgramLines {
public:
    struct Line {
        Clock::time_point t;
        QString text;
    };

    ProgramLines() : m_poAppender(new Recording(*this))
    {
        s_poCurrent = this;
        log4cplus::Logger::getRoot().addAppender(m_poAppender);
        m_fnPrevious = qInstallMessageHandler([](QtMsgType eType, const QMessageLogContext& oContext, const QString& strMsg) {
            if (ProgramLines* poLines = s_poCurrent)
                poLines->add(strMsg);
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

    void add(const QString& strText)
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        m_lstLines.push_back({Clock::now(), strText});
    }
    std::vector<Line> since(Clock::time_point t) const
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        std::vector<Line> lstSince;
        for (const Line& oLine : m_lstLines)
            if (oLine.t >= t)
                lstSince.push_back(oLine);
        return lstSince;
    }

private:
    struct Recording : log4cplus::Appender {
        explicit Recording(ProgramLines& oLines) : m_oLines(oLines) {}
        ~Recording() override { destructorImpl(); }
        void close() override {}
        void append(const log4cplus::spi::InternalLoggingEvent& oEvent) override
        {
            if (oEvent.getLogLevel() >= log4cplus::INFO_LOG_LEVEL)
                m_oLines.add(QString::fromStdString(oEvent.getMessage()));
        }
        ProgramLines& m_oLines;
    };

    static inline ProgramLines* s_poCurrent = nullptr;
    mutable std::mutex m_oMutex;
    std::vector<Line> m_lstLines;
    log4cplus::SharedAppenderPtr m_poAppender;
    QtMessageHandler m_fnPrevious = nullptr;
};

// The roads into the program.
enum class Road { Control, Position, Depth, Link };

// A kind of input and the n-th of its flood. What the program does once, at the first datagram of
// a kind (a new vessel with its settings, the link's start), is done before the flood is measured:
// the first datagram is sent first, alone, when bFirstAlone.
struct Kind {
    const char* szName;
    Road eRoad;
    std::function<QByteArray(int)> fnNext;
    bool bFirstAlone = false;
};

// Takes the variants in turn.
std::function<QByteArray(int)> cycle(std::vector<std::function<QByteArray(int)>> lstVariants)
{
    return [lstVariants](int n) { return lstVariants[static_cast<std::size_t>(n) % lstVariants.size()](n); };
}

QByteArray number(int n)
{
    return QByteArray::number(n);
}

QByteArray position(int n, std::uint16_t nModel = 2040, std::int32_t nLatitude = 1200000000, std::string strSource = "GPS1")
{
    corvtest::PositionFix oFix;
    oFix.nModel = nModel;
    // Wrapped on purpose: the largest latitude word is one of the variants.
    oFix.nLatitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(nLatitude) + static_cast<std::uint32_t>(n));
    oFix.nLongitude = 100000000;
    oFix.strSource = std::move(strSource);
    return corvtest::positionDatagram(oFix);
}

// A depth datagram of the projected form: the tail name, the declared count and that many
// soundings (x, y, z and four unused words each).
QByteArray depths(const QByteArray& baTail, int nDeclared, int nRecords)
{
    QByteArray baBytes = "$TVQEL,30," + baTail + ",1,1,0," + number(nDeclared) + ",";
    for (int n = 0; n < nRecords; ++n)
        for (const qint32 nValue : {100 + n, -250, 1234, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}) {
            char acBytes[4];
            qToLittleEndian(nValue, acBytes);
            baBytes.append(acBytes, 4);
        }
    return baBytes;
}

QByteArray record(const QString& strName, const QString& strFolder, const QByteArray& baData)
{
    CQelData oRecord;
    oRecord.MessageType = strName;
    oRecord.VesselID = QStringLiteral("default");
    oRecord.SourcePath = strFolder;
    oRecord.Data = baData;
    return oRecord.serialize();
}

const QByteArray s_baLong(20000, 'x');
// Near the largest datagram: the window's queue of events fills with few of them.
const QByteArray s_baLongest(60000, 'y');
const QByteArray s_baProjection = "<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n";

// Every kind the program reads. The QA commands that name grid and plan folders are followed only
// until the link to the main station runs, which the first position starts: they come first.
const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> s_lstKinds = {
        {"QA datagrams, wrong checksums and unknown words", Road::Control,
         cycle({[](int n) { return "$PQQEL,CVN_ACT_LINE," + number(n) + "*00"; },
                [](int n) { return "$PQQEL,NO_SUCH_WORD," + number(n) + "," + s_baLong; },
                [](int) { return QByteArray("$PQQEL"); }})},
        {"grid folders outside the grid root", Road::Control,
         cycle({[](int n) { return "$PQQEL,CVN_OPEN_GRID,D:/outside/" + number(n) + "/" + s_baLong; },
                [](int n) { return "$PQQEL,CVN_OPEN_GRID,C:/qeldata/Grids/../../" + number(n); }})},
        {"grid folders inside the grid root, and closes", Road::Control,
         cycle({[](int n) { return "$PQQEL,CVN_OPEN_GRID,C:/qeldata/Grids/default/S" + number(n % 3); },
                [](int) { return QByteArray("$PQQEL,CVN_CLOSE_GRID"); }})},
        {"plans outside the plan folders", Road::Control,
         [](int n) { return "$PQQEL,CVN_SHOW_PLAN,D:/outside/" + number(n) + "/" + s_baLong + ".asciiplan"; }},
        {"plans inside the plan folders, and hides", Road::Control,
         cycle({[](int n) { return "$PQQEL,CVN_SHOW_PLAN,C:/qeldata/Grids/default/P/plan" + number(n % 2) + ".asciiplan"; },
                [](int) { return QByteArray("$PQQEL,CVN_HIDE_PLAN"); }})},
        {"plan lines, logging state, corridor width, planning objects", Road::Control,
         cycle({[](int n) { return "$PQQEL,CVN_ACT_LINE," + number(n); },
                [](int) { return QByteArray("$PQQEL,CVN_DEACT_LINE"); },
                [](int n) { return "$PQQEL,CVN_LOGSTATE," + number(n % 2); },
                [](int n) { return "$PQQEL,CORR_WIDTH," + number(n % 50); },
                [](int) { return QByteArray("$PQQEL,CORR_WIDTH,wide"); },
                [](int) { return QByteArray("$PQQEL,CVN_ACT_LINE,99999999999"); },
                [](int n) { return QByteArray(n % 2 ? "$PQQEL,TVGPL_TGM,GET_NEW_LINE" : "$PQQEL,TVGPL_TGM,GET_NEW_POLYGON"); },
                [](int n) { return "$PQQEL,TVGPL_TGM,GET_SELECTIONS," + number(n); }})},
        {"dynamic objects", Road::Control,
         cycle({[](int n) { return "$PQQEL,DYN_OBJ,buoy" + number(n) + ",1.5,2.5,-3,G"; },
                [](int) { return "$PQQEL,DYN_OBJ," + s_baLong + ",x,y,z,G"; }})},
        {"projection texts", Road::Control,
         cycle({[](int n) {
                    return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=" + number(31 + n % 2)
                           + " +ellps=WGS84 +units=cm\n";
                },
                [](int n) { return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=nonsense" + number(n) + "\n"; }})},
        {"plan file notices", Road::Control, [](int) { return QByteArray("$QELPLANFILE"); }},
        {"active vessel", Road::Control, [](int n) { return "$ACTVESS," + number(n) + "," + s_baLong; }},
        {"synchronisation status", Road::Control,
         cycle({[](int n) { return "$TVQ,99," + number(n); }, [](int) { return "$PUTVQ,2,A,1,B," + s_baLong; },
                [](int) { return QByteArray("$GPTVQ,,,,"); }})},
        {"single-beam soundings", Road::Control,
         cycle({[](int n) { return "$PSIMSSB,1,SB" + number(n) + ",A,0,R,0,0,0.1,0.2,5.5"; },
                [](int) { return "$PSIMSSB,1," + s_baLong + ",A,0,R,0,0,0.1,0.2,5.5"; }})},
        {"runtime events", Road::Control,
         cycle({[](int n) { return "$TVQEL,1," + number(n) + s_baLong; }, [](int) { return QByteArray("$TVQEL,19"); },
                [](int n) { return "$TVQEL,31,a,b,c,d,e,f,g,h,i," + number(n); }, [](int) { return QByteArray("$TVQEL,33"); },
                [](int n) { return "$TVQEL,401,x,[{\"id\":" + number(n) + s_baLong; },
                [](int n) { return "$TVQEL,615," + number(n) + s_baLong; }, [](int n) { return "$TVQEL,823," + number(n) + s_baLong; },
                [](int) { return QByteArray("$TVQEL,"); }})},
        {"sounder lists", Road::Control,
         [](int n) {
             static const QByteArray s_baNames = [] {
                 QByteArray baNames;
                 for (int i = 0; i < 4000; ++i)
                     baNames += (i ? ":S" : "S") + number(i);
                 return baNames;
             }();
             return "$TVQEL,0,450,x," + s_baNames + ",S" + number(n) + ":" + s_baNames;
         }},
        {"sounders chosen, new names", Road::Control,
         cycle({[](int n) { return "$TVQEL,0,451,default:S" + number(n) + ",a,b,c"; },
                [](int) { return "$TVQEL,0,451,default:" + s_baLong + ",a,b,c"; }})},
        {"sounders started", Road::Control,
         cycle({[](int) { return QByteArray("$TVQEL,0,452,default:S1,0"); },
                [](int n) { return "$TVQEL,0,452,default:S" + number(n % 7) + ",0"; },
                [](int) { return QByteArray("$TVQEL,0,452,OUT:S1,0"); },
                [](int n) { return "$TVQEL,0,452,default:S1,x" + number(n); },
                [](int) { return "$TVQEL,0,452,default:S1,4," + s_baLong; }})},
        {"replies of unreadable status", Road::Control,
         cycle({[](int n) { return "$TVQEL,0,453,default:S1,x," + number(n); },
                [](int) { return "$TVQEL,0,454,default:S1," + s_baLong; },
                [](int) { return QByteArray("$TVQEL,0,469,default:S1,99999999999"); },
                [](int) { return QByteArray("$TVQEL,0,471,99999999999"); }})},
        {"grid paths and sounder replies", Road::Control,
         cycle({[](int n) { return "$TVQEL,0,461,default:S1,f4,C:/qeldata/grids/G" + number(n) + ",f6"; },
                [](int n) { return "$TVQEL,0,456,default:S1," + number(n) + "," + s_baLong; },
                [](int n) { return "$TVQEL,0,492," + number(n) + ",nan"; },
                [](int n) { return "$TVQEL,0,493," + s_baLong + "," + number(n); }})},
        {"display-station configurations", Road::Control,
         cycle({[](int n) {
                    return "$GUICONF,V" + number(n) + ",,AB2200_1,AB2200_1,a,b,c,1,1,1,1,x,y,C:/qeldata/grids/S" + number(n);
                },
                [](int n) { return "$GUICONF,default,,AB2200_" + number(n) + ",AB2200_" + number(n) + ",a,b,c,1,1,1,1,x,y,C:/qeldata/Grids/default/P"; },
                [](int) { return QByteArray("$GUICONF,default,a,b"); },
                [](int) { return "$GUICONF,default,,S1,S1,a,b,c,x,y,z,w,x,y," + s_baLong; }})},
        {"events for the window", Road::Control,
         cycle({[](int n) { return "$TVQEL,0,478,1,warning " + number(n); }, [](int n) { return "$TVQEL,0,478,2,error " + number(n); },
                [](int n) { return "$TVQEL,0,478,1," + number(n) + s_baLong; }, [](int n) { return "$TVQEL,0,474," + number(n) + s_baLongest; },
                [](int n) { return "$TVQEL,0,476," + number(n) + ",5"; },
                [](int n) { return "$TVQEL,0,479,a,b,2,A" + number(n) + ",B,C,7"; },
                [](int) { return QByteArray("$TVQEL,0,486"); }})},
        {"processing-unit messages", Road::Control,
         cycle({[](int n) { return "$TVQEL,470,PU" + number(n) + ",1,13,text,detail"; },
                [](int n) { return "$TVQEL,470,PU1,1,2,text," + number(n) + s_baLong; },
                [](int) { return QByteArray("$TVQEL,470*ZZ"); }})},
        {"other words and garbage", Road::Control,
         cycle({[](int n) { return "$XYZ," + number(n); }, [](int) { return QByteArray(); },
                [](int n) { return QByteArray(1 + n % 60000, '\xff'); }})},
        // From here on the link to the main station runs.
        {"positions on the control port", Road::Control,
         cycle({[](int n) { return position(n); }, [](int n) { return position(n).left(20 + n % 10); },
                [](int n) { return position(n, 0); }, [](int n) { return position(n, 2040, 0x7FFFFFFF); },
                [](int n) { return position(n, 2040, 1200000000, std::string(400 + n % 1000, 'N')); }}),
         true},
        {"GGA sentences", Road::Control,
         cycle({[](int n) { return "$GPGGA,120000," + number(5900 + n % 50) + ".5,N,01000.0,E,1,8,1,0,M,0,M,,"; },
                [](int) { return "$GPGGA,120000,1e308,N," + s_baLong; }}),
         true},
        {"positions", Road::Position,
         cycle({[](int n) { return position(n); }, [](int n) { return position(n).left(n % 34); },
                [](int n) { return position(n, 0); }, [](int n) { return position(n, 2040, -0x7FFFFFFF); },
                [](int n) { return position(n, 2040, 1200000000, std::string(60000, 'N')); },
                [](int n) { return "$GPGGA,120000," + number(5900 + n % 50) + ".5,N,01000.0,E,1,8,1,0,M,0,M,,"; }})},
        {"depths", Road::Depth,
         cycle({[](int n) { return depths("T" + number(n), 1, 1); }, [](int) { return depths("A", 5, 1); },
                [](int) { return depths("B", 1, 2); }, [](int) { return depths(s_baLong, 1, 1); },
                [](int n) { return QByteArray(28 + n % 100, '\x01'); }, [](int) { return depths("C", 4000, 4000); }})},
        {"link frames of no record", Road::Link,
         cycle({[](int n) { return "not a record " + number(n); }, [](int) { return QByteArray("\xa0", 1); },
                [](int) { return QByteArray(); }})},
        {"link records of bad names", Road::Link,
         cycle({[](int n) { return record(QStringLiteral("a%1.tiff").arg(n), QStringLiteral("x"), "tile"); },
                [](int n) { return record(QStringLiteral("..%1.properties").arg(n), QStringLiteral("x/.."), "grid"); },
                [](int n) { return record(QStringLiteral(" plan%1 .asciiplan").arg(n), QStringLiteral("p"), "plan"); },
                [](int) { return record(QString::fromLatin1(s_baLong) + QStringLiteral(".tiff"), QString::fromLatin1(s_baLong), "x"); }})},
        {"link tiles, grid files and plans", Road::Link,
         cycle({[](int n) {
                    return record(QStringLiteral("%1.tiff").arg(n % 500), QStringLiteral("C:/g/S%1/Terrain/zMedian/1/2").arg(n % 3), "tile");
                },
                [](int n) { return record(QStringLiteral("qel_projv6.txt"), QStringLiteral("C:/g/S%1").arg(n % 3), s_baProjection); },
                [](int n) { return record(QStringLiteral("p%1.asciiplan").arg(n % 20), QStringLiteral("C:/plans"), "plan"); },
                [](int) { return record(QStringLiteral("big.asciiplan"), QStringLiteral("C:/plans"), QByteArray(200000, 'p')); }})},
    };
    return s_lstKinds;
}

// The main station's end of the link: listens on the peer's address and holds the connection the
// program's link client makes.
class LinkServer {
public:
    LinkServer() : m_oListen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int nYes = 1;
        ::setsockopt(m_oListen.get(), SOL_SOCKET, SO_REUSEADDR, &nYes, sizeof nYes);
        sockaddr_in oLocal{};
        oLocal.sin_family = AF_INET;
        oLocal.sin_port = htons(LinkPort);
        ::inet_pton(AF_INET, PeerAddress, &oLocal.sin_addr);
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
    bool listening() const { return m_bListening; }
    bool connected() const
    {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_oConnection.valid();
    }
    bool send(const QByteArray& baPayload)
    {
        const std::string strFrame = ua::cvnsocktcp::make_frame(std::string_view(baPayload.constData(), static_cast<std::size_t>(baPayload.size())));
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_oConnection && ::send(m_oConnection.get(), strFrame.data(), strFrame.size(), MSG_NOSIGNAL)
                                    == static_cast<ssize_t>(strFrame.size());
    }

private:
    platform::UniqueFd m_oListen;
    bool m_bListening = false;
    mutable std::mutex m_oMutex;
    platform::UniqueFd m_oConnection;
    std::thread m_oAccept;
};

bool writeFile(const QString& strWindowsPath, const QByteArray& baContent)
{
    const QString strPath = platform::toNativePath(strWindowsPath);
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile oFile(strPath);
    return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baContent) == baContent.size();
}

class PeerGate : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        initCorvResources();
        // The peer is the followed main station; the ports are moved out of another window's way.
        ASSERT_TRUE(writeFile(programDataPath() + QStringLiteral("gui.ini"),
                              "[RUNTIME]\nCorvNoMCAST=true\nCorvPortAdd=" + number(PortAdd)
                                  + "\nMainStationAddress=" + PeerAddress + "\n"));
        // A survey with its projection and plans below the grid root, for the costly forms.
        ASSERT_TRUE(writeFile(QStringLiteral("C:/qeldata/Grids/default/P/qel_projv6.txt"), s_baProjection));
        for (const char* szPlan : {"plan0.asciiplan", "plan1.asciiplan"})
            ASSERT_TRUE(writeFile(QStringLiteral("C:/qeldata/Grids/default/P/") + QLatin1String(szPlan), "plan"));
        s_poUnderTest = new corvtest::WindowWithViewer();
        ASSERT_TRUE(s_poUnderTest->start());
    }

    static void TearDownTestSuite()
    {
        delete s_poUnderTest;
        s_poUnderTest = nullptr;
    }

    static corvtest::WindowWithViewer* s_poUnderTest;
};

corvtest::WindowWithViewer* PeerGate::s_poUnderTest = nullptr;

TEST_F(PeerGate, EveryKindOfFloodMeetsTheOneBound)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_NE(poWindow, nullptr);
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
    ASSERT_NE(poRuntime, nullptr);
    const CUlmaRuntime::SocketPorts oPorts = poRuntime->boundPorts();
    ASSERT_EQ(oPorts.control, 25135 + PortAdd);
    const corvtest::LoopbackSender oPeer(PeerAddress, oPorts.control);
    ASSERT_TRUE(oPeer.bound());
    LinkServer oLink;
    ASSERT_TRUE(oLink.listening());
    // The sounder S1 of the vessel with the survey P, and a vessel whose survey lies elsewhere.
    for (const QByteArray& baSetUp : {QByteArray("$TVQEL,0,450,x,,S1"), QByteArray("$TVQEL,0,461,default:S1,f4,C:/qeldata/Grids/default/P,f6"),
                                      QByteArray("$GUICONF,OUT,,S1,S1,a,b,c,1,1,1,1,x,y,D:/outside/OUT")})
        ASSERT_TRUE(oPeer.send(baSetUp));
    ProgramLines oLines;
    corvtest::EventGapMeter oGaps(TickMs);
    // What a quiet window shows.
    corvtest::waitUntil([] { return false; }, 1000);
    const qint64 nQuietGap = oGaps.longestGapMs();
    const double dQuietLate = static_cast<double>(oGaps.lateMs()) / oGaps.elapsedMs();

    for (const Kind& oKind : kinds()) {
        SCOPED_TRACE(oKind.szName);
        const quint16 nPort = oKind.eRoad == Road::Position ? oPorts.position : oKind.eRoad == Road::Depth ? oPorts.depth : oPorts.control;
        if (oKind.eRoad == Road::Link) {
            ASSERT_TRUE(corvtest::waitUntil([&] { return oLink.connected(); }, 15000)) << "the link did not come";
        }
        if (oKind.bFirstAlone) {
            ASSERT_TRUE(oPeer.sendTo(oKind.fnNext(0), nPort));
            corvtest::waitUntil([] { return false; }, SettleMs);
        }
        const auto tStart = Clock::now();
        oGaps.restart();
        std::atomic<bool> bDone{false};
        std::atomic<int> nSent{0};
        std::thread oFlood([&] {
            const auto tEnd = tStart + std::chrono::milliseconds(FloodMs);
            for (int n = 0; Clock::now() < tEnd || n < LeastDatagrams; ++n) {
                const QByteArray baNext = oKind.fnNext(n);
                if (oKind.eRoad == Road::Link ? oLink.send(baNext) : oPeer.sendTo(baNext, nPort))
                    ++nSent;
            }
            bDone = true;
        });
        corvtest::waitUntil([&] { return bDone.load(); }, 60000);
        oFlood.join();
        corvtest::waitUntil([] { return false; }, SettleMs);
        const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
        const std::vector<ProgramLines::Line> lstLines = oLines.since(tStart);

        // The gate lets 20 lines through in each of its seconds, which need not start with ours.
        const int nAllowed = LinesPerSecond * (static_cast<int>(dSeconds) + 2);
        QMap<QString, int> mapKinds;
        int nLongest = 0;
        for (const ProgramLines::Line& oLine : lstLines) {
            ++mapKinds[oLine.text.left(60)];
            nLongest = std::max(nLongest, static_cast<int>(oLine.text.size()));
        }
        QStringList lstCommon;
        for (auto it = mapKinds.cbegin(); it != mapKinds.cend(); ++it)
            lstCommon << QStringLiteral("%1 x %2").arg(it.value()).arg(it.key());
        std::cout << oKind.szName << ": " << nSent.load() << " sent, " << lstLines.size() << " lines in " << dSeconds
                  << " s, longest line " << nLongest << ", longest GUI gap " << oGaps.longestGapMs() << " ms (quiet "
                  << nQuietGap << " ms), GUI late " << 100.0 * oGaps.lateMs() / oGaps.elapsedMs() << "% of the time (quiet "
                  << 100.0 * dQuietLate << "%)" << std::endl;
        EXPECT_GT(nSent.load(), 0);
        EXPECT_LE(static_cast<int>(lstLines.size()), nAllowed) << lstCommon.mid(0, 30).join(QLatin1Char('\n')).toStdString();
        EXPECT_LE(nLongest, LongestLine);
        EXPECT_LE(oGaps.longestGapMs(), LongestGapMs * corvtest::kSanitizerSlowdown);
    }
    // The window still answers and closes its boxes.
    for (QMessageBox* poBox : poWindow->findChildren<QMessageBox*>())
        poBox->close();
}

} // namespace
