// The viewer base and the host window against an in-process peer (offscreen: nothing to embed).
#include "TestPeer.h"

#include "OrlexQtClient/AbstractOrlexViewer.h"
#include "OrlexQtClient/MessageWaitFor.h"
#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexQtClient/OrlexHostWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace clienttest;

namespace {

using Clock = std::chrono::steady_clock;

// Answers viewer creation and destruction for the viewer id that was asked for.
void answerViewerRequests(const ReceivedMessage& message, TestPeer& peer)
{
    // Sends a confirmation for the requested id plus 100 before the real one. For example, for id
    // 3 it sends 103 and then 3.
    if (message.type == QC::schemaTypeName<O::CreateViewerMessage>()) {
        const std::int32_t id = message.as<O::CreateViewerMessage>().ViewerId;
        O::ViewerCreatedMessage other;
        other.ViewerId = id + 100; // another viewer's confirmation does not end the wait
        peer.send(other);
        O::ViewerCreatedMessage created;
        created.ViewerId = id;
        peer.send(created);
    } else if (message.type == QC::schemaTypeName<O::DestroyViewerMessage>()) {
        O::ViewerDestroyedMessage destroyed;
        destroyed.ViewerId = message.as<O::DestroyViewerMessage>().ViewerId;
        peer.send(destroyed);
    }
}

// Releasing again shows whether the id was still live. An "already released" exception gives true.
// Any other invalid_argument message, or a release that succeeds, gives false.
bool isReleased(std::int32_t viewerId)
{
    try {
        QC::viewerIdAllocator().release(static_cast<std::uint64_t>(viewerId));
    } catch (const std::invalid_argument& e) {
        return std::string(e.what()).find("already released") != std::string::npos;
    }
    return false; // it was still live: the test has now released it
}

// For its life every reply wait that finds nothing returns at once, as if its time had passed;
// the time-outs asked for are recorded.
class RecordedWaits
{
public:
    RecordedWaits()
    {
        // Both the hook and take lock the mutex, so the recorded list is never read while a wait
        // appends to it.
        QC::MessageWaitFor::setWaitHook([this](unsigned ms) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waits.push_back(ms);
        });
    }
    // Clearing the hook with an empty function makes later waits real again.
    ~RecordedWaits() { QC::MessageWaitFor::setWaitHook({}); }
    // Returns the waits recorded so far and empties the list, so each check sees only the waits
    // since the previous take.
    std::vector<unsigned> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_waits, {});
    }

private:
    std::mutex m_mutex;
    std::vector<unsigned> m_waits;
};

struct HostFixture
{
    // Declared first, so the peer outlives the client and the window, which are destroyed in the
    // reverse order.
    TestPeer peer;
    std::shared_ptr<QC::MessageClient> client;
    std::unique_ptr<QC::OrlexHostWindow> window;
    QStringList emitted; // signal names, with the handshake code where there is one

    HostFixture()
    {
        // With creation confirmed, initialize below returns instead of throwing.
        peer.setAnswer(answerViewerRequests);
        client = peer.connect();
        window = std::make_unique<QC::OrlexHostWindow>();
        window->resize(320, 200);
        window->initialize(client, {{"NotifyMouseMove", "false"}});
        // Connected after initialize, so nothing the window emits while initializing is recorded.
        record();
    }

    void record()
    {
        auto* w = window.get();
        QObject::connect(w, &QC::OrlexHostWindow::HandshakeMessageReceived, [this](const O::HandshakeMessage* m) {
            // A handshake with code 5 is recorded as "Handshake 5".
            emitted << QStringLiteral("Handshake %1").arg(m->Code);
        });
        QObject::connect(w, &QC::OrlexHostWindow::ErrorMessageReceived, [this](const O::ErrorMessage* m) {
            emitted << QStringLiteral("Error ") + QString::fromStdString(m->Message);
        });
        QObject::connect(w, &QC::OrlexHostWindow::MouseMovedMessageReceived,
                         [this](const O::MouseMovedMessage*) { emitted << QStringLiteral("MouseMoved"); });
        QObject::connect(w, &QC::OrlexHostWindow::ViewerDestroyedMessageReceived,
                         [this](const O::ViewerDestroyedMessage*) { emitted << QStringLiteral("ViewerDestroyed"); });
        QObject::connect(w, &QC::OrlexHostWindow::ViewerCreatedMessageReceived,
                         [this](const O::ViewerCreatedMessage*) { emitted << QStringLiteral("ViewerCreated"); });
        QObject::connect(w, &QC::OrlexHostWindow::UnknownMessageReceived, [this](const QC::IMessage* m) {
            emitted << QStringLiteral("Unknown ") + QString::fromStdString(m->typeName());
        });
    }

