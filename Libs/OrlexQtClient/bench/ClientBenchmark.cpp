// Messages per second through a socket pair, in both directions, for small messages and for a
// buffer of 100,000 points; for incoming messages also the read calls per message, batched and one
// message per write. Then the time from a send to the peer's read of its last byte, at 100
// messages/s and at full speed, the memory held after a burst, a server that stops reading, and
// the stand-in server's memory under a flood (needs Tavrin.Dremm.Orlex.exe in $CORV_BIN_DIR, else
// that one is skipped).
#include "proc_status.h"
#include "system_call_cost.h"
#include "OrlexProtocol/codec/CompactBinaryWriter.h"
#include "OrlexQtClient/MessageReader.h"
#include "OrlexQtClient/MessageWriterThread.h"
#include "OrlexQtClient/Pipes.h"

#include "platform/socket_io.h"

#include <benchmark/benchmark.h>

#include "OrlexQtClient/MessageClient.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "orlex_standin/control.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>

namespace QC = Dremm::Orlex::QtClient;
namespace O = Tavrin::Dremm::Orlex;
namespace Q = Tavrin::Dremm::Orlex::Extensions::Quennet;

namespace {

struct SocketPair
{
    platform::UniqueFd client;
    platform::UniqueFd peer;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        client.reset(fds[0]);
        peer.reset(fds[1]);
    }
};

template <typename T>
QByteArray encode(const T& payload)
{
    bond::OutputBuffer buffer;
    QC::CompactBinaryWriter writer(buffer, 1);
    QC::serializeMessage(writer, QC::schemaTypeName<T>(), Dremm::Orlex::Schema::structDef<T>(), &payload);
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<int>(buffer.size()));
}

O::MouseMovedMessage smallIncoming()
{
    O::MouseMovedMessage message;
    message.ViewerId = 0;
    message.ObjectId.set() = 1234;
    message.Position.set().X = 512345.25;
    message.Position.value().Y = 6543210.5;
    message.Position.value().Z = -42.0;
    return message;
}

O::QueryTerrainElevationsResponseMessage pointsIncoming()
{
    O::QueryTerrainElevationsResponseMessage message;
    message.Results.resize(100000);
    for (std::size_t n = 0; n < message.Results.size(); ++n)
        message.Results[n] = -20.0 - 0.001 * static_cast<double>(n);
    return message;
}

O::PositionUpdateMessage smallOutgoing()
{
    O::PositionUpdateMessage message;
    message.ObjectIds.push_back(40000);
    O::PositionData position;
    position.X = 512345.25;
    position.Y = 6543210.5;
    message.Positions.push_back(position);
    return message;
}

Q::AddToPointBufferMessage pointsOutgoing()
{
    Q::AddToPointBufferMessage message;
    message.Id = 200;
    message.Positions.resize(3 * 100000);
    for (std::size_t n = 0; n < message.Positions.size(); ++n)
        message.Positions[n] = 0.5 * static_cast<double>(n);
    return message;
}

// Counts what the reader delivers and wakes the benchmark when a target is reached.
class Counter : public QC::IMessageReceiver
{
public:
    void messageReceived(std::shared_ptr<const QC::IMessage>) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    void waitFor(std::uint64_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }
    std::uint64_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_count = 0;
};

// The server writes batches of one encoded message; the client's reader thread decodes them.
void receive(benchmark::State& state, const QByteArray& message, int perBatch)
{
    SocketPair events;
    auto pipe = std::make_shared<QC::PipeReader>(std::move(events.client), "benchOut");
    Counter counter;
    QC::MessageReader reader(pipe, 1);
    reader.addMessageReceiver(&counter);

    QByteArray batch;
    for (int n = 0; n < perBatch; ++n)
        batch += message;
    std::uint64_t delivered = 0;
    const std::size_t fillsBefore = pipe->fillCount();
    for (auto _ : state) {
        if (platform::writeAll(events.peer.get(), batch.constData(), static_cast<std::size_t>(batch.size())).status
            != platform::IoStatus::Ok) {
            state.SkipWithError("write failed");
            break;
        }
        delivered += static_cast<std::uint64_t>(perBatch);
        counter.waitFor(delivered);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(delivered));
    state.SetBytesProcessed(static_cast<std::int64_t>(delivered) * message.size());
    state.counters["reads/msg"] = delivered ? double(pipe->fillCount() - fillsBefore) / double(delivered) : 0.0;
    state.counters["bytes/msg"] = message.size();
}

