// Hands out 64-bit viewer object and viewer ids and reuses released ones after a reserve of the
// most recently released; safe to use from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Dremm::Orlex::QtClient {

class ObjectIdAllocator
{
public:
    // Keeps one handed-out id from being handed out again while it lives, also once the id is
    // released: whoever knew the object by that id can tell it is gone. Move-only.
    class Hold
    {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        friend class ObjectIdAllocator;
        Hold(ObjectIdAllocator* pAllocator, std::uint64_t nId) : m_pAllocator(pAllocator), m_nId(nId) {}
        void end();

        ObjectIdAllocator* m_pAllocator = nullptr;
        std::uint64_t m_nId = 0;
    };

    // Ids in excluded are never handed out (fixed ids of objects made elsewhere).
    ObjectIdAllocator(std::uint64_t nBase, std::uint64_t nReserve, std::vector<std::uint64_t> excluded = {});
    ObjectIdAllocator(const ObjectIdAllocator&) = delete;
    ObjectIdAllocator& operator=(const ObjectIdAllocator&) = delete;

    std::uint64_t allocate();
    // Raises std::invalid_argument for an id never handed out (an excluded one included) or
    // already released.
    void release(std::uint64_t nId);
    // The allocator must outlive the hold (the process-wide ones do).
    Hold hold(std::uint64_t nId);

private:
    bool isExcluded(std::uint64_t nId) const;
    void endHold(std::uint64_t nId);

    const std::uint64_t m_nBase;
    const std::uint64_t m_nReserve;
    std::uint64_t m_nLive = 0;
    std::vector<std::uint64_t> m_released; // in release order
    const std::vector<std::uint64_t> m_excluded; // sorted
    std::uint64_t m_nSkipped = 0;                 // excluded ids passed over so far
    std::map<std::uint64_t, int> m_held;          // id to the number of holds on it
    std::mutex m_mutex;
};

// The process-wide allocator of viewer object ids (base 100, no reserve); it never hands out the
// ship model's fixed vessel ids 40000 + 1000 n + 0..3 for n 0 to 4.
const std::shared_ptr<ObjectIdAllocator>& objectIdAllocator();

// The process-wide allocator of viewer ids (base 0, five released ids held back).
ObjectIdAllocator& viewerIdAllocator();

} // namespace Dremm::Orlex::QtClient
