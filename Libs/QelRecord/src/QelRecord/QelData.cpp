/*
 * Encodes a record's five text fields as a CBOR map and decodes such maps from untrusted bytes.
 * serialize writes a definite five-pair map, with the binary payload carried as base64 text.
 * deserialize walks the input with CborReader, keeps the first text value of each known key, skips
 * every other item and then decodes the base64. CborReader advances only through take, which
 * checks the remaining length, and every decoding error throws CborError; deserialize catches it
 * and returns null with a warning. packDefaultVessel and packForEdge fill a record from a path,
 * using splitName, and serialize it.
 */
#include "QelRecord/QelData.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// ---- writing ----------------------------------------------------------------------------------

void appendHead(QByteArray& baOut, unsigned nMajor, std::uint64_t nValue)
{
    // The major type fills the top three bits of the head byte; for example, major 3 (text) gives
    // 0x60.
    const char cMajor = static_cast<char>(nMajor << 5);
    // Arguments 0 to 23 fit in the low five bits of the head byte itself, so the key "Data" (4
    // bytes) gets the single head byte 0x64.
    if (nValue < 24) {
        baOut.append(static_cast<char>(cMajor | static_cast<char>(nValue)));
        return;
    }
    // The default is an 8-byte argument (info 27), and the branches below pick the shortest width
    // that fits; for example, 300 takes info 25 and the two bytes 0x01 0x2C.
    int nBytes = 8;
    char cInfo = 27;
    if (nValue <= 0xFF) {
        nBytes = 1;
        cInfo = 24;
    } else if (nValue <= 0xFFFF) {
        nBytes = 2;
        cInfo = 25;
    } else if (nValue <= 0xFFFFFFFFu) {
        nBytes = 4;
        cInfo = 26;
    }
    baOut.append(static_cast<char>(cMajor | cInfo));
    // Writes the argument bytes big-endian, most significant byte first.
    for (int n = nBytes - 1; n >= 0; --n)
        baOut.append(static_cast<char>((nValue >> (8 * n)) & 0xFF));
}

void appendText(QByteArray& baOut, const char* pText, int nSize)
{
    // nSize counts the UTF-8 bytes, not the characters.
    appendHead(baOut, 3, static_cast<std::uint64_t>(nSize));
    baOut.append(pText, nSize);
}

void appendText(QByteArray& baOut, const QByteArray& baUtf8)
{
    appendText(baOut, baUtf8.constData(), baUtf8.size());
}

// ---- reading ----------------------------------------------------------------------------------

class CborError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds the recursion in skip, so deeply nested input throws instead of exhausting the stack.
constexpr int s_nMaxDepth = 64;

// A reader over untrusted bytes: every length is checked against what is left before use.
class CborReader {
public:
    // m_nLeft counts the bytes not yet consumed.
    CborReader(const char* pData, std::size_t nSize) : m_p(reinterpret_cast<const unsigned char*>(pData)), m_nLeft(nSize) {}

    struct Head {
        unsigned nMajor;
        unsigned nInfo;
        std::uint64_t nValue; // argument; meaningless when nInfo == 31 (indefinite)
    };

    Head head()
    {
        // take(1) throws on an exhausted input, so a head is never read past the end.
        const unsigned char c = take(1)[0];
        Head oHead{static_cast<unsigned>(c >> 5), static_cast<unsigned>(c & 0x1F), 0};
        if (oHead.nInfo < 24) {
            oHead.nValue = oHead.nInfo;
        } else if (oHead.nInfo <= 27) {
            // Info values 24 to 27 select 1, 2, 4 or 8 argument bytes; for example, info 26 gives
            // 1 << 2 = 4 bytes.
            const std::size_t nBytes = std::size_t(1) << (oHead.nInfo - 24);
            const unsigned char* p = take(nBytes);
            for (std::size_t n = 0; n < nBytes; ++n)
                oHead.nValue = (oHead.nValue << 8) | p[n];
        } else if (oHead.nInfo == 31) {
            // Integers and tags have no indefinite form; strings, arrays and maps do, and major 7
            // uses it as the break.
            if (oHead.nMajor == 0 || oHead.nMajor == 1 || oHead.nMajor == 6)
                throw CborError("indefinite length on an item that has none");
        } else {
            // Info values 28 to 30 are reserved.
            throw CborError("reserved additional information");
        }
        return oHead;
    }

    // Does not consume the byte. At the end of the input it returns false, so a caller's loop
    // reads another head, and that read throws.
    bool atBreak() const { return m_nLeft > 0 && *m_p == 0xFF; }
    void takeBreak() { take(1); }