// Senders queue batches; the writer thread serialises and writes each message with one call; the
// server drains. An iteration ends when the server has every byte of its batch.
template <typename T>
void send(benchmark::State& state, const T& payload, int perBatch)
{
    SocketPair requests;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t drained = 0;
    std::thread drain([&] {
        QByteArray buffer;
        for (;;) {
            buffer.resize(0);
            if (platform::readAvailable(requests.peer.get(), buffer, std::chrono::milliseconds(-1), 1 << 20).status
                != platform::IoStatus::Ok)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            drained += static_cast<std::uint64_t>(buffer.size());
            changed.notify_all();
        }
    });
    const auto messageSize = static_cast<std::uint64_t>(encode(payload).size());
    auto writer = std::make_shared<QC::MessageWriter>(
        std::make_shared<QC::PipeWriter>(std::move(requests.client), "bench"), 1);
    std::uint64_t sent = 0;
    {
        QC::MessageWriterThread thread(writer);
        const std::string name = QC::schemaTypeName<T>();
        for (auto _ : state) {
            for (int n = 0; n < perBatch; ++n)
                thread.post(std::make_unique<QC::OutputMessage<T>>(name, payload));
            sent += static_cast<std::uint64_t>(perBatch);
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return drained >= sent * messageSize; });
        }
    }
    platform::wakeBlockedIo(requests.peer.get());
    drain.join();
    if (writer->hasFailed())
        state.SkipWithError("write failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
    state.SetBytesProcessed(static_cast<std::int64_t>(sent * messageSize));
    state.counters["bytes/msg"] = static_cast<double>(messageSize);
}

void BM_ReceiveSmall(benchmark::State& state)
{
    receive(state, encode(smallIncoming()), 1000);
}

// One message per write, as events arrive from the server.
void BM_ReceiveSmallOnePerWrite(benchmark::State& state)
{
    receive(state, encode(smallIncoming()), 1);
}

O::PositionUpdateMessage fiveObjects()
{
    O::PositionUpdateMessage message;
    for (int n = 0; n < 5; ++n) {
        message.ObjectIds.push_back(40000 + static_cast<std::uint64_t>(n));
        O::PositionData position;
        position.X = 512345.25 + n;
        position.Y = 6543210.5 - n;
        position.Z = -3.5;
        message.Positions.push_back(position);
    }
    return message;
}

std::size_t residentBytes(qint64 pid = 0)
{
    return static_cast<std::size_t>(std::max<qint64>(0, corvtest::processStatusKb("VmRSS", pid))) * 1024;
}

// The peer side of a request socket: notes when the last byte of each message (all of one size)
// has been read.
class TimedDrain
{
public:
    using Clock = std::chrono::steady_clock;
    TimedDrain(platform::UniqueFd fd, std::size_t messageSize, std::size_t expected)
        : m_fd(std::move(fd)), m_size(messageSize), m_arrived(expected)
    {
        m_thread = std::thread([this] {
            QByteArray buffer;
            std::uint64_t bytes = 0;
            for (;;) {
                buffer.resize(0);
                if (platform::readAvailable(m_fd.get(), buffer, std::chrono::milliseconds(-1), 1 << 20).status
                    != platform::IoStatus::Ok)
                    return;
                const auto now = Clock::now();
                bytes += static_cast<std::uint64_t>(buffer.size());
                const std::size_t complete = std::min<std::size_t>(bytes / m_size, m_arrived.size());
                for (std::size_t n = m_done; n < complete; ++n)
                    m_arrived[n] = now;
                m_done = complete;
                m_count.store(complete);
            }
        });
    }
    ~TimedDrain()
    {
        platform::wakeBlockedIo(m_fd.get());
        m_thread.join();
    }
    bool waitFor(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const auto end = Clock::now() + limit;
        while (m_count.load() < count) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }
    const std::vector<Clock::time_point>& arrived() const { return m_arrived; }

private:
    platform::UniqueFd m_fd;
    std::size_t m_size;
    std::vector<Clock::time_point> m_arrived;
    std::size_t m_done = 0;
    std::atomic<std::size_t> m_count{0};
    std::thread m_thread;
};

