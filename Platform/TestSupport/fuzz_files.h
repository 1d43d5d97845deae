// For fuzz targets that read files: the Windows drives of the run (the folder of the run that
// fuzz_environment.cpp gives every target, in memory where /dev/shm is writable, removed when the
// run ends) and seed texts written into the corpus.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

namespace corvtest {

// The folder that stands for the Windows drives (CORV_WINROOT), with "C:\temp" made.
inline QString fuzzRunRoot()
{
    const QString strRoot = qEnvironmentVariable("CORV_WINROOT");
    QDir().mkpath(strRoot + QStringLiteral("/c/temp"));
    return strRoot;
}

// The path of 'szFile' in the data folder ("C:\ProgramData\Tavrin Nautic\tqel"), which is made.
inline QString fuzzDataFile(const char* szFile)
{
    const QString strFolder = fuzzRunRoot() + QStringLiteral("/c/ProgramData/Tavrin Nautic/tqel");
    QDir().mkpath(strFolder);
    return strFolder + QLatin1Char('/') + QLatin1String(szFile);
}

// Each seed into the corpus folder named by CORV_FUZZ_SEED_DIR, when set.
template <typename Seeds>
void writeFuzzSeeds(const char* szPrefix, const Seeds& seeds)
{
    const char* szDir = std::getenv("CORV_FUZZ_SEED_DIR");
    if (!szDir)
        return;
    int nSeed = 0;
    for (const QByteArray& baSeed : seeds) {
        QFile oFile(QStringLiteral("%1/%2-%3").arg(QLatin1String(szDir), QLatin1String(szPrefix)).arg(nSeed++));
        if (oFile.open(QIODevice::WriteOnly))
            oFile.write(baSeed);
    }
}

// Replaces a file's content.
inline void writeFuzzFile(const QString& strPath, const char* pData, std::size_t nSize)
{
    QFile oFile(strPath);
    if (oFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        oFile.write(pData, static_cast<qint64>(nSize));
}

// Gives a file written for an input a modification time of its own, one second after the last
// file's, the same in every run: a reader that keeps what it read while a file's size and time
// stay (Qt's INI reading) reads every input, however many come in a millisecond. The times
// begin in 2001, far from those of the files a reader writes itself.
inline void stampFuzzFile(const QString& strPath)
{
    static time_t s_nSeconds = 1000000000;
    const timespec aTimes[2] = {{0, UTIME_OMIT}, {++s_nSeconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(strPath).constData(), aTimes, 0);
}

} // namespace corvtest
