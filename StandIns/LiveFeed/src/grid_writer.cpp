/*
 * Keeps a survey's depth grid as GeoTIFF tiles of float heights (negated depths, NaN for empty
 * cells) under one grid folder. The constructor snaps the grid origin down to a whole cell.
 * writeStatic writes the projection, the grid index and the survey's value range. add bins swath
 * points into tiles held in m_tiles, loading a tile from disk the first time it is touched and
 * marking it dirty. flush then writes each dirty tile through a temporary file and a rename, and
 * returns the paths that were written.
 */
#include "grid_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <geotiff.h>
#include <geovalues.h>
#include <xtiffio.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace livefeed {

namespace {

// Lets a unique_ptr close the TIFF handle, so every early return in readTile and writeTile still
// closes the file.
struct TiffCloser {
    void operator()(TIFF* t) const { XTIFFClose(t); }
};
// Frees the GeoTIFF key handle; in writeTile its scope ends before the TIFF it refers to is
// closed.
struct GtifFreer {
    void operator()(GTIF* g) const { GTIFFree(g); }
};

} // namespace

GridWriter::GridWriter(QString folder, const Survey& survey, const UtmProjection& projection, double cellSize,
                       int tileCells)
    : m_folder(std::move(folder)), m_survey(survey), m_projection(projection), m_cellSize(cellSize),
      m_tileCells(tileCells)
{
    double maxEast = 0, maxNorth = 0;
    m_survey.extent(m_originEast, m_originNorth, maxEast, maxNorth);
    // Flooring keeps the origin at or below the survey's minimum, so points inside the extent get
    // non-negative cell indices; e.g. a minimum east of 500123.4 with 2 m cells gives an origin
    // east of 500122.
    m_originEast = std::floor(m_originEast / m_cellSize) * m_cellSize;
    m_originNorth = std::floor(m_originNorth / m_cellSize) * m_cellSize;
}

QString GridWriter::projectionFile() const
{
    return m_folder + QStringLiteral("/qel_projv6.txt");
}

QString GridWriter::gridIndexFile() const
{
    return m_folder + QStringLiteral("/GridIndex.properties");
}

QByteArray GridWriter::projectionText(const UtmProjection& projection)
{
    return QByteArrayLiteral("<QEL_Projection>\nEPSG:4326\n") + QByteArray::fromStdString(projection.displayDefinition())
           + '\n';
}

bool GridWriter::writeStatic(QString* error)
{
    // Stores the message when the caller gave a place for it, and returns false for a one-line
    // early return.
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString zMedian = QStringLiteral("%1/Terrain/zMedian/%2").arg(m_folder).arg(kLevel);
    if (!QDir().mkpath(zMedian))
        return fail(QStringLiteral("Cannot create %1").arg(zMedian));
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit returns false and leaves any earlier file as it was.
    auto write = [&](const QString& path, const QByteArray& bytes) {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    };
    if (!write(projectionFile(), projectionText(m_projection)))
        return fail(QStringLiteral("Cannot write %1").arg(projectionFile()));

    double minEast, minNorth, maxEast, maxNorth;
    m_survey.extent(minEast, minNorth, maxEast, maxNorth);
    // The origin is written with two decimals and the zone with its hemisphere letter, e.g. zone
    // 31 south gives "zone=31S".
    const QByteArray index = QStringLiteral("# Grid index of the live feed's survey\n"
                                            "level=%1\ncellSize=%2\ntileCells=%3\noriginEast=%4\noriginNorth=%5\n"
                                            "zone=%6%7\n")
                                 .arg(kLevel)
                                 .arg(m_cellSize)
                                 .arg(m_tileCells)
                                 .arg(m_originEast, 0, 'f', 2)
                                 .arg(m_originNorth, 0, 'f', 2)
                                 .arg(m_survey.options().zone)
                                 .arg(m_survey.options().south ? QLatin1Char('S') : QLatin1Char('N'))
                                 .toUtf8();
    if (!write(gridIndexFile(), index))
        return fail(QStringLiteral("Cannot write %1").arg(gridIndexFile()));

    // Depths between the shallowest and deepest the seabed function gives, as heights.
    double shallow = std::numeric_limits<double>::max(), deep = std::numeric_limits<double>::lowest();
    // Samples the seabed every 20 extent units in both directions, so extremes lying between
    // samples are missed; an empty extent leaves shallow and deep at their starting limits.
    for (double e = minEast; e <= maxEast; e += 20)
        for (double n = minNorth; n <= maxNorth; n += 20) {
            const double d = m_survey.depthAt(e, n);
            shallow = std::min(shallow, d);
            deep = std::max(deep, d);
        }
    // Heights are negated depths, so zMin comes from the deepest sample and zMax from the
    // shallowest; depths of 12 to 40 give zMin -40 and zMax -12.
    const QJsonObject values{{QStringLiteral("minX"), minEast},     {QStringLiteral("minY"), minNorth},
                             {QStringLiteral("maxX"), maxEast},     {QStringLiteral("maxY"), maxNorth},
                             {QStringLiteral("zMin"), -deep},       {QStringLiteral("zMax"), -shallow},
                             {QStringLiteral("terrainNames"), QJsonArray{QStringLiteral("zMedian")}},
                             {QStringLiteral("propertyNames"), QJsonArray{QStringLiteral("Height")}}};
    if (!write(m_folder + QStringLiteral("/standin_survey.json"), QJsonDocument(values).toJson()))
        return fail(QStringLiteral("Cannot write the survey values in %1").arg(m_folder));
    return true;
}