// Counts the calls that reach the socket: writes per message show whether messages were batched.
class CountingWriter : public QC::IWriter
{
public:
    explicit CountingWriter(platform::UniqueFd fd) : m_pipe(std::move(fd), "bench") {}
    bool write(const void* pBytes, std::size_t nCount) override
    {
        m_writes.fetch_add(1, std::memory_order_relaxed);
        return m_pipe.write(pBytes, nCount);
    }
    std::size_t writeNow(const void* pBytes, std::size_t nCount) override
    {
        m_writes.fetch_add(1, std::memory_order_relaxed);
        return m_pipe.writeNow(pBytes, nCount);
    }
    bool isValid() const override { return m_pipe.isValid(); }
    std::size_t writes() const { return m_writes.load(); }

private:
    QC::PipeWriter m_pipe;
    std::atomic<std::size_t> m_writes{0};
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// 100 messages/s of a 5-object position update: send -> the peer has read the last byte.
void BM_LatencyAt100PerSecond(benchmark::State& state)
{
    constexpr std::size_t kMessages = 300;
    const O::PositionUpdateMessage payload = fiveObjects();
    const std::size_t size = static_cast<std::size_t>(encode(payload).size());
    for (auto _ : state) {
        SocketPair requests;
        TimedDrain drain(std::move(requests.peer), size, kMessages);
        auto pipe = std::make_shared<CountingWriter>(std::move(requests.client));
        auto writer = std::make_shared<QC::MessageWriter>(pipe, 1);
        std::vector<TimedDrain::Clock::time_point> sent(kMessages);
        {
            QC::MessageWriterThread thread(writer);
            auto next = TimedDrain::Clock::now();
            for (std::size_t n = 0; n < kMessages; ++n) {
                std::this_thread::sleep_until(next);
                sent[n] = TimedDrain::Clock::now();
                thread.post(std::make_unique<QC::OutputMessage<O::PositionUpdateMessage>>(
                    QC::schemaTypeName<O::PositionUpdateMessage>(), payload));
                next += std::chrono::milliseconds(10);
            }
            drain.waitFor(kMessages);
        }
        std::vector<double> us;
        for (std::size_t n = 0; n < kMessages; ++n)
            us.push_back(std::chrono::duration<double, std::micro>(drain.arrived()[n] - sent[n]).count());
        state.counters["p50_us"] = percentile(us, 0.5);
        state.counters["p99_us"] = percentile(us, 0.99);
        state.counters["max_us"] = percentile(us, 1.0);
        state.counters["writes_per_msg"] = static_cast<double>(pipe->writes()) / static_cast<double>(kMessages);
    }
}

// A burst of 1,000,000 small messages from one thread at full speed: messages per second, the
// longest wait of a message against the time a queue block takes to drain, and the memory
// held after the burst against before it.
void BM_FullSpeedBurst(benchmark::State& state)
{
    constexpr std::size_t kMessages = 1000000;
    const O::PositionUpdateMessage payload = smallOutgoing();
    const std::size_t size = static_cast<std::size_t>(encode(payload).size());
    for (auto _ : state) {
        SocketPair requests;
        TimedDrain drain(std::move(requests.peer), size, kMessages);
        auto writer = std::make_shared<QC::MessageWriter>(std::make_shared<QC::PipeWriter>(std::move(requests.client), "bench"), 1);
        std::vector<TimedDrain::Clock::time_point> sent(kMessages);
        const std::size_t before = residentBytes();
        double seconds = 0;
        {
            QC::MessageWriterThread thread(writer);
            const auto start = TimedDrain::Clock::now();
            const std::string name = QC::schemaTypeName<O::PositionUpdateMessage>();
            for (std::size_t n = 0; n < kMessages; ++n) {
                sent[n] = TimedDrain::Clock::now();
                thread.post(std::make_unique<QC::OutputMessage<O::PositionUpdateMessage>>(name, payload));
            }
            drain.waitFor(kMessages);
            seconds = std::chrono::duration<double>(drain.arrived().back() - start).count();
        }
        const std::size_t after = residentBytes();
        double longest = 0;
        for (std::size_t n = 0; n < kMessages; ++n)
            longest = std::max(longest, std::chrono::duration<double, std::milli>(drain.arrived()[n] - sent[n]).count());
        const double bytesPerSecond = static_cast<double>(kMessages * size) / seconds;
        state.counters["msgs_per_s"] = static_cast<double>(kMessages) / seconds;
        state.counters["max_wait_ms"] = longest;
        state.counters["block_drain_ms"] = 1000.0 * static_cast<double>(QC::MessageWriterThread::kBlockBytes) / bytesPerSecond;
        state.counters["rss_growth_MB"] = (static_cast<double>(after) - static_cast<double>(before)) / 1e6;
    }
}

// A burst of 1,000,000 five-object position updates from one thread at full speed through the
// writer thread, and the peer in the same run: a bare loop writing the same encoded message to the
// same kind of socket, one write a message. Both end when the peer has read the last byte.
void BM_BurstFiveObjects(benchmark::State& state)
{
    constexpr std::size_t kMessages = 1000000;
    const O::PositionUpdateMessage payload = fiveObjects();
    const QByteArray encoded = encode(payload);
    const std::size_t size = static_cast<std::size_t>(encoded.size());
    for (auto _ : state) {
        double bareSeconds = 0;
        {
            SocketPair requests;
            TimedDrain drain(std::move(requests.peer), size, kMessages);
            const auto start = TimedDrain::Clock::now();
            for (std::size_t n = 0; n < kMessages; ++n) {
                if (platform::writeAll(requests.client.get(), encoded.constData(), size).status != platform::IoStatus::Ok) {
                    state.SkipWithError("bare write failed");
                    return;
                }
            }
            drain.waitFor(kMessages);
            bareSeconds = std::chrono::duration<double>(drain.arrived().back() - start).count();
        }
        double seconds = 0;
        std::size_t writes = 0;
        {
            SocketPair requests;
            TimedDrain drain(std::move(requests.peer), size, kMessages);
            auto pipe = std::make_shared<CountingWriter>(std::move(requests.client));
            auto writer = std::make_shared<QC::MessageWriter>(pipe, 1);
            {
                QC::MessageWriterThread thread(writer);
                const auto start = TimedDrain::Clock::now();
                const std::string name = QC::schemaTypeName<O::PositionUpdateMessage>();
                for (std::size_t n = 0; n < kMessages; ++n)
                    thread.post(std::make_unique<QC::OutputMessage<O::PositionUpdateMessage>>(name, payload));
                drain.waitFor(kMessages);
                seconds = std::chrono::duration<double>(drain.arrived().back() - start).count();
            }
            if (writer->hasFailed()) {
                state.SkipWithError("write failed");
                return;
            }
            writes = pipe->writes();
        }
        state.counters["msgs_per_s"] = static_cast<double>(kMessages) / seconds;
        state.counters["bare_msgs_per_s"] = static_cast<double>(kMessages) / bareSeconds;
        state.counters["ratio_to_bare"] = bareSeconds / seconds;
        state.counters["writes_per_msg"] = static_cast<double>(writes) / static_cast<double>(kMessages);
        state.counters["bytes_per_msg"] = static_cast<double>(size);
    }
}

// A server that stops reading: depth-tail pings (AddToPointBuffer of 1200 soundings, 29 KB) are
// posted from one thread, at full speed (argument 0) or so many a second, until the queue passes
// its bound and the writer fails, then 3,000 more (dropped). The longest time one post took, the
// page faults the posting thread took, the process's memory at the bound against before, and the
// time from the bound to the loss report (the worker's write to the stalled peer ends at the
// pipe's write limit, 10 s here). The floor: each post is followed by a step timed alike that
// makes the same message and serialises it into one reused buffer (the post without its queue),
// so both see the machine at the same moments.
double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The calling thread's page faults and context switches so far: voluntary ones (it slept: a
// lock, a wait) and involuntary ones (the scheduler gave its CPU to another thread).
struct ThreadCounts {
    long faults = 0;
    long voluntary = 0;
    long involuntary = 0;
};
ThreadCounts threadCounts()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_minflt + usage.ru_majflt, usage.ru_nvcsw, usage.ru_nivcsw};
}