    // qWaitFor processes events while it polls, so signals delivered through the event loop are
    // counted. It gives up after 5 s.
    bool waitForEmitted(int count) { return QTest::qWaitFor([&] { return emitted.size() >= count; }, 5000); }

    // Wraps a handshake as an IMessage so a test can hand it straight to messageReceived without
    // going through the peer.
    static std::shared_ptr<const QC::IMessage> handshake(int code)
    {
        O::HandshakeMessage message;
        message.Code = code;
        return std::make_shared<QC::Message<O::HandshakeMessage>>(message);
    }
};

} // namespace

TEST(AbstractOrlexViewer, ConfigurationGoesOutWholeAfterEveryChange)
{
    TestPeer peer;
    peer.setAnswer(answerViewerRequests);
    auto client = peer.connect();
    std::int32_t viewerId = -1;
    {
        QC::AbstractOrlexViewer viewer;
        // Before initialize the viewer has no id (-1) and no client.
        EXPECT_EQ(viewer.viewerId(), -1);
        EXPECT_EQ(viewer.client(), nullptr);
        viewer.initialize(client, {{"a", "1"}});
        viewerId = viewer.viewerId();
        EXPECT_GE(viewerId, 0);
        EXPECT_EQ(viewer.dispatcher(), client->dispatcher());

        viewer.setConfigurationValue("b", "2");
        viewer.setConfigurationValue("a", "3");
        viewer.removeConfigurationValue("absent");
        viewer.removeConfigurationValue("b");
        // Four calls give four whole configurations. Removing an absent key still sends one,
        // identical to the one before it.
        const std::vector<QC::ViewerConfiguration> expected{
            {{"a", "1"}, {"b", "2"}}, {{"a", "3"}, {"b", "2"}}, {{"a", "3"}, {"b", "2"}}, {{"a", "3"}}};
        for (std::size_t n = 0; n < expected.size(); ++n) {
            auto sent = peer.waitFor<O::UpdateConfigurationMessage>(n);
            ASSERT_TRUE(sent);
            const auto& update = sent->as<O::UpdateConfigurationMessage>();
            EXPECT_EQ(update.ViewerId, viewerId);
            // Every update asks for a confirmation (1).
            EXPECT_EQ(update.Confirmation, 1);
            EXPECT_EQ(update.Configuration, expected[n]) << "update " << n;
        }
        int idleCalls = 0;
        // The peer confirms the destruction, so destroyViewer waits no slice and the idle callback
        // is never called.
        viewer.setIdleCallback([&](int) { ++idleCalls; });
        const auto start = Clock::now();
        viewer.destroyViewer(); // the destructor does the same; here it can be timed
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(idleCalls, 0);
    }
    // The viewer is gone at the end of the scope, so its id must already be free.
    EXPECT_TRUE(isReleased(viewerId));
    const auto destroys = peer.waitFor<O::DestroyViewerMessage>(1);
    ASSERT_TRUE(destroys);
    EXPECT_EQ(destroys->as<O::DestroyViewerMessage>().ViewerId, viewerId);
}

TEST(AbstractOrlexViewer, ViewerNeverInitialisedSendsNothing)
{
    TestPeer peer;
    auto client = peer.connect();
    { QC::AbstractOrlexViewer viewer; }
    client.reset();
    ASSERT_TRUE(peer.waitForClose());
    const std::vector<std::string> expected{"Tavrin.Dremm.Orlex.OrlexVersionMessage", "Tavrin.Dremm.Orlex.TerminateMessage",
                                            "Tavrin.Dremm.Orlex.TerminatedMessage"};
    EXPECT_EQ(peer.receivedTypes(), expected);
}