void GridWriter::add(const std::vector<SwathPoint>& points)
{
    for (const SwathPoint& p : points) {
        const double x = (p.east - m_originEast) / m_cellSize;
        const double y = (p.north - m_originNorth) / m_cellSize;
        // Skips points that are not finite, lie west or south of the origin, or lie more than 1e7
        // cells out, which keeps the int conversion and tile keys in range.
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > 1e7 || y > 1e7)
            continue;
        // With 2 m cells and 256-cell tiles, a point 1030 m east of the origin gives x 515, cellX
        // 515, column 2 and localX 3.
        const int cellX = static_cast<int>(x), cellY = static_cast<int>(y);
        const int column = cellX / m_tileCells, row = cellY / m_tileCells;
        // operator[] creates an empty tile on its first touch.
        Tile& tile = m_tiles[{column, row}];
        // On first touch the tile is loaded from disk, and its filled cells are added to
        // m_cellsFilled so earlier runs' cells count too.
        if (tile.heights.empty()) {
            tile.heights = readTile(column, row);
            for (const float height : tile.heights)
                m_cellsFilled += std::isnan(height) ? 0 : 1;
        }
        // A missing or rejected tile starts with every cell NaN.
        if (tile.heights.empty())
            tile.heights.assign(static_cast<std::size_t>(m_tileCells * m_tileCells), std::numeric_limits<float>::quiet_NaN());
        // Row 0 of the image is the tile's north edge.
        const int localX = cellX - column * m_tileCells;
        // Flips the row: with 256-cell tiles, cellY 515 in tile row 2 is 3 cells above the south
        // edge and so lands on image row 252.
        const int localY = m_tileCells - 1 - (cellY - row * m_tileCells);
        float& cell = tile.heights[static_cast<std::size_t>(localY * m_tileCells + localX)];
        // Only a cell's first height is counted; later points in the same cell overwrite it, and
        // the last one wins.
        if (std::isnan(cell))
            ++m_cellsFilled;
        cell = static_cast<float>(-p.depth);
        tile.dirty = true;
    }
}

QString GridWriter::tilePath(int column, int row) const
{
    return QStringLiteral("%1/Terrain/zMedian/%2/%3/%4.tiff").arg(m_folder).arg(kLevel).arg(column).arg(row);
}

// A tile that fails to write stays dirty and is tried again at the next flush. error holds only
// the last failure, and the returned list holds only tiles that were written.
QStringList GridWriter::flush(QString* error)
{
    QStringList written;
    for (auto& [key, tile] : m_tiles) {
        if (!tile.dirty)
            continue;
        const QString path = tilePath(key.first, key.second);
        if (!writeTile(path, key.first, key.second, tile, error))
            continue;
        tile.dirty = false;
        ++m_tilesWritten;
        written << path;
    }
    return written;
}