// Each step's wall time, and the longest one's own CPU time and page faults.
class StepTimes
{
public:
    template <typename Step>
    void time(Step&& step)
    {
        const ThreadCounts before = threadCounts();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuUs();
        step();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        const double cpuUs = threadCpuUs() - cpuStart;
        const ThreadCounts after = threadCounts();
        const long stepFaults = after.faults - before.faults;
        faults += stepFaults;
        if (us > longestUs) {
            longestUs = us;
            longestAt = m_us.size();
            longestCpuUs = cpuUs;
            longestFaults = stepFaults;
        }
        if (us > 1000) {
            ++overMs;
            offCpuOverMsUs += std::max(0.0, us - cpuUs);
            if (after.voluntary > before.voluntary)
                ++overMsSlept;
            else if (after.involuntary > before.involuntary)
                ++overMsPreempted;
        }
        m_us.push_back(us);
    }
    std::size_t steps() const { return m_us.size(); }
    double p999()
    {
        std::sort(m_us.begin(), m_us.end());
        return m_us.empty() ? 0.0 : m_us[m_us.size() * 999 / 1000];
    }

    double longestUs = 0;
    double longestCpuUs = 0;
    std::size_t longestAt = 0;
    long faults = 0;
    long longestFaults = 0;
    std::size_t overMs = 0; // steps over 1 ms
    // Of those: steps in which the thread slept (a lock or another wait), steps in which it only
    // lost its CPU to another thread, and their time off the CPU in all.
    std::size_t overMsSlept = 0;
    std::size_t overMsPreempted = 0;
    double offCpuOverMsUs = 0;

private:
    std::vector<double> m_us;
};

