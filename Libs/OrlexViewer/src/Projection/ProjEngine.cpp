/*
 * Owns PROJ contexts and transformations for the projection objects, and reads and writes the
 * small text files that name a source and target CRS. CProjEngine keeps one context and
 * transformation behind a mutex that the caller supplies. Each createTransformation bumps a
 * generation number. A thread converting single points keeps up to four private copies, each built
 * from the engine's stored texts in its own context, and rebuilds a copy once the number moves on.
 * Batch conversions and threads without a usable copy go through the engine's own transformation
 * under the mutex. The engine's transformation only exists after createTransformation; until then
 * every conversion fails.
 */
#include "Projection/ProjEngine.h"

#include "Projection/Projection.h"

#include "Common/CorvPaths.h"

#include <platform/paths.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace projection_detail {

namespace {

// Longest line a reader takes.
constexpr int kMaxLineLength = 511;

// PROJ log callback: pAppData is the string handed to proj_log_func, and each new message
// overwrites it, whatever its level.
void keepLastMessage(void* pAppData, int /*nLevel*/, const char* pszMessage)
{
    if (pAppData && pszMessage)
        *static_cast<std::string*>(pAppData) = pszMessage;
}

// PROJ's own search path, after any folder given to a context.
const std::vector<std::string>& projDefaultSearchPaths()
{
    // Built once per process and reused for every context made afterwards.
    static const std::vector<std::string> s_paths = [] {
        std::vector<std::string> paths;
        const QString searchPath = QString::fromUtf8(proj_info().searchpath);
        for (const QString& path : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            paths.push_back(path.toStdString());
        return paths;
    }();
    return s_paths;
}

bool isFinite(double dA, double dB)
{
    return std::isfinite(dA) && std::isfinite(dB);
}

// Engine ids start at 1, so the zero that marks an empty copy slot or front key never matches a
// real engine.
std::atomic<std::uint64_t> s_nNextEngine{1};

// A thread's copy of an engine's transformation.
struct ThreadCopy {
    std::uint64_t nEngine = 0;
    std::uint64_t nGeneration = 0;
    std::string strLastMessage; // outlives the context
    PjContextPtr poContext;
    PjPtr poTransformation; // goes before its context
};
// Engines a thread keeps copies for; the one used least recently gives way.
constexpr std::size_t kThreadCopies = 4;

// The key and transformation of the thread's front copy, in plain thread-locals: the common case
// reads these without the guarded initialisation of the copies' array.
struct FrontCopy {
    std::uint64_t nEngine;
    std::uint64_t nGeneration;
    PJ* poTransformation;
};
thread_local FrontCopy t_oFront{0, 0, nullptr};

// The thread's copies; the front key is cleared with them at the thread's end.
struct ThreadCopies {
    std::array<ThreadCopy, kThreadCopies> aCopies;
    ~ThreadCopies() { t_oFront = FrontCopy{0, 0, nullptr}; }
};

} // namespace

// Returns a null pointer, with no paths or logger set, when PROJ cannot make a context.
PjContextPtr createContext(std::string* pstrLastMessage)
{
    PjContextPtr poContext(proj_context_create());
    if (!poContext)
        return poContext;
    // The system's folder first; PROJ's own data keeps it working where that folder lacks proj.db.
    std::vector<std::string> paths{nativePath(kProjDataFolder)};
    const std::vector<std::string>& defaults = projDefaultSearchPaths();
    paths.insert(paths.end(), defaults.begin(), defaults.end());
    // The strings in paths stay alive until proj_context_set_search_paths has returned.
    std::vector<const char*> pathPointers;
    for (const std::string& path : paths)
        pathPointers.push_back(path.c_str());
    proj_context_set_search_paths(poContext.get(), static_cast<int>(pathPointers.size()), pathPointers.data());
    proj_log_func(poContext.get(), pstrLastMessage, keepLastMessage);
    return poContext;
}

PjPtr createNormalisedTransformation(PJ_CONTEXT* poContext, std::string* pstrLastMessage,
                                     const std::string& strSource, const std::string& strTarget,
                                     std::string* pstrError)
{
    // Cleared first, so the error text comes only from this attempt.
    pstrLastMessage->clear();
    if (!poContext) {
        *pstrError = "no PROJ context";
        return nullptr;
    }
    PjPtr poPlain(proj_create_crs_to_crs(poContext, strSource.c_str(), strTarget.c_str(), nullptr));
    PjPtr poNormalised;
    if (poPlain)
        poNormalised.reset(proj_normalize_for_visualization(poContext, poPlain.get()));
    // Covers both steps failing: PROJ's logged message is preferred, and its error code's text is
    // used when nothing was logged.
    if (!poNormalised) {
        *pstrError = !pstrLastMessage->empty() ? *pstrLastMessage
                                               : proj_context_errno_string(poContext, proj_context_errno(poContext));
    }
    return poNormalised;
}

CProjEngine::CProjEngine(std::mutex& mutex, WarnFn fnWarn)
    : m_mutex(mutex)
    , m_fnWarn(fnWarn)
    , m_nId(s_nNextEngine.fetch_add(1))
{
    // The context is made under the same mutex that guards every later use of it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_poContext = createContext(&m_strLastProjMessage);
}

bool CProjEngine::createTransformation(const std::string& strSource, const std::string& strTarget)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old transformation is released before the new one is made; on failure the engine is left
    // with none.
    m_poTransformation.reset();
    std::string strError;
    m_poTransformation = createNormalisedTransformation(m_poContext.get(), &m_strLastProjMessage,
                                                        strSource, strTarget, &strError);
    m_bValid = m_poTransformation != nullptr;
    m_strSource = strSource;
    m_strTarget = strTarget;
    // The number rises even when PROJ refuses the pair. Threads then drop copies of the old texts,
    // build a null copy, and fall back to the locked path, which reports that there is no
    // transformation.
    m_nGeneration.fetch_add(1, std::memory_order_release);
    // Lets the next conversion that finds no transformation warn once again.
    m_bNoTransformationLogged = false;
    if (!m_bValid)
        m_fnWarn("cannot create the transformation from \"" + strSource + "\" to \"" + strTarget + "\": " + strError);
    return m_bValid;
}

