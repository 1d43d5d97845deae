#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <mutex>

#include <sys/stat.h>
#include <time.h>

namespace platform {

namespace {

// The names of folders looked in for a missing component, by their case-folded spelling. A
// listing holds while its folder keeps its inode and modification time, or changes only by
// files this process said it created (noteCreated): storing many new files in one folder then
// reads its listing once, not once per file. A folder's time has the kernel's coarse clock, so a
// listing read within that much of the folder's last change may miss a change made in the same
// tick: it is read again at the next look.
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    bool recent = false;
    QHash<QString, QString> names; // folded -> as stored
};

constexpr qint64 kClockTickNs = 50 * 1000 * 1000;

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000 * 1000 * 1000 + time.tv_nsec;
}

constexpr int kMaxListings = 32;

// Held in a function: the mapping is used by constructors of other globals.
struct ListingCache {
    std::mutex mutex;
    QHash<QString, FolderListing> listings;
    std::atomic<quint64> read{0};
    bool kept = true; // false: every listing is read again at the next look (tests)
};

ListingCache& listingCache()
{
    static ListingCache cache;
    return cache;
}

bool statFolder(const QString& folder, struct stat* info)
{
    return ::stat(QFile::encodeName(folder).constData(), info) == 0 && S_ISDIR(info->st_mode);
}

bool sameFolderState(const FolderListing& listing, const struct stat& info)
{
    return listing.device == info.st_dev && listing.inode == info.st_ino && listing.modified.tv_sec == info.st_mtim.tv_sec
           && listing.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// The entry of 'folder' (in the state 'info') that is 'name' without case; empty when there is none.
QString findWithoutCase(const QString& folder, const struct stat& info, const QString& name)
{
    ListingCache& cache = listingCache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.listings.find(folder);
    if (it == cache.listings.end() || it->recent || !sameFolderState(*it, info)) {
        if (it == cache.listings.end() && cache.listings.size() >= kMaxListings)
            cache.listings.clear();
        FolderListing listing;
        listing.device = info.st_dev;
        listing.inode = info.st_ino;
        listing.modified = info.st_mtim;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        listing.recent = !cache.kept || nanoseconds(info.st_mtim) + kClockTickNs > nanoseconds(now);
        // Sorted by name: of names that differ only in case, the first one wins.
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        listing.names.reserve(entries.size());
        for (const QString& entry : entries) {
            const QString folded = entry.toCaseFolded();
            if (!listing.names.contains(folded))
                listing.names.insert(folded, entry);
        }
        ++cache.read;
        it = cache.listings.insert(folder, std::move(listing));
    }
    return it->names.value(name.toCaseFolded());
}

QString findWithoutCase(const QString& folder, const QString& name)
{
    struct stat info {};
    return statFolder(folder, &info) ? findWithoutCase(folder, info, name) : QString();
}

// The listing of 'folder' (now in the state 'info') gains the file 'name' this process created.
void noteCreatedIn(const QString& folder, const struct stat& info, const QString& name)
{
    ListingCache& cache = listingCache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.listings.find(folder);
    if (it == cache.listings.end() || it->device != info.st_dev || it->inode != info.st_ino)
        return;
    it->modified = info.st_mtim;
    it->recent = !cache.kept;
    const QString folded = name.toCaseFolded();
    if (!it->names.contains(folded))
        it->names.insert(folded, name);
}

bool statHeldFolder(int folderFd, struct stat* info)
{
    return ::fstat(folderFd, info) == 0 && S_ISDIR(info->st_mode);
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Finds each missing component of 'path' case-insensitively below the deepest part that
// exists; components that match nothing are kept as written.
QString resolveCaseInsensitive(const QString& path)
{
    if (QFileInfo::exists(path))
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    bool matching = true;
    for (const QString& part : parts) {
        const QString base = current.isEmpty() ? QStringLiteral(".") : current;
        QString next = part;
        if (matching && part != QLatin1String(".") && part != QLatin1String("..")) {
            const QString exact = QDir(base).filePath(part);
            if (!QFileInfo::exists(exact)) {
                const QString found = findWithoutCase(base, part);
                if (!found.isEmpty())
                    next = found;
                else
                    matching = false;
            }
        }
        if (current.isEmpty())
            current = next;
        else if (current.endsWith(QLatin1Char('/')))
            current += next;
        else
            current += QLatin1Char('/') + next;
    }
    if (path.endsWith(QLatin1Char('/')) && !current.endsWith(QLatin1Char('/')))
        current += QLatin1Char('/');
    return current;
}

} // namespace

QString winRoot()
{
    const QString root = qEnvironmentVariable("CORV_WINROOT");
    if (!root.isEmpty())
        return QDir::cleanPath(root);
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir::cleanPath(dataHome + QStringLiteral("/corvane/root"));
}

QString toNativePath(const QString& windowsPath)
{
    if (windowsPath.isEmpty())
        return QString();
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));

    QString mapped;
    if (path.size() >= 2 && isDriveLetter(path.at(0)) && path.at(1) == QLatin1Char(':')) {
        mapped = winRoot() + QLatin1Char('/') + path.at(0).toLower() + QLatin1Char('/') + path.mid(2);
    } else if (windowsPath.startsWith(QLatin1Char('\\')) && !windowsPath.startsWith(QLatin1String("\\\\"))) {
        mapped = winRoot() + QStringLiteral("/c") + path;
    } else {
        mapped = path;
    }
    const bool trailingSlash = mapped.endsWith(QLatin1Char('/'));
    mapped = QDir::cleanPath(mapped);
    if (trailingSlash && !mapped.endsWith(QLatin1Char('/')))
        mapped += QLatin1Char('/');
    return resolveCaseInsensitive(mapped);
}