    // A text or byte string (definite or chunked) of the head's major type. A definite string
    // is not copied: the result refers to the input, which must outlive it.
    QByteArray string(const Head& oHead)
    {
        if (oHead.nInfo != 31) {
            const std::size_t n = checkedSize(oHead.nValue);
            // Half of the largest int keeps the length within what a QByteArray can hold.
            if (n > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2))
                throw CborError("string too long");
            return QByteArray::fromRawData(reinterpret_cast<const char*>(take(n)), static_cast<int>(n));
        }
        QByteArray baOut;
        while (!atBreak()) {
            // Each chunk must be a definite string of the same major type.
            const Head oChunk = head();
            if (oChunk.nMajor != oHead.nMajor || oChunk.nInfo == 31)
                throw CborError("bad chunk in an indefinite string");
            // Chunks are copied because they are joined into one new array.
            baOut.append(bytes(oChunk.nValue));
        }
        takeBreak();
        return baOut;
    }

    // Skips the item whose head has been read.
    void skip(const Head& oHead, int nDepth)
    {
        if (nDepth > s_nMaxDepth)
            throw CborError("nesting too deep");
        switch (oHead.nMajor) {
        // Integers and simple values carry everything in their head, so nothing more is consumed.
        case 0:
        case 1:
        case 7:
            if (oHead.nMajor == 7 && oHead.nInfo == 31)
                throw CborError("unexpected break");
            return;
        case 2:
        case 3:
            if (oHead.nInfo == 31)
                string(oHead);
            else
                take(checkedSize(oHead.nValue));
            return;
        case 4:
        case 5: {
            // A map entry is two items, a key and a value.
            const std::uint64_t nPer = oHead.nMajor == 5 ? 2 : 1;
            if (oHead.nInfo == 31) {
                while (!atBreak())
                    for (std::uint64_t n = 0; n < nPer; ++n)
                        skip(head(), nDepth + 1);
                takeBreak();
                return;
            }
            // Each item takes at least one byte: a count beyond what is left cannot be whole.
            if (oHead.nValue > m_nLeft)
                throw CborError("count beyond the end of the input");
            // The check above bounds the count by the bytes left, and each nested head throws at
            // the end of the input, so a forged large count cannot run on.
            for (std::uint64_t n = 0; n < oHead.nValue * nPer; ++n)
                skip(head(), nDepth + 1);
            return;
        }
        case 6:
            // A tag is followed by exactly one item, which is skipped one level deeper.
            skip(head(), nDepth + 1);
            return;
        default:
            throw CborError("bad major type");
        }
    }

private:
    // Checks the size against the remaining bytes before narrowing it to size_t.
    std::size_t checkedSize(std::uint64_t nSize) const
    {
        if (nSize > m_nLeft)
            throw CborError("length beyond the end of the input");
        return static_cast<std::size_t>(nSize);
    }

    QByteArray bytes(std::uint64_t nSize)
    {
        const std::size_t n = checkedSize(nSize);
        if (n > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2))
            throw CborError("string too long");
        return QByteArray(reinterpret_cast<const char*>(take(n)), static_cast<int>(n));
    }

    // The only place the cursor moves, so every read is bounded here.
    const unsigned char* take(std::size_t n)
    {
        if (n > m_nLeft)
            throw CborError("unexpected end of input");
        const unsigned char* p = m_p;
        m_p += n;
        m_nLeft -= n;
        return p;
    }

    const unsigned char* m_p;
    std::size_t m_nLeft;
};

