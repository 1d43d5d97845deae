// TIFF bytes of any shape, opened from memory: the key checks answer without fault.
#include "OrlexViewer/GeoTiffHeader.h"

#include <geotiff/xtiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

// Read-only cursor over the fuzzer's input, passed to every libtiff callback as the client handle;
// seekProc may move nPos past nSize, and readProc copes with that.
struct MemoryFile
{
    const std::uint8_t* pData;
    toff_t nSize;
    toff_t nPos;
};

tmsize_t readProc(thandle_t h, void* pBuf, tmsize_t nBytes)
{
    auto* f = static_cast<MemoryFile*>(h);
    // Negative requests and positions at or past the end read nothing, so a seek beyond the buffer
    // makes later reads return 0 instead of copying out of range.
    if (nBytes < 0 || f->nPos >= f->nSize)
        return 0;
    const toff_t nLeft = f->nSize - f->nPos;
    // Copies the smaller of the request and what is left: with 10 bytes left and 64 asked for, 10
    // are copied and returned.
    const toff_t nCopy = static_cast<toff_t>(nBytes) < nLeft ? static_cast<toff_t>(nBytes) : nLeft;
    std::memcpy(pBuf, f->pData + f->nPos, nCopy);
    f->nPos += nCopy;
    return static_cast<tmsize_t>(nCopy);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seekProc(thandle_t h, toff_t nOffset, int nWhence)
{
    auto* f = static_cast<MemoryFile*>(h);
    // Any whence other than SEEK_CUR or SEEK_END counts from the start; the new position is not
    // bounded here, only in readProc.
    toff_t nBase = nWhence == SEEK_CUR ? f->nPos : nWhence == SEEK_END ? f->nSize : 0;
    f->nPos = nBase + nOffset;
    return f->nPos;
}

int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t h)
{
    return static_cast<MemoryFile*>(h)->nSize;
}

// Returning 0 refuses the mapping, so libtiff reads everything through readProc.
int mapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

std::ostringstream* s_pSink = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The key directory printout and the checks' messages would flood the run.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    // Static so the buffer that std::cerr is pointed at outlives every input of the run.
    static std::ostringstream sink;
    s_pSink = &sink;
    std::cerr.rdbuf(sink.rdbuf());
    // Null handlers keep libtiff's own warnings and errors off the console for malformed inputs.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    MemoryFile file{pData, static_cast<toff_t>(nSize), 0};
    std::unique_ptr<TIFF, void (*)(TIFF*)> pTiff(
        XTIFFClientOpen("fuzz.tif", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc),
        XTIFFClose);
    if (!pTiff)
        return 0;
    // Constructing the header reads the key directory; the checks' answers are thrown away, since
    // only getting through them without a fault counts.
    geotiff_header header(pTiff.get());
    std::uint32_t nZone = 0;
    std::int32_t nHemisphere = 0;
    (void)header.getWgs84UtmZone(nZone, nHemisphere);
    (void)header.getUtmProjectionZone(nZone, nHemisphere);
    (void)header.getNad83UtmZone(nZone, nHemisphere);
    (void)header.isGeographicMetersDegrees();
    (void)header.isMercator();
    (void)header.isWebMercator();
    (void)header.projectionDescription();
    // Emptying the sink after each input keeps the captured messages from piling up over a long
    // run.
    if (s_pSink)
        s_pSink->str(std::string());
    return 0;
}
