// What tests and benchmarks read of a process in /proc: a field of its status (VmRSS, VmHWM,
// VmSize, ...) and the files it holds.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvtest {

// The field's value in kB for process 'pid' (0: this process); -1 when the process or the field
// is not there.
inline qint64 processStatusKb(const char* szField, qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray field = QByteArray(szField) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The descriptors a process holds beyond standard input, output and error, as the kernel names
// them ("socket:[inode]", a path).
inline QStringList heldFiles(qint64 nPid)
{
    QStringList lstHeld;
    const QString strFolder = QStringLiteral("/proc/%1/fd").arg(nPid);
    for (const QString& strFd : QDir(strFolder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        if (strFd.toInt() > 2)
            lstHeld << QFile::symLinkTarget(strFolder + QLatin1Char('/') + strFd);
    return lstHeld;
}

} // namespace corvtest
