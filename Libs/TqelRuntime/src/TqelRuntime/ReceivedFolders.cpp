/*
 * Places received files below a root folder, taking Windows-style paths. find splits the path into
 * folder key and name. It reuses a held descriptor of the folder when a stat of its path still
 * gives the same device and inode; otherwise it walks the folder from the root without creating
 * anything. It then looks the file up as named, or through platform::findInFolder. write creates
 * any missing folders, writes the bytes into a hidden temporary beside the target and renames it
 * over the name. The Target carries the folder descriptor, stored name and old size from find to
 * write.
 */
#include "TqelRuntime/ReceivedFolders.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders held open at once; beyond this they are all let go.
constexpr std::size_t s_nMaxFolders = 32;

QString errorText(int nError)
{
    // strerror's text is read in the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(nError));
}

// A name of this process's own for a file being written (hidden, and no ".tiff").
struct TempName {
    char szName[64];
    TempName()
    {
        // The prefix is built once per process from its pid, so two processes writing into one
        // folder never pick the same name; the atomic counter separates names within the process,
        // e.g. pid 4711's third name is ".received-4711-2.part".
        static const std::string s_strPrefix = ".received-" + std::to_string(::getpid()) + '-';
        static std::atomic<unsigned long long> s_nNext{0};
        char* pEnd = std::copy(s_strPrefix.begin(), s_strPrefix.end(), szName);
        // to_chars stops 6 bytes short of the end, so ".part" and its terminating zero always fit
        // in the 64 bytes.
        pEnd = std::to_chars(pEnd, szName + sizeof szName - 6, s_nNext++).ptr;
        std::memcpy(pEnd, ".part", 6);
    }
};

// The file's size when it is one the write may replace; the error text otherwise.
QString replaceable(const struct stat& oInfo, const QString& strPath, qint64& nSize)
{
    // The status comes from AT_SYMLINK_NOFOLLOW, so a link is reported rather than followed; any
    // type other than link or folder counts as replaceable and has its size recorded.
    if (S_ISLNK(oInfo.st_mode))
        return QStringLiteral("a symbolic link is in the way: ") + strPath;
    if (S_ISDIR(oInfo.st_mode))
        return errorText(EISDIR);
    nSize = oInfo.st_size;
    return QString();
}

} // namespace

QString CReceivedFolders::find(const QString& strWindowsRoot, const QString& strWindowsFile, Target& oTarget)
{
    // The last separator of either kind splits folder from name, e.g. "C:\data\a/b.tiff" gives
    // folder "C:\data\a" and name "b.tiff"; a bare name has no folder and is refused.
    const int nSlash = std::max(strWindowsFile.lastIndexOf(QLatin1Char('/')), strWindowsFile.lastIndexOf(QLatin1Char('\\')));
    // Resets every field, so nFolder and nOldSize stay -1 unless set below.
    oTarget = Target();
    if (nSlash < 0)
        return QStringLiteral("outside the data folder");
    oTarget.strFolderKey = strWindowsFile.left(nSlash);
    oTarget.strName = strWindowsFile.mid(nSlash + 1);
    auto it = m_mapFolders.find(oTarget.strFolderKey);
    if (it != m_mapFolders.end()) {
        // Held while its path leads to it (the folder was not removed or moved).
        struct stat oInfo {};
        // The held descriptor is reused only while the path still names the same device and inode;
        // otherwise the entry is erased, closing its descriptor, and the folder is walked again.
        if (::stat(it->second.baNative.constData(), &oInfo) == 0 && oInfo.st_dev == it->second.nDevice
            && oInfo.st_ino == it->second.nInode) {
            oTarget.nFolder = it->second.oFd.get();
            oTarget.strNativeFolder = it->second.strNative;
        } else {
            m_mapFolders.erase(it);
        }
    }
    if (oTarget.nFolder < 0) {
        const QString strError = openFolder(strWindowsRoot, oTarget, false);
        // An empty error with nFolder still -1 means the root or a folder below it does not exist
        // yet; write creates it later.
        if (!strError.isEmpty() || oTarget.nFolder < 0)
            return strError;
    }
    // The file as named, else a file whose name differs only in case.
    struct stat oInfo {};
    oTarget.baName = QFile::encodeName(oTarget.strName);
    if (::fstatat(oTarget.nFolder, oTarget.baName.constData(), &oInfo, AT_SYMLINK_NOFOLLOW) == 0)
        return replaceable(oInfo, oTarget.strNativeFolder + QLatin1Char('/') + oTarget.strName, oTarget.nOldSize);
    // Any failure other than absence is reported.
    if (errno != ENOENT)
        return errorText(errno);
    // An empty answer means no such file in any spelling: strName stays as written and nOldSize
    // stays -1.
    const QString strStored = platform::findInFolder(oTarget.nFolder, oTarget.strNativeFolder, oTarget.strName);
    if (strStored.isEmpty())
        return QString();
    // The stored spelling is taken so the rename overwrites the existing file instead of adding a
    // second name.
    oTarget.strName = strStored;
    oTarget.baName = QFile::encodeName(strStored);
    if (::fstatat(oTarget.nFolder, oTarget.baName.constData(), &oInfo, AT_SYMLINK_NOFOLLOW) == 0)
        return replaceable(oInfo, oTarget.strNativeFolder + QLatin1Char('/') + strStored, oTarget.nOldSize);
    // A file that vanished between lookup and stat counts as no file.
    return errno == ENOENT ? QString() : errorText(errno);
}

