/*
 * Hands out 64-bit ids counting up from a base, passing over a sorted list of excluded ids, and
 * reuses a released id once more than the reserve of newer unheld releases stand after it. All
 * state sits behind one mutex, and the next fresh id is always base + live + released + skipped,
 * so allocate and release keep that sum in step. A Hold calls back into endHold when it ends or is
 * replaced. The two process-wide instances are built on first use.
 */
#include "OrlexQtClient/ObjectIdAllocator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Dremm::Orlex::QtClient {

namespace {

// Sorted and without duplicates, as the binary search in isExcluded needs.
std::vector<std::uint64_t> sorted(std::vector<std::uint64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The twenty ids 40000 + 1000 n + 0..3 for n 0 to 4, that is 40000..40003, then 41000..41003 and
// so on up to 44003.
std::vector<std::uint64_t> vesselIds()
{
    std::vector<std::uint64_t> ids;
    for (std::uint64_t nVessel = 0; nVessel < 5; ++nVessel)
        for (std::uint64_t nObject = 0; nObject < 4; ++nObject)
            ids.push_back(40000 + 1000 * nVessel + nObject);
    return ids;
}

} // namespace

ObjectIdAllocator::ObjectIdAllocator(std::uint64_t nBase, std::uint64_t nReserve, std::vector<std::uint64_t> excluded)
    : m_nBase(nBase), m_nReserve(nReserve), m_excluded(sorted(std::move(excluded)))
{
}

bool ObjectIdAllocator::isExcluded(std::uint64_t nId) const
{
    return std::binary_search(m_excluded.begin(), m_excluded.end(), nId);
}

std::uint64_t ObjectIdAllocator::allocate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t nReleased = m_released.size();
    // The next fresh id: base 100 with 3 live, 1 released and none skipped gives 104. Taking a
    // released id instead leaves the sum unchanged, since live rises by one as released shrinks by
    // one.
    std::uint64_t nFresh = m_nBase + m_nLive + nReleased + m_nSkipped;
    ++m_nLive;
    // The id with exactly m_nReserve ids released after it; held ids count as not released.
    std::uint64_t nAfter = 0;
    // Walks from the newest release back, passing over held ids and the m_nReserve newest unheld
    // ones: with reserve 5 and releases a..f, none held, f to b are passed and a is taken.
    for (auto it = m_released.end(); it != m_released.begin();) {
        --it;
        if (m_held.count(*it) != 0)
            continue;
        if (nAfter++ < m_nReserve)
            continue;
        const std::uint64_t nId = *it;
        m_released.erase(it);
        return nId;
    }
    // Excluded ids are counted as skipped so the sum stays the next fresh id: reaching 40000 skips
    // four ids and returns 40004.
    while (isExcluded(nFresh)) {
        ++m_nSkipped;
        ++nFresh;
    }
    return nFresh;
}

void ObjectIdAllocator::release(std::uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The upper bound is the next fresh id, so an id at or beyond it was never handed out.
    if (nId < m_nBase || nId >= m_nBase + m_nLive + m_released.size() + m_nSkipped || isExcluded(nId))
        throw std::invalid_argument("ObjectIdAllocator::release - objectid out of range" + std::to_string(nId));
    // A linear search; a released id that is still held stays in this list, so it is found here
    // too.
    if (std::find(m_released.begin(), m_released.end(), nId) != m_released.end())
        throw std::invalid_argument("ObjectIdAllocator::release - objectid already released: " + std::to_string(nId));
    m_released.push_back(nId);
    --m_nLive;
}

ObjectIdAllocator::Hold ObjectIdAllocator::hold(std::uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted, so each of several holds on one id ends on its own.
    ++m_held[nId];
    return Hold(this, nId);
}

void ObjectIdAllocator::endHold(std::uint64_t nId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_held.find(nId);
    // An id with no holds is ignored; the entry goes at zero.
    if (it != m_held.end() && --it->second == 0)
        m_held.erase(it);
}

ObjectIdAllocator::Hold::Hold(Hold&& other) noexcept : m_pAllocator(other.m_pAllocator), m_nId(other.m_nId)
{
    // The source gives up its pointer so only this object calls endHold.
    other.m_pAllocator = nullptr;
}

ObjectIdAllocator::Hold& ObjectIdAllocator::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        // Ends the hold this object had before taking over the other's.
        end();
        m_pAllocator = other.m_pAllocator;
        m_nId = other.m_nId;
        other.m_pAllocator = nullptr;
    }
    return *this;
}

ObjectIdAllocator::Hold::~Hold()
{
    end();
}

void ObjectIdAllocator::Hold::end()
{
    if (m_pAllocator)
        m_pAllocator->endHold(m_nId);
    m_pAllocator = nullptr;
}

const std::shared_ptr<ObjectIdAllocator>& objectIdAllocator()
{
    // Built once, on the first call, as a function-local static.
    static const std::shared_ptr<ObjectIdAllocator> s_pAllocator = std::make_shared<ObjectIdAllocator>(100, 0, vesselIds());
    return s_pAllocator;
}

ObjectIdAllocator& viewerIdAllocator()
{
    static ObjectIdAllocator s_allocator(0, 5);
    return s_allocator;
}

} // namespace Dremm::Orlex::QtClient
