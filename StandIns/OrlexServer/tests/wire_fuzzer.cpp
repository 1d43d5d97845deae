// libFuzzer entry: the stand-in's message decoder and its JSON form of values (scripted messages
// from the control socket). Finding where a message ends must agree with decoding it, decoding into
// the trees of earlier inputs with a fresh decode, and a value read from JSON must come back from
// its own JSON form. The log's JSON text of a decoded body must be the bytes Qt writes for its JSON
// object.
#include "wire.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>

using namespace orlex_standin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const char* pBytes = reinterpret_cast<const char*>(pData);
    const DecodedMessage oDecoded = decodeMessage(pBytes, nSize);
    const DecodedMessage oScanned = scanMessage(pBytes, nSize);
    if (oDecoded.status != oScanned.status
        || (oDecoded.status == DecodedMessage::Status::Complete && oDecoded.consumed != oScanned.consumed)
        || oDecoded.consumed > nSize)
        __builtin_trap();
    // Decoded into what the inputs before left: the same as a fresh decode.
    static DecodedMessage s_oReused;
    decodeMessage(pBytes, nSize, s_oReused);
    if (s_oReused.status != oDecoded.status || s_oReused.type != oDecoded.type || s_oReused.notes != oDecoded.notes
        || (oDecoded.status == DecodedMessage::Status::Complete
            && (s_oReused.consumed != oDecoded.consumed || s_oReused.header != oDecoded.header || s_oReused.body != oDecoded.body)))
        __builtin_trap();
    const DecodedMessage oBody = decodeStruct(pBytes, nSize);
    if (oBody.status == DecodedMessage::Status::Complete) {
        std::string strText;
        appendStructJson(strText, oBody.body);
        if (QByteArray::fromStdString(strText) != QJsonDocument(structToJson(oBody.body)).toJson(QJsonDocument::Compact))
            __builtin_trap();
    }
    if (findHeaderStart(pBytes, nSize, 0) > nSize)
        __builtin_trap();

    // Qt 5.15's JSON parser itself leaks on some malformed documents: only the wire reader's own
    // work is checked for leaks.
    __lsan_disable();
    const QJsonDocument oDocument = QJsonDocument::fromJson(QByteArray::fromRawData(pBytes, static_cast<int>(nSize)));
    __lsan_enable();
    if (!oDocument.isObject())
        return 0;
    QString strError;
    if (const std::optional<Value> oValue = valueFromJson(oDocument.object(), &strError)) {
        QString strAgain;
        if (!valueFromJson(toJson(*oValue), &strAgain))
            __builtin_trap();
    }
    structFromJson(oDocument.object(), &strError);
    return 0;
}