// A server that never confirms the destruction (or confirms another viewer's) is waited for ten
// times 500 ms, with the idle callback given 100 after each wait, the tenth included; the id is
// released all the same. After a failed write no request reaches the server, and nothing is
// waited for. Either way the close handshake then waits no more.
TEST(AbstractOrlexViewer, DestructionWithoutAnswerWaitsTenSlicesWithTheIdleCallbackBetween)
{
    struct Case {
        const char* what;
        // For example, 100 sends a confirmation for the viewer id plus 100, which does not end the
        // wait.
        int answerFor; // viewer id offset of the server's confirmation; 0: no confirmation
        bool writeFails;
    };
    for (const Case& c : {Case{"no answer", 0, false}, Case{"another viewer's confirmation", 100, false},
                          Case{"a write failed", 0, true}}) {
        SCOPED_TRACE(c.what);
        TestPeer peer;
        // Answers only destruction requests, and only when answerFor is non-zero. The "no answer"
        // and "a write failed" cases get no reply.
        peer.setAnswer([&c](const ReceivedMessage& message, TestPeer& p) {
            if (c.answerFor != 0 && message.type == QC::schemaTypeName<O::DestroyViewerMessage>()) {
                O::ViewerDestroyedMessage other;
                other.ViewerId = message.as<O::DestroyViewerMessage>().ViewerId + c.answerFor;
                p.send(other);
            }
        });
        peer.setAnswerTerminate(false);
        auto client = peer.connect();
        RecordedWaits waits;
        std::vector<int> idle;
        std::int32_t viewerId = -1;
        {
            QC::AbstractOrlexViewer viewer;
            viewer.initialize(client, {});
            viewerId = viewer.viewerId();
            viewer.setIdleCallback([&](int ms) { idle.push_back(ms); });
            if (c.writeFails) {
                // The client's writes fail from here on. The check below confirms that the failure
                // was recorded before the viewer is destroyed at the end of the scope.
                peer.closeRequests();
                viewer.sendConfiguration();
                ASSERT_TRUE(client->dispatcher()->writeFailed());
            }
        }
        // For example, "no answer" gives ten waits of 500 ms and ten idle calls of 100 ms, while
        // "a write failed" gives none of either.
        const std::size_t nSlices = c.writeFails ? 0 : 10;
        EXPECT_EQ(waits.take(), std::vector<unsigned>(nSlices, 500));
        EXPECT_EQ(idle, std::vector<int>(nSlices, 100));
        EXPECT_TRUE(isReleased(viewerId));
        if (!c.writeFails) {
            const auto destroy = peer.waitFor<O::DestroyViewerMessage>();
            ASSERT_TRUE(destroy);
            EXPECT_EQ(destroy->as<O::DestroyViewerMessage>().ViewerId, viewerId);
        }
        // A server that let the wait run out is not waited for again by the close handshake.
        client.reset();
        // The close handshake after the run-out wait adds no recorded wait.
        EXPECT_EQ(waits.take(), std::vector<unsigned>{});
        ASSERT_TRUE(peer.waitForClose());
    }
}

// A server that never confirms the viewer: one wait of 20 s, then the error. The window keeps its
// connection, its viewer id and its error reports, embeds nothing and sends no size.
TEST(OrlexHostWindow, ViewerNeverConfirmedEndsInitializeAfterTwentySecondsWithItsError)
{
    TestPeer peer; // answers nothing
    auto client = peer.connect();
    // The 20 s wait returns at once because of the hook, and is recorded as 20000.
    RecordedWaits waits;
    auto window = std::make_unique<QC::OrlexHostWindow>();
    window->resize(320, 200);
    try {
        window->initialize(client, {});
        ADD_FAILURE() << "initialize returned";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No response from server marking viewer created");
    }
    EXPECT_EQ(waits.take(), std::vector<unsigned>{20000});
    // The failed initialize still leaves an allocated viewer id and the client. It leaves no
    // layout, so nothing is embedded.
    EXPECT_GE(window->viewerId(), 0);
    EXPECT_EQ(window->client(), client);
    EXPECT_EQ(window->layout(), nullptr);
    // The creation request did reach the server; only its confirmation is missing.
    ASSERT_TRUE(peer.waitFor<O::CreateViewerMessage>());
    QStringList errors;
    QObject::connect(window.get(), &QC::OrlexHostWindow::ErrorMessageReceived,
                     [&](const O::ErrorMessage* m) { errors << QString::fromStdString(m->Message); });
    // A message the client cannot read. The error it raises shows the window still reports errors
    // after the failed initialize.
    peer.sendRaw(concat(headerBytes("Tavrin.Dremm.Orlex.CreateCubeMessage"), hexBytes("01 00")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000));
    window.reset();
    client.reset();
    ASSERT_TRUE(peer.waitForClose());
    const auto types = peer.receivedTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), "Tavrin.Dremm.Orlex.ResizeViewerMessage"), 0);
}

