// Job files (plan texts and GeoJSON) and new-line texts from disk or the network, read by the
// planning stand-in.
#include "PlanModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <sanitizer/lsan_interface.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// A number to the millimetre, as a job file keeps it.
double millimetres(const QJsonValue& value)
{
    const double dRounded = std::round(value.toDouble() * 1000.0) / 1000.0;
    return dRounded == 0.0 ? 0.0 : dRounded;
}

// Positions to the millimetre; a polygon's ring closed where it was not.
QJsonArray positions(const QJsonArray& given, bool bRing)
{
    QJsonArray rounded;
    for (const QJsonValue& position : given)
        rounded.append(QJsonArray{millimetres(position.toArray().at(0)), millimetres(position.toArray().at(1))});
    if (bRing && !given.isEmpty() && given.first() != given.last())
        rounded.append(rounded.first());
    return rounded;
}

// The geometries of a collection's features, each its type and positions, in a sorted list: a job
// read whole is written back with the same ones (in the order of the plan's numbers).
QStringList geometries(const QJsonDocument& document)
{
    QStringList lstGeometries;
    for (const QJsonValue& feature : document.object().value(QStringLiteral("features")).toArray()) {
        const QJsonObject geometry = feature.toObject().value(QStringLiteral("geometry")).toObject();
        const QString strType = geometry.value(QStringLiteral("type")).toString();
        const QJsonArray coordinates = geometry.value(QStringLiteral("coordinates")).toArray();
        QJsonArray shape;
        if (strType == QLatin1String("Polygon")) {
            for (const QJsonValue& ring : coordinates)
                shape.append(positions(ring.toArray(), true));
        } else {
            shape = positions(coordinates, false);
        }
        lstGeometries << strType + QString::fromUtf8(QJsonDocument(shape).toJson(QJsonDocument::Compact));
    }
    lstGeometries.sort();
    return lstGeometries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const QByteArray bytes(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    QString strError;
    if (std::optional<planning::PlanModel> model = planning::PlanModel::fromText(bytes, &strError)) {
        // What was read writes back and reads again the same.
        const QByteArray text = model->toText();
        std::optional<planning::PlanModel> again = planning::PlanModel::fromText(text, nullptr);
        if (!again || again->toText() != text)
            __builtin_trap();
    }
    // Qt 5.15's JSON parser itself leaks on some malformed documents (a key given twice): only the
    // reader's own work is checked for leaks.
    __lsan_disable();
    const QJsonDocument document = planning::PlanModel::jsonDocument(bytes);
    __lsan_enable();
    planning::PlanModel::GeoJsonNotes given;
    if (std::optional<planning::PlanModel> model = planning::PlanModel::fromGeoJson(document, &strError, &given)) {
        // Saved and opened twice, a GeoJSON job is the same plan, each file it wrote is read whole,
        // and the second writes what the first wrote. A job read whole is written with its own
        // features.
        const QByteArray first = model->toGeoJson(QString());
        if (given.readWhole() && geometries(document) != geometries(planning::PlanModel::jsonDocument(first)))
            __builtin_trap();
        QByteArray written = first;
        for (int nRound = 0; nRound < 2; ++nRound) {
            planning::PlanModel::GeoJsonNotes notes;
            const std::optional<planning::PlanModel> again = planning::PlanModel::fromGeoJson(written, nullptr, &notes);
            if (!again || again->toText() != model->toText() || !notes.readWhole())
                __builtin_trap();
            written = again->toGeoJson(QString());
            if (written != first)
                __builtin_trap();
        }
    }
    const QString strText = QString::fromUtf8(bytes);
    planning::parseTvgplPoints(strText);
    planning::requestParameters(strText);
    return 0;
}
