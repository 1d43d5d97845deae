// The live feed: a stand-in for the installation's main station and sounder runtime that plays a
// synthetic survey to the display on this machine (see docs/DEVELOPING.md, "Running it").
#include "feed.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSettings>
#include <QSocketNotifier>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket pair that carries SIGTERM and SIGINT into the Qt event loop. The handler writes to end
// 1, and a QSocketNotifier in main watches end 0, so stopping the feed happens in ordinary code
// rather than inside the handler.
int g_signalPipe[2] = {-1, -1};

// Runs as a signal handler, so it makes only one write(), which is async-signal-safe. The byte's
// value does not matter; what counts is that the read end becomes readable.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// One command-line option: its name, its help text and the value name shown in the help. A null
// value makes the option a flag that takes no value.
struct Option {
    const char* name;
    const char* help;
    const char* value;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Numbers through the C library keep the point whatever the desktop's locale (the
    // application object took it from LANG and LC_*).
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("corv_live_feed"));
    livefeed::FeedOptions o;

    QCommandLineParser parser;
    // Default-built survey options, read here only to put the default survey place and size into
    // the help text.
    const livefeed::SurveyOptions where;
    parser.setApplicationDescription(
        QStringLiteral("Plays a synthetic survey to the display: positions, real-time depths, runtime sentences, the grid.\n"
                       "The survey lies around E %1, N %2 in UTM zone %3 N (WGS 84): north-south lines\n"
                       "in a block %4 m wide and %5 m high (--centre, --zone and --south move it).\n"
                       "Planning starts when the main station asks the display for a new plan line or polygon:\n"
                       "the links New line and New polygon on the status page (--http-port) ask for one.")
            .arg(where.centreEast, 0, 'f', 0)
            .arg(where.centreNorth, 0, 'f', 0)
            .arg(where.zone)
            .arg(where.width, 0, 'f', 0)
            .arg(where.height, 0, 'f', 0));
    parser.addHelpOption();
    // Each entry becomes a QCommandLineOption in the loop below. The names must match the strings
    // read after process(), or isSet() never sees the option.
    const Option options[] = {
        {"host", "Address the datagrams go to (a multicast group works too).", "address"},
        {"port-add", "The display's CorvPortAdd: added to the position, depth and control ports.", "n"},
        {"rate", "Position datagrams per second and vessel.", "hz"},
        {"depth-rate", "Depth datagrams per second (vessels in turn).", "hz"},
        {"soundings", "Soundings per depth datagram (1 to 1199).", "n"},
        {"depth-form", "geographic, projected or both (alternating).", "form"},
        {"vessels", "Number of vessels (1 to 5).", "n"},
        {"burst", "All vessels' positions and the depth datagram together in each interval (a stress run); "
                  "by default every vessel and the depths send at a phase of their own.", nullptr},
        {"duration", "Seconds to run after the lead-in; 0 runs until stopped.", "s"},
        {"lead-in", "Seconds of opening sentences before the vessels move.", "s"},
        {"zone", "UTM zone of the survey (1 to 60).", "n"},
        {"south", "The zone is on the southern hemisphere.", nullptr},
        {"wait-for-page", "Open the grid a lead-in after the display asked for its page; vessels 3 s later.", nullptr},
        {"centre", "Survey centre as east,north in metres.", "e,n"},
        {"survey", "Survey folder name.", "name"},
        {"keep-survey", "Go on with the survey of an earlier run: its tiles and tracks are kept and grow with this "
                        "run's soundings; by default the survey starts empty.", nullptr},
        {"grid-root", "Grid root as the display names it.", "path"},
        {"record", "Write every datagram sent to this file.", "file"},
        {"replay", "Send a recorded run instead of the survey.", "file"},
        {"http-port", "Port of the status page (0: none).", "port"},
        {"tcp-port", "Port of the remote-station link (0: none).", "port"},
        {"request-port", "Port of requests to the sounder runtime (0: none).", "port"},
        {"coverage-port", "Port of coverage-angle requests (0: none).", "port"},
        {"tile-send-interval", "Seconds between tile sends to remote stations.", "s"},
        {"tile-burst", "Send this many tiles of 100 bytes at once to each station that connects (a stress run).", "n"},
        {"display-ini", "Set the display's gui.ini to receive from this feed, then start.", "file"},
    };
    for (const Option& option : options) {
        if (option.value)
            parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString::fromLatin1(option.help),
                                                QString::fromLatin1(option.value)));
        else
            parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString::fromLatin1(option.help)));
    }
    // process() prints the help and exits for --help, and exits with a message on an unknown
    // option or a missing value.
    parser.process(app);

    // Bad values are collected rather than reported one at a time, so a single run lists them all
    // before exiting with code 2.
    QStringList errors;
    // Sets target only when the option is given, parses as a number and lies within [low, high].
    // Otherwise target keeps its default, and a given but bad value adds an error. For example,
    // --rate 2000 adds "--rate takes a number from 0 to 1000".
    auto number = [&](const char* name, double& target, double low, double high) {
        if (!parser.isSet(QString::fromLatin1(name)))
            return;
        bool ok = false;
        const double v = parser.value(QString::fromLatin1(name)).toDouble(&ok);
        if (!ok || v < low || v > high)
            errors << QStringLiteral("--%1 takes a number from %2 to %3").arg(QLatin1String(name)).arg(low).arg(high);
        else
            target = v;
    };
    // Goes through a double so the same parse and range check apply, then truncates toward zero:
    // --vessels 2.7 passes the 1 to 5 check and gives 2.
    auto integer = [&](const char* name, int& target, int low, int high) {
        double v = target;
        number(name, v, low, high);
        target = static_cast<int>(v);
    };
    if (parser.isSet(QStringLiteral("host")))
        o.host = parser.value(QStringLiteral("host"));
    integer("port-add", o.portAdd, 0, 30000);
    number("rate", o.positionRate, 0, 1000);
    number("depth-rate", o.depthRate, 0, 1000);
    integer("soundings", o.soundings, 1, 1199);
    integer("vessels", o.survey.vessels, 1, 5);
    number("duration", o.duration, 0, 1e7);
    number("lead-in", o.leadIn, 0, 3600);
    integer("zone", o.survey.zone, 1, 60);
    integer("http-port", o.httpPort, 0, 65535);
    integer("tcp-port", o.tcpPort, 0, 65535);
    integer("request-port", o.requestPort, 0, 65535);
    integer("coverage-port", o.coveragePort, 0, 65535);
    number("tile-send-interval", o.sendInterval, 0.5, 3600);
    integer("tile-burst", o.tileBurst, 0, 10000000);
    // Flags are read unconditionally, so each of these fields ends up true only when its flag is
    // given, whatever its default.
    o.survey.south = parser.isSet(QStringLiteral("south"));
    o.waitForPage = parser.isSet(QStringLiteral("wait-for-page"));
    o.burst = parser.isSet(QStringLiteral("burst"));
    o.keepSurvey = parser.isSet(QStringLiteral("keep-survey"));
    if (parser.isSet(QStringLiteral("depth-form"))) {
        const QString form = parser.value(QStringLiteral("depth-form"));
        if (form == QLatin1String("geographic"))
            o.depthForm = livefeed::DepthForm::Geographic;
        else if (form == QLatin1String("projected"))
            o.depthForm = livefeed::DepthForm::Projected;
        else if (form == QLatin1String("both"))
            o.depthForm = livefeed::DepthForm::Both;
        else
            errors << QStringLiteral("--depth-form is geographic, projected or both");
    }
    // Takes exactly two comma-separated numbers: "300,-20" sets east 300 and north -20. One part
    // or three parts leave both ok flags false and add the error, which ends the run.
    if (parser.isSet(QStringLiteral("centre"))) {
        const QStringList parts = parser.value(QStringLiteral("centre")).split(QLatin1Char(','));
        bool okEast = false, okNorth = false;
        if (parts.size() == 2) {
            o.survey.centreEast = parts[0].toDouble(&okEast);
            o.survey.centreNorth = parts[1].toDouble(&okNorth);
        }
        if (!okEast || !okNorth)
            errors << QStringLiteral("--centre takes east,north in metres");
    }
    if (parser.isSet(QStringLiteral("survey"))) {
        o.surveyName = parser.value(QStringLiteral("survey"));
        // Rejects an empty name, either path separator, a comma, "." and "..", so the value stays
        // a single folder name.
        if (o.surveyName.isEmpty() || o.surveyName.contains(QLatin1Char('/')) || o.surveyName.contains(QLatin1Char('\\'))
            || o.surveyName.contains(QLatin1Char(',')) || o.surveyName == QLatin1String(".") || o.surveyName == QLatin1String(".."))
            errors << QStringLiteral("--survey takes a plain folder name");
    }
    if (parser.isSet(QStringLiteral("grid-root")))
        o.gridRoot = parser.value(QStringLiteral("grid-root"));
    // value() gives an empty string when the option is not set, so an empty path means no
    // recording or no replay.
    o.recordPath = parser.value(QStringLiteral("record"));
    o.replayPath = parser.value(QStringLiteral("replay"));
    // Exit code 2 is kept for bad arguments; failures further on exit with 1.
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(errors.join(QLatin1Char('\n'))));
        return 2;
    }

    // Writes only the RUNTIME keys this feed needs: CorvNoMCAST is true when the host is not a
    // multicast group, CorvMcastGrp is set only when it is, and CorvPortAdd gets the port offset.
    // Other keys in the file are left as they are.
    if (parser.isSet(QStringLiteral("display-ini"))) {
        QSettings ini(parser.value(QStringLiteral("display-ini")), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("RUNTIME"));
        ini.setValue(QStringLiteral("CorvNoMCAST"), !QHostAddress(o.host).isMulticast());
        if (QHostAddress(o.host).isMulticast())
            ini.setValue(QStringLiteral("CorvMcastGrp"), o.host);
        ini.setValue(QStringLiteral("CorvPortAdd"), o.portAdd);
        ini.endGroup();
        ini.sync();
        // sync() flushes to disk, and status() then reports a file that could not be written.
        if (ini.status() != QSettings::NoError) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(parser.value(QStringLiteral("display-ini"))));
            return 1;
        }
    }

    // The pair is created before the handlers are installed, so a signal never writes to
    // descriptor -1. SOCK_CLOEXEC keeps both ends out of any child process.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return 1;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    livefeed::Feed feed(o);
    // Queued, so quit() is delivered by the event loop. This also works when finished is emitted
    // before exec() runs, because a queued call waits for the loop.
    QObject::connect(&feed, &livefeed::Feed::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        feed.stop();
        QCoreApplication::quit();
    });
    QString error;
    // Started only after both connections exist, so a finish or a signal during start is not lost.
    if (!feed.start(&error)) {
        std::fprintf(stderr, "live feed: %s\n", qPrintable(error));
        return 1;
    }
    // The ports printed are the feed's base ports plus portAdd, the same sums the display forms
    // from its CorvPortAdd.
    std::printf("live feed: grid %s, datagrams to %s (ports %d, %d, %d)\n", qPrintable(feed.localGridFolder()),
                qPrintable(o.host), o.positionPort + o.portAdd, o.depthPort + o.portAdd, o.controlPort + o.portAdd);
    std::fflush(stdout);
    const int code = app.exec();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return code;
}
