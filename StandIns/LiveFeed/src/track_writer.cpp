/*
 * Keeps each named track's points in memory and writes them out as whole files to the "tracks"
 * folder of every survey folder. add lazily loads a track the first time its name is seen, using
 * readTrack on the first folder, so that a kept survey's track goes on from its stored points. It
 * then appends the new point and updates running heading and speed sums. flush turns those sums
 * into averages, lays out the bytes with encode and replaces each file. The dirty flag links the
 * two: add sets it and flush clears it only when every folder took the file.
 */
#include "track_writer.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace livefeed {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds to the nearest centimetre with halves away from zero, e.g. 0.125 m gives 12.5 and then
// 13.
std::int32_t centimetres(double metres)
{
    return static_cast<std::int32_t>(std::llround(metres * 100.0));
}

// Writes the value little-endian whatever the host's byte order, as the file layout requires.
void put32(QByteArray& bytes, std::int32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void put64(QByteArray& bytes, std::int64_t value)
{
    char raw[8];
    qToLittleEndian(value, raw);
    bytes.append(raw, 8);
}

} // namespace

TrackWriter::Track TrackWriter::readTrack(const QString& track) const
{
    Track t;
    if (m_folders.isEmpty())
        return t;
    QFile file(m_folders.first() + QStringLiteral("/tracks/") + track + QStringLiteral(".shipstrack"));
    if (!file.exists())
        return t;
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // A file must be a 16-byte header plus whole 16-byte points; anything else yields an empty
    // track, so the next flush overwrites the file.
    if (bytes.size() < 16 || bytes.size() % 16 != 0) {
        qWarning("%s is no track file; it is written anew", qPrintable(file.fileName()));
        return t;
    }
    const char* data = bytes.constData();
    // Each point holds the time at offset 0, north at 8 and east at 12 of its 16 bytes.
    for (int at = 16; at < bytes.size(); at += 16)
        t.points.push_back({qFromLittleEndian<std::int64_t>(data + at), qFromLittleEndian<std::int32_t>(data + at + 8),
                            qFromLittleEndian<std::int32_t>(data + at + 12)});
    // The averages go on from the header's.
    const double n = static_cast<double>(t.points.size());
    // The header holds only averages, so each is scaled by the point count back into a sum, as if
    // every stored point had the average. Later adds then weigh in by count: 10 points at 90° give
    // sums (10, 0), and one more at 180° gives atan2(10, -1) ≈ 95.7°.
    const double heading = qFromLittleEndian<std::int32_t>(data + 8) * kPi / 180.0;
    t.headingX = n * std::sin(heading);
    t.headingY = n * std::cos(heading);
    // The header's speed is in hundredths of a metre per second.
    t.speedSum = n * qFromLittleEndian<std::int32_t>(data + 12) / 100.0;
    return t;
}

void TrackWriter::add(const QString& track, const VesselPose& pose, std::int64_t timeMs)
{
    auto found = m_tracks.find(track);
    if (found == m_tracks.end())
        found = m_tracks.emplace(track, readTrack(track)).first;
    Track& t = found->second;
    const Point point{timeMs, centimetres(pose.north), centimetres(pose.east)};
    if (!t.points.empty()) {
        const Point& last = t.points.back();
        // Compares in whole centimetres: a point under 100 cm from the last is dropped and does
        // not count towards the averages either.
        if (std::hypot(double(point.northCm) - last.northCm, double(point.eastCm) - last.eastCm) < 100.0)
            return;
    }
    t.points.push_back(point);
    t.headingX += std::sin(pose.heading * kPi / 180.0);
    t.headingY += std::cos(pose.heading * kPi / 180.0);
    t.speedSum += pose.speed;
    t.dirty = true;
}

QByteArray TrackWriter::encode(const std::vector<Point>& points, double averageHeading, double averageSpeed)
{
    QByteArray bytes;
    bytes.reserve(16 + 16 * static_cast<int>(points.size()));
    // A track with no points gets a start time of 0.
    put64(bytes, points.empty() ? 0 : points.front().timeMs);
    // Rounded to whole degrees; an average of 359.6° is stored as 360.
    put32(bytes, static_cast<std::int32_t>(std::lround(averageHeading)));
    put32(bytes, centimetres(averageSpeed));
    for (const Point& p : points) {
        put64(bytes, p.timeMs);
        put32(bytes, p.northCm);
        put32(bytes, p.eastCm);
    }
    return bytes;
}

QStringList TrackWriter::flush(QString* error)
{
    QStringList written;
    for (auto& [name, track] : m_tracks) {
        if (!track.dirty)
            continue;
        // The sums' sine part goes first, so the angle runs clockwise from north in (-180, 180];
        // e.g. sums (-1, 0) give -90, shifted below to 270.
        double heading = std::atan2(track.headingX, track.headingY) * 180.0 / kPi;
        if (heading < 0)
            heading += 360.0;
        // dirty is only set after a point is pushed, so the point count here is at least one.
        const QByteArray bytes = encode(track.points, heading, track.speedSum / double(track.points.size()));
        bool ok = true;
        for (const QString& folder : m_folders) {
            const QString tracks = folder + QStringLiteral("/tracks");
            const QString path = tracks + QLatin1Char('/') + name + QStringLiteral(".shipstrack");
            // Written beside the file and renamed, so readers never see half a track; not synced to
            // the disk (QSaveFile's sync held the vessels' sends for up to a fifth of a second).
            const QString temporary = path + QStringLiteral(".part");
            QFile file(temporary);
            // The bytes count as written only if the folder could be made, the file opened and
            // every byte went out.
            const bool whole = QDir().mkpath(tracks) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
            file.close();
            // A failure in one folder leaves the error text naming the last failed path and goes
            // on to the remaining folders.
            if (!whole
                || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
                if (error)
                    *error = QStringLiteral("Cannot write %1").arg(path);
                ok = false;
                continue;
            }
            written << path;
        }
        // If any folder failed, the track stays dirty, and the next flush rewrites it to every
        // folder.
        track.dirty = !ok;
    }
    return written;
}

} // namespace livefeed