TEST(OrlexHostWindow, InitializeCreatesTheViewerOnItsNativeWindowAndSendsItsSize)
{
    HostFixture f;
    const auto create = f.peer.waitFor<O::CreateViewerMessage>();
    ASSERT_TRUE(create);
    const auto& request = create->as<O::CreateViewerMessage>();
    EXPECT_EQ(request.ViewerId, f.window->viewerId());
    EXPECT_EQ(request.Confirmation, 1);
    // The viewer is created on the host window's own native window handle.
    EXPECT_EQ(request.WindowHandle, static_cast<std::int64_t>(f.window->winId()));
    EXPECT_EQ(request.Configuration, (QC::ViewerConfiguration{{"NotifyMouseMove", "false"}}));
    EXPECT_FALSE(request.WaitHandleName.hasvalue());

    const auto resize = f.peer.waitFor<O::ResizeViewerMessage>();
    ASSERT_TRUE(resize);
    // Sizes go out in device pixels, truncated. For example, 320 at a ratio of 1.25 gives 400.
    const double ratio = QApplication::desktop()->devicePixelRatioF();
    EXPECT_EQ(resize->as<O::ResizeViewerMessage>().ViewerId, f.window->viewerId());
    EXPECT_EQ(resize->as<O::ResizeViewerMessage>().X, static_cast<int>(320 * ratio));
    EXPECT_EQ(resize->as<O::ResizeViewerMessage>().Y, static_cast<int>(200 * ratio));
    // The request came right after the version message; the size right after the request.
    const auto types = f.peer.receivedTypes();
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[1], "Tavrin.Dremm.Orlex.CreateViewerMessage");
    EXPECT_EQ(types[2], "Tavrin.Dremm.Orlex.ResizeViewerMessage");
}

TEST(OrlexHostWindow, ResizeBeforeInitializeSendsNothing)
{
    TestPeer peer;
    peer.setAnswer(answerViewerRequests);
    auto client = peer.connect();
    auto window = std::make_unique<QC::OrlexHostWindow>();
    window->resize(640, 480);
    window->show();
    // Delivers the resize and show events before initialize. Since there is no viewer yet, they
    // send nothing.
    QApplication::processEvents();
    window->initialize(client, {});
    window.reset();
    // The one size message is the one that follows the request.
    const auto types = peer.receivedTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), "Tavrin.Dremm.Orlex.ResizeViewerMessage"), 1);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[1], "Tavrin.Dremm.Orlex.CreateViewerMessage");
    EXPECT_EQ(types[2], "Tavrin.Dremm.Orlex.ResizeViewerMessage");
}