// Splits at the last "/" or "\": the name after it and the folder before it with "/" separators.
void splitName(const QString& strName, QString& strFile, QString& strFolder)
{
    // Taking the larger index picks the later separator of either kind; for example,
    // "C:\a/b\c.txt" splits at index 6 into the file "c.txt" and the folder "C:/a/b".
    const int nSlash = std::max(strName.lastIndexOf(QLatin1Char('/')), strName.lastIndexOf(QLatin1Char('\\')));
    // A name with no separator counts as being in the current folder.
    if (nSlash < 0) {
        strFile = strName;
        strFolder = QStringLiteral(".");
        return;
    }
    strFile = strName.mid(nSlash + 1);
    strFolder = strName.left(nSlash);
    strFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

QByteArray CQelData::serialize() const
{
    const QByteArray baBase64 = Data.toBase64();
    const QByteArray baType = MessageType.toUtf8();
    const QByteArray baMeta = MetaData.toUtf8();
    const QByteArray baSource = SourcePath.toUtf8();
    const QByteArray baVessel = VesselID.toUtf8();
    QByteArray baOut;
    // The 80 extra bytes cover the map head, the key texts and the length heads.
    baOut.reserve(baBase64.size() + baType.size() + baMeta.size() + baSource.size() + baVessel.size() + 80);
    // Keys in ascending order of their texts, as a map converted from a JSON object has them.
    appendHead(baOut, 5, 5);
    appendText(baOut, "Data", 4);
    appendText(baOut, baBase64);
    appendText(baOut, "MessageType", 11);
    appendText(baOut, baType);
    appendText(baOut, "MetaData", 8);
    appendText(baOut, baMeta);
    appendText(baOut, "SourcePath", 10);
    appendText(baOut, baSource);
    appendText(baOut, "VesselID", 8);
    appendText(baOut, baVessel);
    return baOut;
}

std::shared_ptr<CQelData> CQelData::deserialize(const QByteArray& baInput)
{
    return deserialize(baInput.constData(), static_cast<std::size_t>(baInput.size()));
}

std::shared_ptr<CQelData> CQelData::deserialize(const char* pData, std::size_t nSize)
{
    QString strWarning;
    // The warning is gathered first and logged only when it is not empty.
    const std::shared_ptr<CQelData> poRecord = deserialize(pData, nSize, &strWarning);
    if (!strWarning.isEmpty())
        qWarning().noquote() << strWarning;
    return poRecord;
}

std::shared_ptr<CQelData> CQelData::deserialize(const char* pData, std::size_t nSize, QString* pstrWarning)
{
    try {
        CborReader oReader(pData, nSize);
        auto poRecord = std::make_shared<CQelData>();
        const CborReader::Head oTop = oReader.head();
        // A top-level item that is not a map is still walked to validate it and yields an empty
        // record; for example, the single byte 0x05 gives an empty record, while a malformed item
        // throws and gives null.
        if (oTop.nMajor != 5) {
            oReader.skip(oTop, 0);
            return poRecord;
        }
        // Indexed by field, in the same order as aszKeys.
        bool abSeen[5] = {false, false, false, false, false};
        QByteArray baData;
        auto readPair = [&]() {
            const CborReader::Head oKey = oReader.head();
            // -1 marks an unknown key or a key that is not text.
            int nField = -1;
            if (oKey.nMajor == 3) {
                const QByteArray baKey = oReader.string(oKey);
                static const char* const aszKeys[] = {"Data", "MessageType", "MetaData", "SourcePath", "VesselID"};
                for (int n = 0; n < 5; ++n)
                    if (baKey == aszKeys[n])
                        nField = n;
            } else {
                // A key that is not text is skipped; its value is then skipped as well.
                oReader.skip(oKey, 1);
            }
            const CborReader::Head oValue = oReader.head();
            // The first occurrence of a key counts; values that are not text read as empty.
            if (nField < 0 || abSeen[nField] || oValue.nMajor != 3) {
                // A known key whose first value is not text is still marked as seen, so a later
                // text value for it is ignored; for example, MessageType: 5 followed by
                // MessageType: "x" leaves MessageType empty.
                oReader.skip(oValue, 1);
                if (nField >= 0)
                    abSeen[nField] = true;
                return;
            }
            abSeen[nField] = true;
            const QByteArray baValue = oReader.string(oValue);
            // A NUL would cut a name short where it is used: such a record is refused whole.
            if (nField != 0 && baValue.contains('\0'))
                throw CborError("a NUL character inside a text");
            switch (nField) {
            case 0:
                // baValue may point straight into the input. fromBase64 below builds a new array
                // and fromUtf8 copies, so the record keeps no reference to pData.
                baData = baValue;
                break;
            case 1:
                poRecord->MessageType = QString::fromUtf8(baValue);
                break;
            case 2:
                poRecord->MetaData = QString::fromUtf8(baValue);
                break;
            case 3:
                poRecord->SourcePath = QString::fromUtf8(baValue);
                break;
            default:
                poRecord->VesselID = QString::fromUtf8(baValue);
                break;
            }
        };
        if (oTop.nInfo == 31) {
            while (!oReader.atBreak())
                readPair();
            oReader.takeBreak();
        } else {
            // Each pair takes at least two bytes, so a count larger than the whole input cannot be
            // complete.
            if (oTop.nValue > nSize)
                throw CborError("count beyond the end of the input");
            for (std::uint64_t n = 0; n < oTop.nValue; ++n)
                readPair();
        }
        // Text that is not base64 decodes as far as it goes.
        poRecord->Data = QByteArray::fromBase64(baData);
        return poRecord;
    } catch (const std::exception& oError) {
        if (pstrWarning)
            *pstrWarning = "CQelData::deserialize(): Encountered exception: " + QString::fromUtf8(oError.what());
    } catch (...) {
        if (pstrWarning)
            *pstrWarning = QStringLiteral("CQelData::deserialize(): Encountered some sort of exception");
    }
    // Reached only when an exception was caught.
    return nullptr;
}

QByteArray CQelData::packDefaultVessel(const QString& strPath, const QByteArray& baData)
{
    CQelData oRecord;
    oRecord.VesselID = QStringLiteral("default");
    // The file name becomes MessageType and the folder becomes SourcePath.
    splitName(strPath, oRecord.MessageType, oRecord.SourcePath);
    oRecord.Data = baData;
    return oRecord.serialize();
}

QByteArray CQelData::packForEdge(const QString& strName, const QString& strVessel, const QByteArray& baData)
{
    // The pattern is unanchored, so it matches a drive letter followed by a separator, or two
    // separators in a row, anywhere in the name. For example, "D:\logs\x.qel" gives MessageType
    // "x.qel" and SourcePath "D:/logs", while "x.qel" is stored whole as MessageType.
    static const QRegularExpression s_oRooted(QStringLiteral("([a-zA-Z]:[\\\\/]|[\\\\/]{2})"));
    CQelData oRecord;
    oRecord.VesselID = strVessel;
    if (s_oRooted.match(strName).hasMatch())
        splitName(strName, oRecord.MessageType, oRecord.SourcePath);
    else
        oRecord.MessageType = strName;
    oRecord.Data = baData;
    return oRecord.serialize();
}