// Returns an empty vector when the file is missing or does not match this grid; add then starts
// that tile blank.
std::vector<float> GridWriter::readTile(int column, int row) const
{
    const QString path = tilePath(column, row);
    if (!QFileInfo::exists(path))
        return {};
    const std::unique_ptr<TIFF, TiffCloser> tif(XTIFFOpen(QFile::encodeName(path).constData(), "r"));
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 0, bits = 0, format = 0, count = 0;
    double* tie = nullptr;
    double* scale = nullptr;
    const auto size = static_cast<std::uint32_t>(m_tileCells);
    // Short-circuits so each field is read only when the previous check held. It requires a square
    // tileCells image of single 32-bit float samples in strips, one row being tileCells floats,
    // and geo tie points and a pixel scale.
    const bool layout = tif && TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) && width == size
                        && TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) && height == size
                        && TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) && samples == 1
                        && TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits) && bits == 32
                        && TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format) && format == SAMPLEFORMAT_IEEEFP
                        && !TIFFIsTiled(tif.get()) && TIFFScanlineSize(tif.get()) == static_cast<tmsize_t>(size * sizeof(float))
                        && TIFFGetField(tif.get(), TIFFTAG_GEOTIEPOINTS, &count, &tie) && count >= 6
                        && TIFFGetField(tif.get(), TIFFTAG_GEOPIXELSCALE, &count, &scale) && count >= 2;
    const double west = m_originEast + column * m_tileCells * m_cellSize;
    const double north = m_originNorth + (row + 1) * m_tileCells * m_cellSize;
    std::vector<float> heights(static_cast<std::size_t>(size) * size);
    // The tie point must put pixel (0,0) at this tile's north-west corner within 1e-6, and the
    // scale must equal the cell size exactly, so a tile from a grid with another origin or cell
    // size is rejected.
    bool read = layout && tie[0] == 0 && tie[1] == 0 && std::fabs(tie[3] - west) < 1e-6 && std::fabs(tie[4] - north) < 1e-6
                && scale[0] == m_cellSize && scale[1] == m_cellSize;
    // Reads rows in order and stops at the first failed scanline.
    for (std::uint32_t r = 0; read && r < size; ++r)
        read = TIFFReadScanline(tif.get(), heights.data() + static_cast<std::size_t>(r) * size, r, 0) >= 0;
    if (!read) {
        qWarning("%s is no tile of this survey's grid; it is written anew", qPrintable(path));
        return {};
    }
    return heights;
}

bool GridWriter::writeTile(const QString& path, int column, int row, const Tile& tile, QString* error) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written beside the tile and renamed, so readers never see half a tile.
    const QString temporary = path + QStringLiteral(".part");
    {
        // The inner block closes the TIFF, which finishes writing it, before the rename below.
        std::unique_ptr<TIFF, TiffCloser> tif(XTIFFOpen(QFile::encodeName(temporary).constData(), "w"));
        if (!tif) {
            if (error)
                *error = QStringLiteral("Cannot create %1").arg(temporary);
            return false;
        }
        const auto size = static_cast<std::uint32_t>(m_tileCells);
        TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, size);
        TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, size);
        TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The whole tile is one strip, which readTile reads back scanline by scanline.
        TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, size);
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        const double west = m_originEast + column * m_tileCells * m_cellSize;
        const double north = m_originNorth + (row + 1) * m_tileCells * m_cellSize;
        // Anchors raster pixel (0,0) at the tile's north-west corner in projected metres; the
        // north edge is (row+1) tile heights above the origin because image row 0 is the north
        // edge.
        double scale[3] = {m_cellSize, m_cellSize, 0};
        double tie[6] = {0, 0, 0, west, north, 0};
        TIFFSetField(tif.get(), TIFFTAG_GEOPIXELSCALE, 3, scale);
        TIFFSetField(tif.get(), TIFFTAG_GEOTIEPOINTS, 6, tie);
        {
            std::unique_ptr<GTIF, GtifFreer> keys(GTIFNew(tif.get()));
            if (keys) {
                GTIFKeySet(keys.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
                GTIFKeySet(keys.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
                // EPSG codes for WGS 84 UTM are 32600 plus the zone in the north and 32700 plus
                // the zone in the south, e.g. zone 31 north gives 32631. If GTIFNew fails, the
                // tile is written without keys.
                const int code = (m_survey.options().south ? 32700 : 32600) + m_survey.options().zone;
                GTIFKeySet(keys.get(), ProjectedCSTypeGeoKey, TYPE_SHORT, 1, code);
                GTIFWriteKeys(keys.get());
            }
        }
        // A copy, because the tile is const while TIFFWriteEncodedStrip takes a writable buffer.
        std::vector<float> strip = tile.heights;
        if (TIFFWriteEncodedStrip(tif.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size() * sizeof(float))) < 0) {
            if (error)
                *error = QStringLiteral("Cannot write %1").arg(temporary);
            return false;
        }
    }
    // On failure the .part file stays beside the tile, and flush leaves the tile dirty for the
    // next attempt.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QStringLiteral("Cannot move %1 into place").arg(temporary);
        return false;
    }
    return true;
}

} // namespace livefeed