// Warns at most once per createTransformation call, however many conversions fail in the meantime.
bool CProjEngine::noTransformation()
{
    if (m_poTransformation)
        return false;
    if (!m_bNoTransformationLogged) {
        m_bNoTransformationLogged = true;
        m_fnWarn("no valid projection: conversions fail until a projection is set");
    }
    return true;
}

int CProjEngine::convert(PJ_DIRECTION eDirection, double dX, double dY, double& dOutX, double& dOutY)
{
    if (noTransformation()) {
        dOutX = dOutY = HUGE_VAL;
        return -1;
    }
    // The transformation is normalised for visualisation, so x is longitude or easting and y is
    // latitude or northing.
    const PJ_COORD result = proj_trans(m_poTransformation.get(), eDirection, proj_coord(dX, dY, 0, 0));
    dOutX = result.v[0];
    dOutY = result.v[1];
    return isFinite(dOutX, dOutY) ? 0 : -1;
}

PJ* CProjEngine::threadTransformation(std::uint64_t nGeneration, bool bLock)
{
    PJ* poCopy = frontCopy(nGeneration, bLock);
    // The fast path in convertOne reads this key on the next call, so a repeated engine and
    // generation skip frontCopy.
    t_oFront = FrontCopy{m_nId, nGeneration, poCopy};
    return poCopy;
}

PJ* CProjEngine::frontCopy(std::uint64_t nGeneration, bool bLock)
{
    thread_local ThreadCopies s_oCopies;
    auto& s_aCopies = s_oCopies.aCopies;
    // Zero means createTransformation has never run; returning null sends convertOne to
    // convertLocked, which reports no transformation.
    if (nGeneration == 0)
        return nullptr; // no transformation made yet
    if (s_aCopies[0].nEngine == m_nId && s_aCopies[0].nGeneration == nGeneration)
        return s_aCopies[0].poTransformation.get();
    // The engine's copy to the front, the others one place back.
    auto it = std::find_if(s_aCopies.begin(), s_aCopies.end(), [this](const ThreadCopy& oCopy) { return oCopy.nEngine == m_nId; });
    if (it == s_aCopies.end())
        it = s_aCopies.end() - 1;
    std::rotate(s_aCopies.begin(), it, it + 1);
    ThreadCopy& oCopy = s_aCopies[0];
    // Catches the case where this engine's copy was further back but already matched the
    // generation.
    if (oCopy.nEngine == m_nId && oCopy.nGeneration == nGeneration)
        return oCopy.poTransformation.get();
    std::string strSource;
    std::string strTarget;
    std::uint64_t nTaken = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
        if (bLock)
            lock.lock();
        strSource = m_strSource;
        strTarget = m_strTarget;
        // The texts and their number are read together under the lock, so the copy records the
        // generation that its texts belong to.
        nTaken = m_nGeneration.load(std::memory_order_relaxed);
    }
    // The transformation goes before the context it was made in.
    oCopy.poTransformation.reset();
    oCopy.poContext.reset();
    oCopy.nEngine = m_nId;
    oCopy.nGeneration = nTaken;
    // Made the same way as the engine's own; a text PROJ refuses leaves the thread without a copy.
    oCopy.poContext = createContext(&oCopy.strLastMessage);
    std::string strError;
    oCopy.poTransformation = createNormalisedTransformation(oCopy.poContext.get(), &oCopy.strLastMessage, strSource,
                                                           strTarget, &strError);
    return oCopy.poTransformation.get();
}

inline int CProjEngine::convertOne(PJ_DIRECTION eDirection, double dX, double dY, double& dOutX, double& dOutY,
                                   bool bLock)
{
    // The acquire load pairs with the release increment in createTransformation.
    const std::uint64_t nGeneration = m_nGeneration.load(std::memory_order_acquire);
    // The check nGeneration != 0 keeps a cleared front key (0, 0, null) from being taken as a
    // match.
    PJ* poOwn = t_oFront.nEngine == m_nId && t_oFront.nGeneration == nGeneration && nGeneration != 0
        ? t_oFront.poTransformation
        : threadTransformation(nGeneration, bLock);
    if (!poOwn)
        return convertLocked(eDirection, dX, dY, dOutX, dOutY, bLock);
    PJ_COORD input;
    input.v[0] = dX;
    input.v[1] = dY;
    input.v[2] = 0;
    input.v[3] = 0;
    const PJ_COORD result = proj_trans(poOwn, eDirection, input);
    dOutX = result.v[0];
    dOutY = result.v[1];
    return isFinite(dOutX, dOutY) ? 0 : -1;
}

