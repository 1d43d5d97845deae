/*
 * Tests the shared logging router. It prefixes each line with the sender's name padded to seven
 * characters and a colon, colours it by message type, and sends it to every pane whose output bit
 * is set in the sender's mask. The LogRouter fixture registers the senders and routes them to the
 * Output pane through output bit 1. init() in SetUp and TearDown clears what one test left in the
 * single instance. The tests cover naming, colours, literal markup, continued raw lines, cutting,
 * history limits, routing, repeated registration, queued delivery from other threads, and the
 * backend logger that copies lines to a file and a UDP port.
 */
#include "QtAppFramework/LoggingManager.h"
#include "QtAppFramework/OutputWindow.h"
#include "QtAppFramework/QtLogger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QUdpSocket>

#include <memory>
#include <thread>

namespace {

QStringList paneLines(const COutputWindow& oPane)
{
    // One string per text block. An empty document still has one empty block, so the list is never
    // empty.
    QStringList lstLines;
    for (QTextBlock oBlock = oPane.textEdit()->document()->begin(); oBlock.isValid(); oBlock = oBlock.next())
        lstLines.append(oBlock.text());
    return lstLines;
}

// Colour of the last paragraph's text: empty for uncoloured text.
QString lastColour(const COutputWindow& oPane)
{
    const QTextBlock oBlock = oPane.textEdit()->document()->lastBlock();
    // Only the first fragment of the last block is read. Text without a foreground brush gives an
    // empty string; otherwise the colour comes back as upper-case "#RRGGBB".
    const QTextCharFormat oFormat = oBlock.begin().fragment().charFormat();
    return oFormat.hasProperty(QTextFormat::ForegroundBrush) ? oFormat.foreground().color().name(QColor::HexRgb).toUpper()
                                                             : QString();
}

// The router as the main window sets it up: the system's senders routed to the Output pane.
class LogRouter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // instance() returns one shared object, so init() here and in TearDown keeps one test's
        // senders and panes from reaching the next test.
        m_poRouter = CLoggingManager::instance();
        m_poRouter->init();
        m_poOutput = std::make_unique<COutputWindow>(QStringLiteral("Output"));
        m_poDebug = std::make_unique<COutputWindow>(QStringLiteral("Debug"));
        // Two names are registered under 2048 and both are accepted. Lines from 2048 carry the
        // later name cut to seven characters, "UlmaExe", as a case below shows.
        for (const auto& oSender : {std::make_pair(1, "MainApp"), std::make_pair(2, "SurDisp"), std::make_pair(4, "SurvMgr"),
                                    std::make_pair(2048, "LineProc"), std::make_pair(64, "MapView"),
                                    std::make_pair(2048, "UlmaExecGui")})
            ASSERT_TRUE(m_poRouter->registerSender(oSender.first, QLatin1String(oSender.second)));
        // Each sender bit is mapped to output bit 1, the Output pane added next. The Debug pane is
        // never added, so it stays empty.
        for (int nSender : {1, 2, 4, 64, 2048})
            m_poRouter->setSenderOutputs(nSender, 1);
        ASSERT_TRUE(m_poRouter->addOutput(1, m_poOutput.get()));
    }
    void TearDown() override { m_poRouter->init(); }

    QString lastLine() const { return paneLines(*m_poOutput).constLast(); }

    CLoggingManager* m_poRouter = nullptr;
    std::unique_ptr<COutputWindow> m_poOutput;
    std::unique_ptr<COutputWindow> m_poDebug;
};

