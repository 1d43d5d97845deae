// The outgoing end of a viewer connection: a byte sink written one whole message at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Dremm::Orlex::QtClient {

class IWriter
{
public:
    virtual ~IWriter() = default;
    // True only when all count bytes were written.
    virtual bool write(const void* pBytes, std::size_t nCount) = 0;
    // Writes what the sink takes at once, without waiting; the bytes written. A failure is left
    // to the next write. By default nothing is taken.
    virtual std::size_t writeNow(const void* /*pBytes*/, std::size_t /*nCount*/) { return 0; }
    // Makes a write waiting in another thread, and every later one, fail. By default nothing: a
    // waiting write ends only when the sink takes its bytes.
    virtual void interrupt() {}
    // Bytes written that the reading end has not taken yet; 0 where the sink does not tell.
    virtual std::size_t untaken() const { return 0; }
    // Bytes the sink has taken in so far, of whole and partial writes alike, counted as it takes
    // them; nothing where it does not count.
    virtual std::optional<std::uint64_t> accepted() const { return std::nullopt; }
    virtual bool isValid() const = 0;
};

} // namespace Dremm::Orlex::QtClient