int CProjEngine::convertLocked(PJ_DIRECTION eDirection, double dX, double dY, double& dOutX, double& dOutY, bool bLock)
{
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    if (bLock)
        lock.lock();
    return convert(eDirection, dX, dY, dOutX, dOutY);
}

int CProjEngine::toProjected(double dLatitude, double dLongitude, double& dNorth, double& dEast, bool bLock)
{
    // Longitude goes in as x and latitude as y, and x comes out as east. For example, latitude 10
    // and longitude 20 produce proj_coord(20, 10).
    return convertOne(PJ_FWD, dLongitude, dLatitude, dEast, dNorth, bLock);
}

int CProjEngine::toGeographic(double dNorth, double dEast, double& dLatitude, double& dLongitude, bool bLock)
{
    return convertOne(PJ_INV, dEast, dNorth, dLongitude, dLatitude, bLock);
}

int CProjEngine::toProjected(std::size_t nCount, const double* pdLatitudes, const double* pdLongitudes,
                             double* pdNorths, double* pdEasts, bool bLock)
{
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    if (bLock)
        lock.lock();
    if (noTransformation()) {
        std::fill(pdNorths, pdNorths + nCount, HUGE_VAL);
        std::fill(pdEasts, pdEasts + nCount, HUGE_VAL);
        return -1;
    }
    if (nCount == 0)
        return 0;
    // proj_trans_generic converts in place, so the inputs are first copied into the output arrays.
    // The copy is skipped when the caller passes the same array, which allows conversion in place.
    if (pdEasts != pdLongitudes)
        std::copy(pdLongitudes, pdLongitudes + nCount, pdEasts);
    if (pdNorths != pdLatitudes)
        std::copy(pdLatitudes, pdLatitudes + nCount, pdNorths);
    proj_trans_generic(m_poTransformation.get(), PJ_FWD, pdEasts, sizeof(double), nCount, pdNorths,
                       sizeof(double), nCount, nullptr, 0, 0, nullptr, 0, 0);
    int nFailed = 0;
    // Failed points come back non-finite; each one is set to HUGE_VAL on both axes and counted.
    for (std::size_t i = 0; i < nCount; ++i) {
        if (!isFinite(pdEasts[i], pdNorths[i])) {
            pdEasts[i] = pdNorths[i] = HUGE_VAL;
            ++nFailed;
        }
    }
    return nFailed;
}

std::string nativePath(const std::string& strPath)
{
    return platform::toNativePath(QString::fromStdString(strPath)).toStdString();
}

bool readProjectionLines(const std::string& strPath, std::string& strSource, std::string& strTarget)
{
    QFile file(QString::fromStdString(nativePath(strPath)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Three lines of at most 511 characters and their ends fit well within this.
    const QByteArray data = file.read(4096);

    std::string lines[3];
    int nPos = 0;
    // For a file of "header\r\nEPSG:4326\r\n+proj=merc ...", lines[1] becomes "EPSG:4326" and
    // lines[2] becomes "+proj=merc ...". Once nPos is -1, the later lines stay empty.
    for (std::string& line : lines) {
        if (nPos < 0 || nPos >= data.size()) {
            nPos = -1; // the file ended early, or an earlier line was too long
            continue;
        }
        const int nEnd = data.indexOf('\n', nPos);
        QByteArray text = data.mid(nPos, nEnd < 0 ? -1 : nEnd - nPos);
        if (text.endsWith('\r'))
            text.chop(1);
        // An overlong line keeps its first 511 characters, and every later line is left empty.
        if (text.size() > kMaxLineLength) {
            line.assign(text.constData(), kMaxLineLength);
            nPos = -1;
            continue;
        }
        line.assign(text.constData(), static_cast<std::size_t>(text.size()));
        nPos = nEnd < 0 ? data.size() : nEnd + 1;
    }
    // The first line (the header) is never checked. A short file still returns true, with empty
    // texts for the lines it lacks.
    strSource = lines[1];
    strTarget = lines[2];
    return true;
}

bool writeProjectionFile(const std::string& strPath, const std::string& strTarget)
{
    const QString path = QString::fromStdString(nativePath(strPath));
    // The folder is created first, because QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    text.append(kProjectionHeader).append("\r\n");
    text.append(kWgs84Crs).append("\r\n");
    text.append(strTarget.data(), static_cast<int>(strTarget.size())).append("\r\n");
    file.write(text);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    return file.commit();
}

std::string dataFolderProjectionFile()
{
    platform::ensureWindowsEnvironment();
    return (programDataPath() + QLatin1String(projectionFileName)).toStdString();
}

} // namespace projection_detail