TEST_F(LogRouter, LinesCarryTheSenderNameAndTheColourOfTheirType)
{
    ASSERT_TRUE(m_poRouter->registerSender(8, QStringLiteral("Abc")));
    m_poRouter->setSenderOutputs(8, 1);
    m_poRouter->setSenderOutputs(128, 1);
    m_poRouter->setSenderOutputs(1024, 1);

    struct Case { QString strMsg; uint nType; uint nSender; QString strLine; QString strColour; };
    // Types 1 and 3 are plain, 2 is orange (#FF7F00) and 4 is red (#FF0000). Unregistered sender
    // 128 is named "Unknown", while unregistered 1024 gets no prefix at all. Short names are
    // padded, as in "Abc    : ". Trailing line ends and blanks are trimmed, but inner blanks are
    // kept.
    const Case aCases[] = {
        {QStringLiteral("Logging subsystem initialized..."), 1, 1, QStringLiteral("MainApp: Logging subsystem initialized..."), QString()},
        {QStringLiteral("broken"), 4, 1, QStringLiteral("MainApp: broken"), QStringLiteral("#FF0000")},
        {QStringLiteral("careful"), 2, 4, QStringLiteral("SurvMgr: careful"), QStringLiteral("#FF7F00")},
        {QStringLiteral("odd type"), 3, 2, QStringLiteral("SurDisp: odd type"), QString()},
        {QStringLiteral("runtime"), 1, 2048, QStringLiteral("UlmaExe: runtime"), QString()},
        {QStringLiteral("short  name"), 4, 8, QStringLiteral("Abc    : short  name"), QStringLiteral("#FF0000")},
        {QStringLiteral("who"), 2, 128, QStringLiteral("Unknown: who"), QStringLiteral("#FF7F00")},
        {QStringLiteral("raw sender"), 2, 1024, QStringLiteral("raw sender"), QStringLiteral("#FF7F00")},
        {QStringLiteral("ends with a line end\n"), 1, 64, QStringLiteral("MapView: ends with a line end"), QString()},
        {QStringLiteral("  trailing blanks \n\n  "), 1, 64, QStringLiteral("MapView:   trailing blanks"), QString()},
    };
    int nLines = 0;
    // Each log call must add exactly one paragraph, which nLines counts.
    for (const Case& c : aCases) {
        m_poRouter->log(c.strMsg, c.nType, c.nSender);
        ++nLines;
        const QStringList lstLines = paneLines(*m_poOutput);
        ASSERT_EQ(lstLines.size(), nLines) << c.strMsg.toStdString();
        EXPECT_EQ(lstLines.constLast(), c.strLine);
        EXPECT_EQ(lastColour(*m_poOutput), c.strColour) << c.strMsg.toStdString();
    }
    EXPECT_TRUE(m_poDebug->textEdit()->document()->isEmpty());
}

TEST_F(LogRouter, ReceivedMarkupIsShownAsText)
{
    const QString strHostile = QStringLiteral("<b>bold</b> &amp; <img src=\"x\"> <a href=\"y\">link</a>");
    // Plain, warning and error text all take the same path, and each must keep the markup as
    // literal characters.
    for (uint nType : {1u, 2u, 4u}) {
        m_poRouter->log(strHostile, nType, 1);
        EXPECT_EQ(lastLine(), QStringLiteral("MainApp: ") + strHostile) << nType;
    }
    EXPECT_FALSE(m_poOutput->textEdit()->document()->toHtml().contains(QStringLiteral("<img")));
}

TEST_F(LogRouter, RawLinesContinueAtTheCursor)
{
    // A message starting with "\b" continues the current paragraph without a name prefix.
    // "progress", then " ... done", then "!" give the single paragraph "MainApp: progress...
    // done!".
    m_poRouter->log(QStringLiteral("progress"), 4, 1);
    m_poRouter->log(QStringLiteral("\b ... done  \n"), 4, 1);
    m_poRouter->log(QStringLiteral("\b!"), 1, 1);
    // Trimmed like every line: the leading blank goes too.
    EXPECT_EQ(paneLines(*m_poOutput), QStringList{QStringLiteral("MainApp: progress... done!")});
    // After a continuation, an ordinary line starts a new paragraph again.
    m_poRouter->log(QStringLiteral("next"), 1, 1);
    EXPECT_EQ(lastLine(), QStringLiteral("MainApp: next"));
}