QString CReceivedFolders::write(const QString& strWindowsRoot, Target& oTarget, const QByteArray& baData)
{
    // A folder missing at find time is created now, root included.
    if (oTarget.nFolder < 0) {
        const QString strError = openFolder(strWindowsRoot, oTarget, true);
        if (!strError.isEmpty())
            return strError;
    }
    // baName is still empty when find stopped at a missing folder.
    if (oTarget.baName.isEmpty())
        oTarget.baName = QFile::encodeName(oTarget.strName);
    const int nFolder = oTarget.nFolder;
    const TempName oTemp;
    const char* const szTemp = oTemp.szName;
    // O_EXCL with O_NOFOLLOW: a link or file already at the temporary name is never written
    // through.
    platform::UniqueFd oFile(::openat(nFolder, szTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!oFile && errno == EEXIST) {
        // Left by an earlier process of the same number.
        ::unlinkat(nFolder, szTemp, 0);
        oFile.reset(::openat(nFolder, szTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    }
    if (!oFile)
        return errorText(errno);
    // Every failure after creation removes the temporary, so the target keeps its old content.
    const auto fnFail = [nFolder, szTemp](int nError) {
        ::unlinkat(nFolder, szTemp, 0);
        return errorText(nError);
    };
    const char* pData = baData.constData();
    qint64 nLeft = baData.size();
    while (nLeft > 0) {
        // A short write resumes from the remainder; EINTR retries the same write.
        const ssize_t nWritten = ::write(oFile.get(), pData, static_cast<std::size_t>(nLeft));
        if (nWritten < 0 && errno == EINTR)
            continue;
        // A zero-byte write would loop for ever, so it is reported as a full disk.
        if (nWritten <= 0)
            return fnFail(nWritten < 0 ? errno : ENOSPC);
        pData += nWritten;
        nLeft -= nWritten;
    }
    // release hands the descriptor to close so its error is seen before the rename and UniqueFd
    // does not close it again.
    if (::close(oFile.release()) != 0)
        return fnFail(errno);
    // Renaming within one folder replaces the target in one step: the name leads to the old or the
    // complete new file.
    if (::renameat(nFolder, szTemp, nFolder, oTarget.baName.constData()) != 0)
        return fnFail(errno);
    // nOldSize -1 means find saw no file, so the file is reported as created.
    if (oTarget.nOldSize < 0)
        platform::noteCreated(nFolder, oTarget.strNativeFolder, oTarget.strName);
    return QString();
}

QString CReceivedFolders::openFolder(const QString& strWindowsRoot, Target& oTarget, bool bCreate)
{
    const QString strRoot = QDir::cleanPath(platform::toNativePath(strWindowsRoot));
    const QString strFolder = QDir::cleanPath(platform::toNativePath(oTarget.strFolderKey));
    // Prefix test with a trailing slash: root "/data" admits "/data" and "/data/x" but not
    // "/database".
    if (strFolder != strRoot && !strFolder.startsWith(strRoot + QLatin1Char('/')))
        return QStringLiteral("outside the data folder");
    if (bCreate)
        QDir().mkpath(strRoot);
    platform::UniqueFd oFd(::open(QFile::encodeName(strRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without bCreate a missing root is not an error: empty text, nFolder stays -1.
    if (!oFd)
        return bCreate || errno != ENOENT ? QStringLiteral("cannot open the folder ") + strRoot : QString();
    // Each folder below the root as it is, never through a link.
    QString strPath = strRoot;
    // No parts when the folder is the root itself.
    const QStringList lstParts = strFolder.mid(strRoot.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& strPart : lstParts) {
        strPath += QLatin1Char('/') + strPart;
        const QByteArray baPart = QFile::encodeName(strPart);
        // Each step opens relative to the previous descriptor with O_NOFOLLOW, so no component is
        // passed through a link.
        platform::UniqueFd oNext(::openat(oFd.get(), baPart.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!oNext && errno == ENOENT) {
            if (!bCreate)
                return QString();
            // EEXIST is accepted when the folder appeared between the open and mkdirat; the umask
            // reduces 0777.
            if (::mkdirat(oFd.get(), baPart.constData(), 0777) != 0 && errno != EEXIST)
                return QStringLiteral("cannot create the folder ") + strPath;
            oNext.reset(::openat(oFd.get(), baPart.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!oNext) {
            struct stat oInfo {};
            // The open fails on a link because of O_NOFOLLOW, so a second status without following
            // tells a link from another non-folder.
            if (::fstatat(oFd.get(), baPart.constData(), &oInfo, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(oInfo.st_mode))
                return QStringLiteral("a symbolic link is in the way: ") + strPath;
            return QStringLiteral("not a folder: ") + strPath;
        }
        oFd = std::move(oNext);
    }
    struct stat oInfo {};
    // Device and inode are kept for find's later identity check.
    if (::fstat(oFd.get(), &oInfo) != 0)
        return errorText(errno);
    // At the cap the whole map is emptied, closing every held descriptor, rather than one entry
    // being evicted.
    if (m_mapFolders.size() >= s_nMaxFolders)
        m_mapFolders.clear();
    // operator[] replaces any entry of the same key, closing its old descriptor.
    Folder& oFolder = m_mapFolders[oTarget.strFolderKey];
    oFolder.oFd = std::move(oFd);
    oFolder.strNative = strFolder;
    oFolder.baNative = QFile::encodeName(strFolder);
    oFolder.nDevice = oInfo.st_dev;
    oFolder.nInode = oInfo.st_ino;
    oTarget.nFolder = oFolder.oFd.get();
    oTarget.strNativeFolder = strFolder;
    return QString();
}
