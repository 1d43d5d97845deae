// A field of a process's /proc status (VmRSS, VmHWM, VmSize, ...) for memory checks in tests and
// benchmarks.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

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

} // namespace corvtest