QString findInFolder(int folderFd, const QString& nativeFolder, const QString& name)
{
    struct stat info {};
    return statHeldFolder(folderFd, &info) ? findWithoutCase(nativeFolder, info, name) : QString();
}

QString toWindowsPath(const QString& localPath)
{
    const QString root = winRoot() + QLatin1Char('/');
    const QString path = QDir::cleanPath(localPath);
    if (!path.startsWith(root))
        return localPath;
    const QString rest = path.mid(root.size()); // "c/rest" or "c"
    if (rest.isEmpty() || !isDriveLetter(rest.at(0)) || (rest.size() > 1 && rest.at(1) != QLatin1Char('/')))
        return localPath;
    return rest.left(1) + QStringLiteral(":/") + rest.mid(2);
}

void noteCreated(const QString& nativePath)
{
    const int slash = nativePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    const QString folder = slash == 0 ? QStringLiteral("/") : nativePath.left(slash);
    const QString name = nativePath.mid(slash + 1);
    struct stat info {};
    if (!name.isEmpty() && statFolder(folder, &info))
        noteCreatedIn(folder, info, name);
}

void noteCreated(int folderFd, const QString& nativeFolder, const QString& name)
{
    struct stat info {};
    if (!name.isEmpty() && statHeldFolder(folderFd, &info))
        noteCreatedIn(nativeFolder, info, name);
}

quint64 folderListingsRead()
{
    return listingCache().read.load();
}

void setFolderListingsKeptForTests(bool kept)
{
    ListingCache& cache = listingCache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    cache.kept = kept;
}

void ensureWindowsEnvironment()
{
    if (qEnvironmentVariableIsEmpty("ProgramData"))
        qputenv("ProgramData", QByteArrayLiteral("C:\\ProgramData"));
    ensureWindowsFolders();
}

void ensureWindowsFolders()
{
    const QString programData = qEnvironmentVariable("ProgramData", QStringLiteral("C:\\ProgramData"));
    for (const QString& folder : {programData, QStringLiteral("C:\\temp")})
        QDir().mkpath(toNativePath(folder));
}

} // namespace platform