TEST(OrlexHostWindow, ServerMessagesBecomeTypedSignalsOnTheGuiThread)
{
    HostFixture f;
    f.window->setReceiveAllMessages(true);
    // If the second call registered again, each message below would be recorded twice and the list
    // comparison would fail.
    f.window->setReceiveAllMessages(true); // registered once
    O::HandshakeMessage handshake;
    handshake.Code = 5;
    O::ErrorMessage error;
    error.Message = "server says no";
    O::ViewerDestroyedMessage destroyed;
    // The id 77 is not this window's viewer, yet the destruction still reaches its signal.
    destroyed.ViewerId = 77;
    f.peer.send(handshake);
    f.peer.send(O::MouseMovedMessage{});
    f.peer.send(error);
    f.peer.send(destroyed);
    // A message type with no typed signal comes out as Unknown with its type name.
    f.peer.send(O::ExtensionLoadedMessage{});
    ASSERT_TRUE(f.waitForEmitted(5));
    EXPECT_EQ(f.emitted, (QStringList{"Handshake 5", "MouseMoved", "Error server says no", "ViewerDestroyed",
                                      "Unknown Tavrin.Dremm.Orlex.ExtensionLoadedMessage"}));

    f.window->setReceiveAllMessages(false);
    f.emitted.clear();
    {
        // The waiter takes the handshake sent while the window does not receive all messages. Its
        // scope ends before receiving is switched back on.
        QC::MessageWaitFor read(f.client->reader(), std::vector<std::string>{QC::schemaTypeName<O::HandshakeMessage>()});
        f.peer.send(handshake); // read, and not for the window
        ASSERT_NE(read.waitFor(5000), nullptr);
    }
    f.window->setReceiveAllMessages(true);
    handshake.Code = 6;
    f.peer.send(handshake);
    ASSERT_TRUE(f.waitForEmitted(1));
    // Lets any queued signal arrive before the comparison, so a stray "Handshake 5" would be seen.
    QApplication::processEvents();
    EXPECT_EQ(f.emitted, QStringList{"Handshake 6"});
}

TEST(OrlexHostWindow, DelayedMessagesAreReplayedInOrderByTheLastEnd)
{
    HostFixture f;
    f.window->messageReceived(HostFixture::handshake(1));
    // Delays nest. Two begins need two ends, and a message received before the first begin is
    // emitted at once.
    f.window->beginDelayServerMessages();
    f.window->beginDelayServerMessages();
    f.window->messageReceived(HostFixture::handshake(2));
    f.window->messageReceived(HostFixture::handshake(3));
    // The inner end still holds the messages back.
    f.window->endDelayServerMessages();
    EXPECT_EQ(f.emitted, QStringList{"Handshake 1"});
    // The last end replays the held messages in the order they arrived.
    f.window->endDelayServerMessages();
    EXPECT_EQ(f.emitted, (QStringList{"Handshake 1", "Handshake 2", "Handshake 3"}));
    EXPECT_THROW(
        {
            try {
                f.window->endDelayServerMessages();
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "Too many endDelayServerMessages");
                throw;
            }
        },
        std::logic_error);
}

TEST(OrlexHostWindow, HandlerThatDelaysDuringTheReplayHoldsTheRestBackInOrder)
{
    HostFixture f;
    QObject::connect(f.window.get(), &QC::OrlexHostWindow::HandshakeMessageReceived,
                     [&](const O::HandshakeMessage* m) {
                         // A begin inside the replay stops it after code 2. Codes 3 and 4 stay
                         // held, and 5 queues behind them.
                         if (m->Code == 2)
                             f.window->beginDelayServerMessages();
                     });
    f.window->beginDelayServerMessages();
    for (int code : {1, 2, 3, 4})
        f.window->messageReceived(HostFixture::handshake(code));
    f.window->endDelayServerMessages();
    EXPECT_EQ(f.emitted, (QStringList{"Handshake 1", "Handshake 2"}));
    f.window->messageReceived(HostFixture::handshake(5));
    // Matches the handler's begin, and replays 3, 4 and 5 in order.
    f.window->endDelayServerMessages();
    EXPECT_EQ(f.emitted, (QStringList{"Handshake 1", "Handshake 2", "Handshake 3", "Handshake 4", "Handshake 5"}));
}

TEST(OrlexHostWindow, ReadFailureStillReachesTheWindowAndDestructionDoesNotWaitForAReply)
{
    HostFixture f;
    // The read failure is emitted even though the window does not receive all messages.
    f.window->setReceiveAllMessages(false);
    f.peer.sendRaw(concat(headerBytes("Tavrin.Dremm.Orlex.CreateCubeMessage"), hexBytes("01 00")));
    ASSERT_TRUE(f.waitForEmitted(1));
    EXPECT_EQ(f.emitted, QStringList{"Error Fatal: Got exception reading from server: Serialization failure. "
                                     "Does not handle message: Tavrin.Dremm.Orlex.CreateCubeMessage"});

    // No reply can be read any more: destruction does not wait for one.
    std::vector<int> idle;
    f.window->setIdleCallback([&](int ms) { idle.push_back(ms); });
    const std::int32_t viewerId = f.window->viewerId();
    const auto start = Clock::now();
    // After a read failure no confirmation can come, so destruction returns without waiting or
    // calling the idle callback, and the id is still released.
    f.window.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(idle.empty());
    EXPECT_TRUE(isReleased(viewerId));
}

