// Text helpers of the runtime link's datagram handlers (not part of the library's interface).
#pragma once

#include "QtAppFramework/PeerLineGate.h" // peerLineAllowed, PeerRoad, cutForLog

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <log4cplus/loglevel.h>

#include <exception>
#include <string>

namespace runtime_text {

// Whether the talker of a "$" sentence (the text before its first comma) holds szWord at
// position nFrom or later.
bool talkerHas(const QByteArray& baDatagram, const char* szWord, int nFrom);

// An address as text without the IPv4-mapped prefix; empty for a text that is no address.
QString plainAddress(const QString& strAddress);

// A sounder list merged with the names given (at most nMaxNames of them): the names it lacks are
// added (empty ones only when bKeepEmpty), the names no longer given removed, the list sorted.
void mergeSounderList(QStringList& lstList, const QStringList& lstNames, bool bKeepEmpty, int nMaxNames);

// Strict conversions: leading blanks, then a number; what follows is ignored. A text without a
// number throws std::invalid_argument ("invalid stoi argument", "invalid stof argument"), a
// value out of range (or not finite) std::out_of_range.
int toInt(const std::string& strText);
float toFloat(const std::string& strText);

// A Windows path from a peer with "\" turned into "/"; empty when it is empty or has a ".."
// component.
QString peerPath(const QString& strPath);
// Whether a peer's path lies below one of the roots (compared without case, as on Windows).
bool isBelowRoot(const QString& strPath, const QStringList& lstRoots);
// The path with its drive letter replaced by strDrive when that is one character and the path
// begins with a drive ("X:"); otherwise the path as it is.
QString withDrive(const QString& strPath, const QString& strDrive);
// A path the main station names, as a path of this station: "\" turned into "/", the drive
// replaced first (withDrive), then kept only below one of the roots. Empty when refused.
QString localPeerPath(const QString& strPath, const QStringList& lstRoots, const QString& strDrive = QString());
// The value of the configuration token CORV_GRID_PATH: this station's drive for the main
// station's grid paths when it is one character. Read from the token store again only when its
// cache changed.
QString gridPathToken();
// The received grids of a remote station lie below this folder.
extern const char* const kReceivedGridRoot;
// This station's grid folders: the survey settings' grid root and the folder of received grids,
// each also on the drive of CORV_GRID_PATH.
QStringList gridRoots();
// Where the main station may name a plan file: the grid folders and the data folder's "plans".
QStringList planRoots();
// A single path component: not empty, not "." or "..", without "/", "\" or ":".
bool isPlainName(const QString& strName);
// A plain name a file or folder may be given from a peer and stays where it is put: at most 255
// characters, no control character, no blank at either end and no trailing dot (which some file
// systems drop, making two names one).
bool isStorableName(const QString& strName);

// The road and sender of what this thread handles now: the lines of peerLog, peerDebug and
// peerExceptionLine pass the bound of that road and sender (peerLineAllowed), and a class of
// lines that repeats is summarised (CPeerLineScope). Without a scope: the control road, another
// host. The sender's address, when given, tells other hosts apart (each gets a lane of its own
// for its commands). bFollowedLane: the sender is the followed station itself (its commands go
// first); by default when eSender is the followed one.
class LineScope {
public:
    LineScope(PeerRoad eRoad, PeerSender eSender, const QString& strAddress = QString());
    LineScope(PeerRoad eRoad, PeerSender eSender, const QString& strAddress, bool bFollowedLane);
    ~LineScope();
    LineScope(const LineScope&) = delete;
    LineScope& operator=(const LineScope&) = delete;
    static PeerRoad road();
    static PeerSender sender();
    // Who caused the work this thread does now: the scope's sender; outside every scope the
    // followed station (the program's own work, the station link's files, timers of the
    // station's deferred work).
    static PeerSender causedBy();
    // The address of the scope's sender; empty when none was given or outside every scope.
    static QString address();
    // Whether the commands of the work this thread does now go to the followed station's lane:
    // the scope's; outside every scope yes (the program's own work).
    static bool followedLane();

private:
    PeerRoad m_ePreviousRoad;
    PeerSender m_ePreviousSender;
    QString m_strPreviousAddress;
    bool m_bPreviousActive;
    bool m_bPreviousFollowedLane;
    CPeerLineScope m_oLines;
};

// A line a peer caused, for the runtime link's logger at that level: written when the logger
// writes that level and the bound of the thread's road and sender lets it through. peerDebug:
// the same as a debug message of Qt.
void peerLog(log4cplus::LogLevel nLevel, const QString& strText);
void peerDebug(const QString& strText);

// The line for an exception a peer's datagram caused in the runtime's 'szWhere': "Exeption in
// CUlmaRuntime::<where> <what, cut>"; empty while the bound of the thread's road is reached.
QString peerExceptionLine(const char* szWhere, const std::exception& oError);

} // namespace runtime_text