// The colour of each of a pane's lines, as lastColour gives it, and whether the line is one colour
// throughout.
QStringList lineColours(const COutputWindow& oPane)
{
    QStringList lstColours;
    for (QTextBlock oBlock = oPane.textEdit()->document()->begin(); oBlock.isValid(); oBlock = oBlock.next()) {
        QStringList lstOfLine;
        for (QTextBlock::iterator it = oBlock.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat oFormat = it.fragment().charFormat();
            lstOfLine << (oFormat.hasProperty(QTextFormat::ForegroundBrush) ? oFormat.foreground().color().name(QColor::HexRgb).toUpper() : QString());
        }
        lstOfLine.removeDuplicates();
        // Duplicates are removed first, so a line of one colour gives that colour. A block with no
        // fragments gives an empty list and so just "mixed: ".
        lstColours << (lstOfLine.size() == 1 ? lstOfLine.first() : QStringLiteral("mixed: ") + lstOfLine.join(QLatin1Char(' ')));
    }
    return lstColours;
}

// The operator clicks a coloured line of the pane (a warning, an error) or selects a word of one:
// the lines that come after keep the colour of their type, plain ones plain, and a line continued
// goes on at the end, not where the click was; the operator's selection stays. Before, a plain
// line took the colour of the text clicked last.
TEST_F(LogRouter, ALineKeepsTheColourOfItsTypeAfterAClickOnAColouredLine)
{
    struct Case {
        const char* szName;
        int nLine; // clicked
        bool bDoubleClick; // selects a word
    };
    const Case aCases[] = {
        {"a click on a warning", 1, false},
        {"a click on an error", 2, false},
        {"a word of a warning selected", 1, true},
    };
    QPlainTextEdit* poText = m_poOutput->textEdit();
    m_poOutput->resize(800, 300);
    m_poOutput->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_poOutput.get()));
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szName);
        poText->clear();
        m_poRouter->log(QStringLiteral("Station followed: 127.0.0.2"), 1, 1);
        m_poRouter->log(QStringLiteral("Not shown, too many open messages: Warning: Gyro 7 heading invalid"), 2, 1);
        m_poRouter->log(QStringLiteral("Viewer lost"), 4, 1);
        const QRect oLine = poText->cursorRect(QTextCursor(poText->document()->findBlockByNumber(oCase.nLine)));
        // cursorRect at a block's start is a narrow rectangle at its first character. Moving 60
        // pixels right puts the click inside the text of that line.
        const QPoint oAt = oLine.center() + QPoint(60, 0);
        if (oCase.bDoubleClick)
            QTest::mouseDClick(poText->viewport(), Qt::LeftButton, Qt::NoModifier, oAt);
        else
            QTest::mouseClick(poText->viewport(), Qt::LeftButton, Qt::NoModifier, oAt);
        ASSERT_EQ(poText->textCursor().blockNumber(), oCase.nLine) << "the click missed its line";
        const QString strSelected = poText->textCursor().selectedText();
        EXPECT_EQ(strSelected.isEmpty(), !oCase.bDoubleClick);

        // Counting the three lines logged before the click, the colours run plain, warning, error,
        // then plain, plain, warning, then error for the continued "progress" line, and plain for
        // the text appended directly to the pane.
        m_poRouter->log(QStringLiteral("UlmaxMsg: 0;40;40;100;3 (from 127.0.0.7)"), 1, 1);
        m_poRouter->log(QStringLiteral("Connected to 127.0.0.2"), 1, 1);
        m_poRouter->log(QStringLiteral("careful"), 2, 1);
        m_poRouter->log(QStringLiteral("progress"), 4, 1);
        m_poRouter->log(QStringLiteral("\b ... done"), 4, 1);
        m_poOutput->appendPlainText(QStringLiteral("plain"));
        // mid(3) skips the three lines logged before the click.
        EXPECT_EQ(paneLines(*m_poOutput).mid(3), (QStringList{QStringLiteral("MainApp: UlmaxMsg: 0;40;40;100;3 (from 127.0.0.7)"),
                                                              QStringLiteral("MainApp: Connected to 127.0.0.2"), QStringLiteral("MainApp: careful"),
                                                              QStringLiteral("MainApp: progress... done"), QStringLiteral("plain")}));
        EXPECT_EQ(lineColours(*m_poOutput), (QStringList{QString(), QStringLiteral("#FF7F00"), QStringLiteral("#FF0000"), QString(), QString(),
                                                         QStringLiteral("#FF7F00"), QStringLiteral("#FF0000"), QString()}));
        // The operator's cursor and selection must stay where the click left them while lines are
        // added.
        EXPECT_EQ(poText->textCursor().blockNumber(), oCase.nLine);
        EXPECT_EQ(poText->textCursor().selectedText(), strSelected);
    }
}