namespace {

// One row per handler entry: the message, and the signal that must carry it (and nothing else).
struct HandlerRow
{
    // The name recorded when the signal fires.
    const char* pSignal;
    // A default-constructed message of the signal's type.
    std::shared_ptr<const QC::IMessage> message;
    // Connects the signal so that it appends the name to the given list.
    std::function<void(QC::OrlexHostWindow*, QStringList&)> connect;
};

template <typename T>
HandlerRow handlerRow(const char* pSignal, void (QC::OrlexHostWindow::*signal)(const T*))
{
    // The name is appended only when the signal carries a non-null message.
    return HandlerRow{pSignal, std::make_shared<QC::Message<T>>(T{}), [pSignal, signal](QC::OrlexHostWindow* w, QStringList& seen) {
                          QObject::connect(w, signal, [pSignal, &seen](const T* p) {
                              if (p)
                                  seen << QString::fromLatin1(pSignal);
                          });
                      }};
}

} // namespace

TEST(OrlexHostWindow, EachHandlerEntryRaisesItsOwnSignal)
{
    using W = QC::OrlexHostWindow;
    const std::vector<HandlerRow> rows{
        handlerRow("Error", &W::ErrorMessageReceived),
        handlerRow("Handshake", &W::HandshakeMessageReceived),
        handlerRow("KeyboardEvent", &W::KeyboardEventMessageReceived),
        handlerRow("ListObjectsResponse", &W::ListObjectsResponseMessageReceived),
        handlerRow("Measurement", &W::MeasurementMessageReceived),
        handlerRow("MouseEvent", &W::MouseEventMessageReceived),
        handlerRow("MouseMoved", &W::MouseMovedMessageReceived),
        handlerRow("QueryNavigationStateResponse", &W::QueryNavigationStateResponseMessageReceived),
        handlerRow("ObjectPicked", &W::ObjectPickedMessageReceived),
        handlerRow("QueryObjectDistanceResponse", &W::QueryObjectDistanceResponseMessageReceived),
        handlerRow("QueryInteractionActionsResponse", &W::QueryInteractionActionsResponseMessageReceived),
        handlerRow("QueryProjectedCoordinatesResponse", &W::QueryProjectedCoordinatesResponseMessageReceived),
        handlerRow("QueryTerrainColorsResponse", &W::QueryTerrainColorsResponseMessageReceived),
        handlerRow("QueryTerrainElevationsResponse", &W::QueryTerrainElevationsResponseMessageReceived),
        handlerRow("RasterCreated", &W::RasterCreatedMessageReceived),
        handlerRow("ShowContextMenu", &W::ShowContextMenuMessageReceived),
        handlerRow("Terminated", &W::TerminatedMessageReceived),
        handlerRow("ViewerCreated", &W::ViewerCreatedMessageReceived),
        handlerRow("ViewerDestroyed", &W::ViewerDestroyedMessageReceived),
    };
    // Guards the list against a lost or doubled row.
    ASSERT_EQ(rows.size(), 19u);

    HostFixture f;
    QStringList seen;
    for (const HandlerRow& row : rows)
        row.connect(f.window.get(), seen);
    // An entry that fell through to Unknown would add "Unknown" and fail the comparison.
    QObject::connect(f.window.get(), &W::UnknownMessageReceived, [&](const QC::IMessage*) { seen << QStringLiteral("Unknown"); });
    for (const HandlerRow& row : rows) {
        seen.clear();
        f.window->messageReceived(row.message);
        QApplication::processEvents();
        // Each message must give exactly its own signal, with no other signal and no Unknown.
        EXPECT_EQ(seen, QStringList{QString::fromLatin1(row.pSignal)}) << row.message->typeName();
    }
}
