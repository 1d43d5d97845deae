// Job files (plan texts and GeoJSON) and new-line texts from disk or the network, read by the
// planning stand-in.
#include "PlanModel.h"

#include <QJsonDocument>

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>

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
    if (std::optional<planning::PlanModel> model = planning::PlanModel::fromGeoJson(document, &strError)) {
        // Saved and opened twice, a GeoJSON job is the same plan, each file it wrote is read whole,
        // and the second writes what the first wrote.
        const QByteArray first = model->toGeoJson(QString());
        QByteArray written = first;
        for (int nRound = 0; nRound < 2; ++nRound) {
            planning::PlanModel::GeoJsonNotes notes;
            const std::optional<planning::PlanModel> again = planning::PlanModel::fromGeoJson(written, nullptr, &notes);
            if (!again || again->toText() != model->toText() || !notes.leftOut.isEmpty())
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
