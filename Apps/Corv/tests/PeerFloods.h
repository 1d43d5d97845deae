// Every kind of datagram and frame a peer can send the program, in its damaged, oversized and
// costly forms: the floods of the peer tests and of the log's growth measure.
#pragma once

#include "PeerStation.h"
#include "PositionDatagram.h"

#include <QByteArray>
#include <QtEndian>

#include <functional>
#include <string>
#include <vector>

namespace corvtest::floods {

// The roads into the program.
enum class Road { Control, Position, Depth, Link };

// What must still get through while a kind goes on: a line of a road the kind does not take. A
// runtime event's text (Output pane and log), a refusal of the followed station's request (Output
// pane and log), or a file of the station link (log).
enum class Probe { EventText, Refusal, LinkFile };

// A kind of input and the n-th of its flood. What the program does once, at the first datagram of
// a kind (a new vessel with its settings, the link's start), is done before the flood is measured:
// the first datagram is sent first, alone, when bFirstAlone.
struct Kind {
    // The kind's label; every entry in kinds() gives a string literal, so the pointer stays valid
    // for the whole run.
    const char* szName;
    // The road the kind's datagrams go in by; the table below sends control words, positions,
    // depths and link frames each by its own road.
    Road eRoad;
    // Given the flood's index n, returns the n-th datagram; for most kinds this is built by
    // cycle(), so n both picks the variant and fills the numbers inside it.
    std::function<QByteArray(int)> fnNext;
    // Set only for the two position-like kinds on the control port ("positions on the control
    // port" and "GGA sentences"); every other kind leaves it false.
    bool bFirstAlone = false;
    // Defaults to a runtime event's text; kinds whose own road would carry that line choose a
    // refusal or a link file instead.
    Probe eProbe = Probe::EventText;
};

// Takes the variants in turn.
inline std::function<QByteArray(int)> cycle(std::vector<std::function<QByteArray(int)>> lstVariants)
{
    // The list is captured by copy, so the returned function owns its variants. n modulo the count
    // picks one, and that variant still gets the full n, not its index: with three variants, n = 7
    // runs variant 1 with 7. Every call in kinds() passes at least two variants.
    return [lstVariants](int n) { return lstVariants[static_cast<std::size_t>(n) % lstVariants.size()](n); };
}

inline QByteArray number(int n)
{
    // Decimal text of n, e.g. 42 gives "42", used to make each datagram of a flood differ from the
    // last.
    return QByteArray::number(n);
}

// A position datagram of model nModel and source strSource at latitude nLatitude + n; the
// longitude is always 100000000. The defaults give the plain form that the variants in kinds()
// alter one field at a time.
inline QByteArray position(int n, std::uint16_t nModel = 2040, std::int32_t nLatitude = 1200000000, std::string strSource = "GPS1")
{
    // The sum is done on unsigned words so it wraps instead of overflowing a signed int: with
    // nLatitude 0x7FFFFFFF and n = 1 the word becomes 0x80000000, which reads back as -2147483648.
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
inline QByteArray depths(const QByteArray& baTail, int nDeclared, int nRecords)
{
    // The header is fixed apart from the tail and the declared count: depths("A", 5, 1) starts
    // "$TVQEL,30,A,1,1,0,5," and then holds one sounding, so the declared count need not match the
    // soundings that follow.
    QByteArray baBytes = "$TVQEL,30," + baTail + ",1,1,0," + number(nDeclared) + ",";
    for (int n = 0; n < nRecords; ++n)
        for (const qint32 nValue : {100 + n, -250, 1234, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}) {
            char acBytes[4];
            // Written little-endian whatever the host's byte order, so the bytes are the same on
            // every machine.
            qToLittleEndian(nValue, acBytes);
            baBytes.append(acBytes, 4);
        }
    // The length is the header plus 28 bytes per sounding: depths("C", 4000, 4000) carries 112000
    // bytes of soundings.
    return baBytes;
}

// A 20000-byte field appended to many variants to make a field oversized; being inline, it is one
// object across every translation unit that includes this header.
inline const QByteArray s_baLong(20000, 'x');
// Near the largest datagram: the window's queue of events fills with few of them.
inline const QByteArray s_baLongest(60000, 'y');
// A projection text with CRLF line ends, sent as the content of the qel_projv6.txt link record;
// the CVN_PROJECTION variants use bare LF instead.
inline const QByteArray s_baProjection = "<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n";

// Every kind the program reads. The QA commands that name grid and plan folders are followed only
// until the link to the main station runs, which the first position starts: they come first.
inline const std::vector<Kind>& kinds()
{
    // Built once, on the first call, as a function-local static. Each entry lists name, road,
    // generator and then optionally bFirstAlone and the probe; entries that stop early take the
    // defaults false and EventText.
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
                    // The zone alternates between 31 and 32 with n, so consecutive datagrams
                    // change the projection; the other variant names a projection that does not
                    // exist.
                    return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=" + number(31 + n % 2)
                           + " +ellps=WGS84 +units=cm\n";
                },
                [](int n) { return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=nonsense" + number(n) + "\n"; }})},
        {"plan file notices", Road::Control, [](int) { return QByteArray("$QELPLANFILE"); }},
        {"active vessel", Road::Control, [](int n) { return "$ACTVESS," + number(n) + "," + s_baLong; }, false, Probe::Refusal},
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
                [](int) { return QByteArray("$TVQEL,"); }}), false, Probe::Refusal},
        {"sounder lists", Road::Control,
         [](int n) {
             // Built once, on the first call of this lambda, and kept for every later datagram of
             // the kind: 4000 names S0, :S1, ... :S3999 joined by colons.
             static const QByteArray s_baNames = [] {
                 QByteArray baNames;
                 // Length: the digits of 0..3999 take 10 + 180 + 2700 + 12000 = 14890 bytes; with
                 // 4000 S's and 3999 colons the list is 22889 bytes.
                 for (int i = 0; i < 4000; ++i)
                     baNames += (i ? ":S" : "S") + number(i);
                 return baNames;
             }();
             // The list appears twice, with S<n> between the copies, so each datagram is about
             // 45.8 KB and differs from the last only in that middle name.
             return "$TVQEL,0,450,x," + s_baNames + ",S" + number(n) + ":" + s_baNames;
         }, false, Probe::Refusal},
        {"sounders chosen, new names", Road::Control,
         cycle({[](int n) { return "$TVQEL,0,451,default:S" + number(n) + ",a,b,c"; },
                [](int) { return "$TVQEL,0,451,default:" + s_baLong + ",a,b,c"; }}), false, Probe::Refusal},
        {"replies of unreadable status", Road::Control,
         cycle({[](int n) { return "$TVQEL,0,453,default:S1,x," + number(n); },
                [](int) { return "$TVQEL,0,454,default:S1," + s_baLong; },
                [](int) { return QByteArray("$TVQEL,0,469,default:S1,99999999999"); },
                [](int) { return QByteArray("$TVQEL,0,471,99999999999"); }}), false, Probe::Refusal},
        {"grid paths and sounder replies", Road::Control,
         cycle({[](int n) { return "$TVQEL,0,461,default:S1,f4,C:/qeldata/grids/G" + number(n) + ",f6"; },
                [](int n) { return "$TVQEL,0,456,default:S1," + number(n) + "," + s_baLong; },
                [](int n) { return "$TVQEL,0,492," + number(n) + ",nan"; },
                [](int n) { return "$TVQEL,0,493," + s_baLong + "," + number(n); }}), false, Probe::Refusal},
        {"events for the window", Road::Control,
         cycle({[](int n) { return "$TVQEL,0,478,1,warning " + number(n); }, [](int n) { return "$TVQEL,0,478,2,error " + number(n); },
                [](int n) { return "$TVQEL,0,478,1," + number(n) + s_baLong; }, [](int n) { return "$TVQEL,0,474," + number(n) + s_baLongest; },
                [](int n) { return "$TVQEL,0,476," + number(n) + ",5"; },
                [](int n) { return "$TVQEL,0,479,a,b,2,A" + number(n) + ",B,C,7"; },
                [](int) { return QByteArray("$TVQEL,0,486"); }}), false, Probe::Refusal},
        {"processing-unit messages", Road::Control,
         cycle({[](int n) { return "$TVQEL,470,PU" + number(n) + ",1,13,text,detail"; },
                [](int n) { return "$TVQEL,470,PU1,1,2,text," + number(n) + s_baLong; },
                [](int) { return QByteArray("$TVQEL,470*ZZ"); }}), false, Probe::Refusal},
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
        // Their starts and configurations name surveys: the link's files are what must pass.
        {"sounders started", Road::Control,
         cycle({[](int) { return QByteArray("$TVQEL,0,452,default:S1,0"); },
                [](int n) { return "$TVQEL,0,452,default:S" + number(n % 7) + ",0"; },
                [](int) { return QByteArray("$TVQEL,0,452,OUT:S1,0"); },
                [](int n) { return "$TVQEL,0,452,default:S1,x" + number(n); },
                [](int) { return "$TVQEL,0,452,default:S1,4," + s_baLong; }}), false, Probe::LinkFile},
        {"display-station configurations", Road::Control,
         cycle({[](int n) {
                    // The version field and the grid folder both follow n, so each configuration
                    // names a new survey: n = 3 gives V3 and C:/qeldata/grids/S3.
                    return "$GUICONF,V" + number(n) + ",,AB2200_1,AB2200_1,a,b,c,1,1,1,1,x,y,C:/qeldata/grids/S" + number(n);
                },
                [](int n) { return "$GUICONF,default,,AB2200_" + number(n) + ",AB2200_" + number(n) + ",a,b,c,1,1,1,1,x,y,C:/qeldata/Grids/default/P"; },
                [](int) { return QByteArray("$GUICONF,default,a,b"); },
                [](int) { return "$GUICONF,default,,S1,S1,a,b,c,x,y,z,w,x,y," + s_baLong; }}), false, Probe::LinkFile},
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
                [](int) { return QByteArray(); }}), false, Probe::Refusal},
        {"link records of bad names", Road::Link,
         cycle({[](int n) { return corvtest::linkRecord(QStringLiteral("a%1.tiff").arg(n), QStringLiteral("x"), "tile"); },
                [](int n) { return corvtest::linkRecord(QStringLiteral("..%1.properties").arg(n), QStringLiteral("x/.."), "grid"); },
                [](int n) { return corvtest::linkRecord(QStringLiteral(" plan%1 .asciiplan").arg(n), QStringLiteral("p"), "plan"); },
                [](int) { return corvtest::linkRecord(QString::fromLatin1(s_baLong) + QStringLiteral(".tiff"), QString::fromLatin1(s_baLong), "x"); }}), false, Probe::Refusal},
        {"link tiles, grid files and plans", Road::Link,
         cycle({[](int n) {
                    // Tile names repeat after 500 and the folder after three surveys, so the same
                    // files come back during a long flood instead of growing without end.
                    return corvtest::linkRecord(QStringLiteral("%1.tiff").arg(n % 500), QStringLiteral("C:/g/S%1/Terrain/zMedian/1/2").arg(n % 3), "tile");
                },
                [](int n) { return corvtest::linkRecord(QStringLiteral("qel_projv6.txt"), QStringLiteral("C:/g/S%1").arg(n % 3), s_baProjection); },
                [](int n) { return corvtest::linkRecord(QStringLiteral("p%1.asciiplan").arg(n % 20), QStringLiteral("C:/plans"), "plan"); },
                [](int) { return corvtest::linkRecord(QStringLiteral("big.asciiplan"), QStringLiteral("C:/plans"), QByteArray(200000, 'p')); }}), false, Probe::Refusal},
    };
    // A reference to the static table; it stays valid until the program ends, and every call
    // returns the same vector.
    return s_lstKinds;
}

} // namespace corvtest::floods
