// The stand-in viewer server: the pipe pair, the message stream, the scene, the windows, the
// log and the control socket through which tests script it.
#pragma once

#include "message_log.h"
#include "scene.h"
#include "wire.h"

#include "platform/pipes.h"

#include <QJsonObject>
#include <QSet>
#include <QObject>
#include <QString>

#include <chrono>
#include <list>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QSocketNotifier>
#include <QTimer>

namespace orlex_standin {

// Owns a notifier or timer that may be the sender of the signal being handled: it is switched
// off at once and deleted by the event loop.
struct DeferredDelete {
    void operator()(QObject* object) const;
};
template <class T>
using LaterPtr = std::unique_ptr<T, DeferredDelete>;

class InputPipe;
class OutputPipe;
class SketchWindow;

struct ServerOptions {
    QString pipeName;
    std::chrono::milliseconds connectTimeout{60000};
    QString logPath;      // the JSON-lines log; empty: none
    QString controlPath;  // the control socket; empty: none
};

enum ExitCode {
    kExitDone = 0,          // the client left, terminated, SIGTERM or the control's "exit"
    kExitBadArguments = 2,
    kExitNoClient = 3,      // no client within the connect time-out
    kExitCannotListen = 4,
};

// The pipe pair and the control socket, listening. main opens them before the window system is
// up, so a client finds them at once however long the application then takes to start.
struct ServerSockets {
    platform::PipeListener in;
    platform::PipeListener out;
    platform::PipeListener control; // only with a control path
};
bool openServerSockets(const ServerOptions& options, ServerSockets* sockets, QString* error);

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(ServerOptions options, QObject* parent = nullptr);
    ~Server() override;

    // Serves the pipe pair and the control socket.
    bool start(ServerSockets sockets, QString* error);

    // Ends the server once: closes everything, removes the socket files, emits finished.
    void stop(int exitCode, const QString& reason);

signals:
    void finished(int exitCode);

private:
    struct ControlClient;
    struct Wait;

    ServerOptions m_options;
    MessageLog m_log;
    Scene m_scene;
    std::map<std::int32_t, SketchWindow*> m_windows;
    // What a control filter looks at in a record.
    struct Summary {
        const char* dir = "";
        double seq = 0;
        std::shared_ptr<const std::string> type; // shared between records of one type
        std::string text;                        // UTF-8
    };
    // A control request's filter, read once.
    struct Filter {
        std::string dir = "in";
        double from = 0;
        bool byType = false;
        std::optional<std::string> type; // none: a type that is not a string, which nothing matches
        std::optional<std::string> contains;
        static Filter of(const QJsonObject& request);
    };
    // The latest records, for waitFor and entries, as their JSON lines; the log file keeps them all.
    struct Recorded {
        Summary summary;
        const char* line = nullptr; // in m_lineBlocks, with its newline
        std::size_t size = 0;
        QByteArray text() const { return QByteArray::fromRawData(line, static_cast<int>(size)); }
    };
    // The history's lines, one after the other in large blocks: a block goes (or waits in
    // m_spareBlock to be filled again) once its last line has left the history.
    struct LineBlock {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::size_t lines = 0;
    };
    std::deque<Recorded> m_history;
    std::size_t m_historyBytes = 0;
    std::deque<LineBlock> m_lineBlocks;
    LineBlock m_spareBlock;
    DecodedMessage m_message; // the message being handled; its trees are reused
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> m_names; // at most 1024
    std::string m_line; // the record being logged

    platform::PipeListener m_inListener;
    platform::PipeListener m_outListener;
    platform::PipeListener m_controlListener;
    LaterPtr<QSocketNotifier> m_inAccept, m_outAccept, m_controlAccept;
    std::unique_ptr<InputPipe> m_in;
    std::unique_ptr<OutputPipe> m_out;
    LaterPtr<QSocketNotifier> m_outHangup;
    QTimer* m_connectTimer = nullptr;
    QTimer* m_terminateTimer = nullptr;
    QTimer* m_cameraLogLater = nullptr;
    QTimer* m_terrainRanges = nullptr; // looks at the terrains' tiles for a changed height range
    struct LoggedCamera {
        double x = 0, y = 0, height = 0; // the numbers the text was made from
        QString text;                    // the camera record last logged
    };
    std::map<std::int32_t, LoggedCamera> m_loggedCameras;

    bool m_sawMessage = false;
    bool m_readingStopped = false;
    double m_readRate = 0; // bytes a second the request pipe is read at most; 0: no limit
    bool m_inClosedByControl = false;
    bool m_stopped = false;
    bool m_handlingInput = false;

    struct Rule {
        bool suppress = false;
        int delayMs = 0;
    };
    std::map<std::string, Rule> m_rules;

    std::vector<std::unique_ptr<ControlClient>> m_controlClients;
    std::list<std::unique_ptr<Wait>> m_waits;

    void record(const LogRecord& entry);
    void logEvent(const QString& text);
    void violation(const QString& text, const std::string& type, std::uint64_t offset);

    void onAccept(bool requestPipe);
    void onInputReadable();
    void onOutputHangup();
    // 'readUs': the steady clock when the read that completed it returned, microseconds.
    void handleMessage(const DecodedMessage& message, std::uint64_t offset, double readUs, const std::string* bodyText);
    void onClientGone(const QString& reason);
    void createWindow(std::int32_t viewerId);
    void destroyWindow(std::int32_t viewerId);
    void repaintWindows();
    // The heights of a terrain at the query's positions, from the tiles a window has drawn (NaN
    // where it has none).
    Reply elevationsAnswer(const Value& query) const;
    void logCameraChanges();

    void sendReply(const Reply& reply);
    bool sendBytes(const std::string& bytes);
    void closeInput();
    void closeOutput();

    void onControlAccept();
    void onControlReadable(ControlClient* client);
    void dropControlClient(ControlClient* client);
    void controlReply(ControlClient* client, QJsonObject reply);
    QJsonObject handleControl(ControlClient* client, const QJsonObject& request, bool& deferred);
    static bool matches(const Summary& entry, const Filter& filter);
    void checkWaits(const Summary& summary, const QByteArray& line);
    const char* keepLine(const std::string& line);
    void dropOldestLine();
};

} // namespace orlex_standin