TEST_F(LogRouter, LongLinesAreCutAndPanesKeepBoundedHistory)
{
    m_poRouter->log(QString(3000, QLatin1Char('x')), 4, 1);
    // The 3000 x's are cut to LineBufferSize - 2 - 9 characters, where 9 is the length of
    // "MainApp: ".
    EXPECT_EQ(lastLine(), QStringLiteral("MainApp: ") + QString(CLoggingManager::LineBufferSize - 2 - 9, QLatin1Char('x')));

    for (int i = 0; i < COutputWindow::MaxLines + 20; ++i)
        m_poRouter->log(QStringLiteral("line %1").arg(i), 1, 1);
    const QStringList lstLines = paneLines(*m_poOutput);
    ASSERT_EQ(lstLines.size(), COutputWindow::MaxLines);
    EXPECT_EQ(lstLines.constFirst(), QStringLiteral("MainApp: line 20"));
}

TEST_F(LogRouter, RoutingByOutputBitsAndSenderMasks)
{
    COutputWindow oSecond(QStringLiteral("Second"));
    ASSERT_TRUE(m_poRouter->addOutput(2, &oSecond));
    m_poRouter->setSenderOutputs(1, 2); // added to the mask: both panes
    m_poRouter->log(QStringLiteral("both"), 1, 1);
    m_poRouter->setSenderOutputs(2, 0); // cleared
    // With its mask cleared, sender 2 reaches no pane. Sender 16 was never routed, and the call
    // with default arguments reaches neither pane either.
    m_poRouter->log(QStringLiteral("nowhere"), 1, 2);
    m_poRouter->setSenderOutputs(2, 2);
    m_poRouter->log(QStringLiteral("second"), 1, 2);
    m_poRouter->log(QStringLiteral("no routing"), 1, 16);
    m_poRouter->log(QStringLiteral("sender zero"));

    EXPECT_EQ(paneLines(*m_poOutput), QStringList{QStringLiteral("MainApp: both")});
    EXPECT_EQ(paneLines(oSecond), (QStringList{QStringLiteral("MainApp: both"), QStringLiteral("SurDisp: second")}));

    // A pane that is gone is skipped.
    m_poOutput.reset();
    m_poRouter->log(QStringLiteral("after"), 1, 1);
    EXPECT_EQ(paneLines(oSecond).constLast(), QStringLiteral("MainApp: after"));
}