// Sleeps until the next step of 'perSecond' a second; none at 0.
class Pace
{
public:
    explicit Pace(std::int64_t perSecond)
        : m_interval(perSecond > 0 ? std::chrono::nanoseconds(1000000000 / perSecond) : std::chrono::nanoseconds(0))
    {
    }
    void wait()
    {
        if (m_interval.count() == 0)
            return;
        std::this_thread::sleep_until(m_next);
        m_next += m_interval;
    }

private:
    std::chrono::nanoseconds m_interval;
    std::chrono::steady_clock::time_point m_next = std::chrono::steady_clock::now();
};

void BM_StalledServer(benchmark::State& state)
{
    Q::AddToPointBufferMessage ping;
    ping.Id = 300;
    ping.Positions.assign(3 * 1200, 1.5);
    const std::string name = QC::schemaTypeName<Q::AddToPointBufferMessage>();
    for (auto _ : state) {
        // The machine's cost of a bare system call, before and after: machines far apart in it
        // gave far apart page faults and long posts.
        corvtest::SystemCallCost systemCall;
        systemCall.measure();
        SocketPair requests; // the peer never reads
        // The write limit outlasts the time to the bound on a loaded machine too: at 2,000 a second
        // the bound comes after about 5 s; at full speed after 0.5 s on a quiet machine and after
        // more than 2 s under load.
        const std::chrono::milliseconds limit(10000);
        auto writer = std::make_shared<QC::MessageWriter>(std::make_shared<QC::PipeWriter>(std::move(requests.client), "bench", limit), 1);
        const std::size_t before = residentBytes();
        std::size_t atBound = 0;
        std::size_t largestQueue = 0;
        std::size_t boundPost = 0;
        StepTimes posts;
        StepTimes floor;
        bond::OutputBuffer floorBuffer(QC::MessageWriterThread::kBlockBytes);
        TimedDrain::Clock::time_point boundAt;
        {
            QC::MessageWriterThread thread(writer);
            std::size_t droppedPosts = 0;
            bool bound = false;
            Pace pace(state.range(0));
            while (droppedPosts < 3000) {
                pace.wait();
                posts.time([&] { thread.post(std::make_unique<QC::OutputMessage<Q::AddToPointBufferMessage>>(name, ping)); });
                floor.time([&] {
                    const auto message = std::make_unique<QC::OutputMessage<Q::AddToPointBufferMessage>>(name, ping);
                    floorBuffer.clear();
                    QC::CompactBinaryWriter floorWriter(floorBuffer, 1);
                    message->serialize(floorWriter);
                });
                const std::size_t queued = thread.queuedBytes();
                largestQueue = std::max(largestQueue, queued);
                if (!bound && queued == largestQueue && queued + 64 * 1024 > QC::MessageWriterThread::kQueueBound) {
                    atBound = residentBytes();
                    bound = true;
                    boundPost = posts.steps();
                    boundAt = TimedDrain::Clock::now();
                }
                if (bound)
                    ++droppedPosts;
                else if (writer->hasFailed())
                    break;
            }
            if (!bound) {
                state.SkipWithError("the write limit ended the link before the queue reached its bound");
                return;
            }
            while (!writer->hasFailed())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        systemCall.measure();
        state.counters["syscall_us"] = systemCall.medianUs();
        state.counters["longest_post_us"] = posts.longestUs;
        // The CPU time the posting thread spent in that post: far below its wall time, the thread
        // waited (descheduled, or a lock). On a virtual machine time the host spends for the
        // thread (its first touches of new memory among it) can count as the thread's own: the
        // floor beside each post shows what the machine gives a bare copy at the same moments.
        state.counters["longest_post_cpu_us"] = posts.longestCpuUs;
        // Page faults the posting thread took in its posts, and in the longest.
        state.counters["post_page_faults"] = static_cast<double>(posts.faults);
        state.counters["longest_post_page_faults"] = static_cast<double>(posts.longestFaults);
        // Where the longest post fell, in posts from the bound (negative: before it), and the
        // 99.9th percentile of all posts.
        state.counters["longest_post_from_bound"] = static_cast<double>(posts.longestAt) - static_cast<double>(boundPost);
        state.counters["p999_post_us"] = posts.p999();
        state.counters["posts"] = static_cast<double>(posts.steps());
        state.counters["posts_over_1ms"] = static_cast<double>(posts.overMs);
        state.counters["floor_longest_us"] = floor.longestUs;
        state.counters["floor_longest_cpu_us"] = floor.longestCpuUs;
        state.counters["floor_page_faults"] = static_cast<double>(floor.faults);
        state.counters["floor_p999_us"] = floor.p999();
        state.counters["floor_over_1ms"] = static_cast<double>(floor.overMs);
        // Why the steps over 1 ms took long: slept (a lock, a wait) or only preempted.
        state.counters["posts_over_1ms_slept"] = static_cast<double>(posts.overMsSlept);
        state.counters["posts_over_1ms_preempted"] = static_cast<double>(posts.overMsPreempted);
        state.counters["posts_over_1ms_off_cpu_ms"] = posts.offCpuOverMsUs / 1e3;
        state.counters["floor_over_1ms_slept"] = static_cast<double>(floor.overMsSlept);
        state.counters["floor_over_1ms_preempted"] = static_cast<double>(floor.overMsPreempted);
        state.counters["largest_queue_MB"] = static_cast<double>(largestQueue) / 1e6;
        state.counters["rss_growth_at_bound_MB"] = (static_cast<double>(atBound) - static_cast<double>(before)) / 1e6;
        state.counters["loss_after_bound_ms"] =
            std::chrono::duration<double, std::milli>(TimedDrain::Clock::now() - boundAt).count();
    }
}

// A server that reads steadily at state.range(0) bytes a second, the pipe's own write limit
// (30 s) and depth-tail pings queued far beyond what it reads in the run
// ($SLOW_READER_SECONDS, 100 s unless set): whether the server is still there at the end
// ("kept"), what it read and when the loss came.
void BM_SlowReader(benchmark::State& state)
{
    const double bytesPerSecond = static_cast<double>(state.range(0));
    const double seconds = qEnvironmentVariableIsSet("SLOW_READER_SECONDS") ? qgetenv("SLOW_READER_SECONDS").toDouble() : 100.0;
    Q::AddToPointBufferMessage ping;
    ping.Id = 300;
    ping.Positions.assign(3 * 1200, 1.5);
    const std::string name = QC::schemaTypeName<Q::AddToPointBufferMessage>();
    for (auto _ : state) {
        SocketPair requests;
        auto writer = std::make_shared<QC::MessageWriter>(std::make_shared<QC::PipeWriter>(std::move(requests.client), "bench"), 1);
        // Ten reads a second, each of what a tenth of a second is owed.
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> read{0};
        std::thread reader([&] {
            const auto start = std::chrono::steady_clock::now();
            std::vector<char> buffer(1 << 20);
            while (!stop) {
                const double owed = bytesPerSecond * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (owed > static_cast<double>(read)) {
                    const std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(owed) - read);
                    const platform::IoResult result = platform::readSome(requests.peer.get(), buffer.data(), n, std::chrono::milliseconds(100));
                    if (result.status == platform::IoStatus::Closed)
                        return;
                    read += result.bytes;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        double lostAfter = -1;
        {
            QC::MessageWriterThread thread(writer);
            const std::size_t pings = static_cast<std::size_t>(bytesPerSecond * seconds / 29000.0) + 40;
            for (std::size_t n = 0; n < pings; ++n)
                thread.post(std::make_unique<QC::OutputMessage<Q::AddToPointBufferMessage>>(name, ping));
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds) && !writer->hasFailed())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (writer->hasFailed())
                lostAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.counters["kept"] = writer->hasFailed() ? 0 : 1;
            stop = true;
            reader.join();
            requests.peer.reset(); // ends the writer's wait for the rest
        }
        state.counters["read_KB"] = static_cast<double>(read) / 1e3;
        state.counters["lost_after_s"] = lostAfter;
    }
}

// The stand-in server's resident memory, sampled while a client floods it through the writer
// thread with position updates of five objects it was told to create, and the messages it reads a
// second; the server is not lost ("lost" 0) and reads every update.
void BM_StandinServerMemory(benchmark::State& state)
{
    for (auto _ : state) {
        // The pipes and the stand-in's log (about 900 MB) in a folder of the run's own, removed after it.
        QTemporaryDir pipes;
        qputenv("DREMM_PIPE_DIR", pipes.path().toUtf8());
        orlex_standin::StandinProcess::Options options;
        options.pipeName = QStringLiteral("benchFlood");
        orlex_standin::StandinProcess server(options);
        if (!server.start()) {
            state.SkipWithError("stand-in server did not start (set CORV_BIN_DIR)");
            return;
        }
        std::atomic<bool> done{false};
        std::size_t peak = 0;
        std::size_t last = 0; // the last sample while the server still ran
        std::thread sampler([&] {
            while (!done) {
                const std::size_t now = residentBytes(server.pid());
                if (now > 0)
                    last = now;
                peak = std::max(peak, now);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto begin = std::chrono::steady_clock::now();
        Counter errors;
        double postSeconds = 0;
        std::size_t largestQueue = 0;
        {
            QC::MessageClient client("benchFlood");
            client.dispatcher()->enableWriterThread();
            client.dispatcher()->addErrorReceiver(&errors);
            const O::PositionUpdateMessage payload = fiveObjects();
            // The objects exist before they move, as the program creates a vessel's.
            for (std::uint64_t id : payload.ObjectIds) {
                O::CreateCubeMessage cube;
                cube.Id = id;
                cube.Layer.set("Vessels");
                client.dispatcher()->sendMessage(cube);
            }
            for (int n = 0; n < 1000000; ++n) {
                client.dispatcher()->sendMessage(payload);
                if (n % 1000 == 0)
                    largestQueue = std::max(largestQueue, client.dispatcher()->queuedBytes());
            }
            Q::AddToPointBufferMessage points = pointsOutgoing();
            for (int n = 0; n < 20; ++n)
                client.dispatcher()->sendMessage(points);
            postSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        } // the close handshake ends after the server has read everything
        // Messages the server read a second: the close handshake ends once it has read them all.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        done = true;
        sampler.join();
        state.counters["server_peak_MB"] = static_cast<double>(peak) / 1e6;
        state.counters["server_last_MB"] = static_cast<double>(last) / 1e6;
        state.counters["server_read_msgs_per_s"] = 1000025.0 / seconds;
        state.counters["posted_msgs_per_s"] = 1000025.0 / postSeconds;
        state.counters["lost"] = errors.count() > 0 ? 1 : 0;
        state.counters["largest_queue_MB"] = static_cast<double>(largestQueue) / 1e6;
        // The updates the server logged as read, once it has ended and written its log out.
        server.terminate();
        server.waitForExit();
        QFile log(server.logPath());
        std::size_t updates = 0;
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray type = "\"Tavrin.Dremm.Orlex.PositionUpdateMessage\"";
            while (!log.atEnd())
                updates += log.readLine().contains(type) ? 1 : 0;
        }
        state.counters["updates_read"] = static_cast<double>(updates);
    }
}

void BM_ReceivePointBuffer(benchmark::State& state)
{
    receive(state, encode(pointsIncoming()), 1);
}

void BM_SendSmall(benchmark::State& state)
{
    send(state, smallOutgoing(), 1000);
}

void BM_SendPointBuffer(benchmark::State& state)
{
    send(state, pointsOutgoing(), 1);
}

} // namespace

BENCHMARK(BM_ReceiveSmall)->UseRealTime();
BENCHMARK(BM_ReceiveSmallOnePerWrite)->UseRealTime();
BENCHMARK(BM_ReceivePointBuffer)->UseRealTime();
BENCHMARK(BM_SendSmall)->UseRealTime();
BENCHMARK(BM_SendPointBuffer)->UseRealTime();
BENCHMARK(BM_LatencyAt100PerSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSpeedBurst)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstFiveObjects)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StalledServer)->Arg(0)->Arg(2000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandinServerMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowReader)->Arg(8192)->Arg(2048)->Arg(1024)->Arg(512)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