TEST_F(LogRouter, SecondRegistrationsAreRefused)
{
    // Registering sender 1 again, and registering 32 under the name already used by 2, are both
    // refused. "Zero" is accepted under 0 and then under 32.
    EXPECT_FALSE(m_poRouter->registerSender(1, QStringLiteral("MainApp")));
    EXPECT_FALSE(m_poRouter->registerSender(32, QStringLiteral("SurDisp")));
    EXPECT_TRUE(m_poRouter->registerSender(0, QStringLiteral("Zero")));
    EXPECT_TRUE(m_poRouter->registerSender(32, QStringLiteral("Zero")));
    m_poRouter->setSenderOutputs(32, 1);
    m_poRouter->log(QStringLiteral("x"), 1, 32);
    // The name is padded to seven characters.
    EXPECT_EQ(lastLine(), QStringLiteral("Zero   : x"));

    COutputWindow oOther(QStringLiteral("Other"));
    // A pane already added under bit 1 is refused under bit 2.
    EXPECT_FALSE(m_poRouter->addOutput(2, m_poOutput.get()));
    EXPECT_TRUE(m_poRouter->addOutput(1, &oOther)); // replaces the Output pane under bit 1
    m_poRouter->log(QStringLiteral("y"), 1, 1);
    EXPECT_EQ(paneLines(oOther), QStringList{QStringLiteral("MainApp: y")});
    EXPECT_EQ(lastLine(), QStringLiteral("Zero   : x"));
}

TEST_F(LogRouter, SetHiddenReachesRegisteredPanesOnly)
{
    m_poOutput->show();
    m_poDebug->show();
    // setHidden reaches only panes added with addOutput. The Debug pane was shown but never added,
    // so it stays visible.
    m_poRouter->setHidden(true);
    EXPECT_TRUE(m_poOutput->isHidden());
    EXPECT_FALSE(m_poDebug->isHidden());
    m_poRouter->setHidden(false);
    EXPECT_FALSE(m_poOutput->isHidden());
}

TEST_F(LogRouter, LinesFromLoggerThreadsArriveQueued)
{
    CQtLogger oLogger(2);
    // This connect uses the automatic connection type, and the signal is emitted on another
    // thread, so the call to log is queued to the router's thread.
    ASSERT_TRUE(QObject::connect(&oLogger, SIGNAL(msg(QString, uint, uint)), m_poRouter, SLOT(log(QString, uint, uint))));
    oLogger.setFlags(CLogger::Gui);
    QSignalSpy oChanged(m_poOutput->textEdit()->document(), &QTextDocument::contentsChanged);
    std::thread oThread([&oLogger] { oLogger.log(QStringLiteral("from the runtime thread"), 2u); });
    oThread.join();
    // Right after join, nothing has been delivered yet, so the pane's only block is still empty.
    EXPECT_TRUE(paneLines(*m_poOutput).constLast().isEmpty());
    // Waiting runs the event loop that delivers the queued call, and adding the line fires
    // contentsChanged.
    ASSERT_TRUE(oChanged.wait(5000));
    // Lines from CQtLogger(2) carry sender 2's name.
    EXPECT_EQ(lastLine(), QStringLiteral("SurDisp: from the runtime thread"));
}

TEST_F(LogRouter, WithoutBackendTheBackendSettingsAreInert)
{
    // Without a backend logger, enable() leaves the router disabled, and the server address and
    // port read back as empty and 0.
    EXPECT_FALSE(m_poRouter->isEnabled());
    m_poRouter->enable();
    EXPECT_FALSE(m_poRouter->isEnabled());
    m_poRouter->setServerAddress(QStringLiteral("127.0.0.1"));
    m_poRouter->setServerPort(11965);
    EXPECT_TRUE(m_poRouter->serverAddress().isEmpty());
    EXPECT_EQ(m_poRouter->serverPort(), 0);

    // With an empty file name, the limit 9999 reads back as 0. Once a name is set, 10000 is kept.
    m_poRouter->setLogFileName(QString());
    m_poRouter->setLogFileSizeMax(9999);
    EXPECT_TRUE(m_poRouter->logFileName().isEmpty());
    EXPECT_EQ(m_poRouter->logFileSizeMax(), 0);
    m_poRouter->setLogFileName(QStringLiteral("c:/temp/x.log"));
    m_poRouter->setLogFileSizeMax(10000);
    EXPECT_EQ(m_poRouter->logFileName(), QStringLiteral("c:/temp/x.log"));
    EXPECT_EQ(m_poRouter->logFileSizeMax(), 10000);
}

TEST_F(LogRouter, BackendGetsFormattedLinesByTypeMaskAndDevices)
{
    // The backend writes "c:/temp/router.log", which lands under CORV_WINROOT as
    // c/temp/router.log. The old file is removed so the content check sees only this test's lines.
    QDir(qEnvironmentVariable("CORV_WINROOT")).mkpath(QStringLiteral("c/temp"));
    const QString strNative = QDir(qEnvironmentVariable("CORV_WINROOT")).filePath(QStringLiteral("c/temp/router.log"));
    QFile::remove(strNative);
    QUdpSocket oReceiver;
    // Binding to port 0 lets the system pick a free port, which localPort() reads back.
    ASSERT_TRUE(oReceiver.bind(QHostAddress(QHostAddress::LocalHost), 0));

    m_poRouter->setBackendLogger(new CQtLogger(0));
    CQtLogger* poBackend = m_poRouter->backendLogger();
    m_poRouter->setLogFileName(QStringLiteral("c:/temp/router.log"));
    m_poRouter->setServerAddress(QStringLiteral("127.0.0.1"));
    m_poRouter->setServerPort(oReceiver.localPort());
    // This mask turns on the backend's File and Udp flags but not Gui, as the next two checks
    // show.
    m_poRouter->setOutputDeviceMask(2 | 8 | 16);
    EXPECT_TRUE(poBackend->hasFlags(CLogger::File | CLogger::Udp));
    EXPECT_FALSE(poBackend->hasFlags(CLogger::Gui));
    // With mask 1 | 4, types 1 and 4 reach the backend, while the type-2 warning goes to the pane
    // only.
    m_poRouter->setMsgTypeMask(1 | 4);

    m_poRouter->log(QStringLiteral("to file"), 1, 1);
    m_poRouter->log(QStringLiteral("warning stays in the pane"), 2, 1);
    m_poRouter->log(QStringLiteral("\braw"), 4, 64);
    m_poRouter->log(QString(1500, QLatin1Char('y')), 4, 1);
    m_poRouter->disable();
    m_poRouter->log(QStringLiteral("disabled"), 1, 1);

    QFile oFile(strNative);
    ASSERT_TRUE(oFile.open(QIODevice::ReadOnly));
    const QByteArray baLong = "MainApp: " + QByteArray(CLoggingManager::LineBufferSize - 2 - 9, 'y') + "\n";
    // The file gets the plain line with its prefix, the raw line without one, and the long line
    // cut as in the pane. "disabled" is absent because disable() stopped the backend.
    EXPECT_EQ(oFile.readAll(), QByteArray("MainApp: to file\nraw\n") + baLong);
    ASSERT_TRUE(oReceiver.hasPendingDatagrams() || QSignalSpy(&oReceiver, &QUdpSocket::readyRead).wait(5000));
    EXPECT_EQ(oReceiver.receiveDatagram().data(), QByteArray("MainApp: to file\n"));
    // The pane has four paragraphs: "to file", the warning continued by "raw", the long line and
    // "disabled". So disable() stops only the backend, not the panes.
    EXPECT_EQ(paneLines(*m_poOutput).size(), 4); // the raw line continues the warning

    // A new port replaces the destination.
    QUdpSocket oOther;
    ASSERT_TRUE(oOther.bind(QHostAddress(QHostAddress::LocalHost), 0));
    m_poRouter->enable();
    m_poRouter->setServerPort(oOther.localPort());
    // Draining the first socket lets the final check see only datagrams sent after the port
    // change.
    while (oReceiver.hasPendingDatagrams())
        oReceiver.receiveDatagram();
    m_poRouter->log(QStringLiteral("moved"), 1, 2);
    ASSERT_TRUE(oOther.hasPendingDatagrams() || QSignalSpy(&oOther, &QUdpSocket::readyRead).wait(5000));
    EXPECT_EQ(oOther.receiveDatagram().data(), QByteArray("SurDisp: moved\n"));
    EXPECT_FALSE(oReceiver.hasPendingDatagrams());
}

} // namespace
