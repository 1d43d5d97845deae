// Encoding and decoding speed of the codec against protobuf on the same content, and the speed of
// a list of doubles against memcpy. Prints ns per message and the ratio codec / protobuf (medians).
//
// Bodies are measured without the message header, which protobuf has no counterpart of. Decoding
// is measured from memory (codec_decode), and through the path the connection's reader thread
// takes (codec_decode_pipe_path): ReaderInputBuffer over a BufferedReader, PipeReader's base,
// whose receives hand out the bytes 64 KiB at a time as the socket does, into a fresh message
// (codec_decode_pipe_path) and into the previous message (codec_decode_pipe_path_reused), as the
// connection's reader does once the receivers have released it. Protobuf parses from memory into
// a fresh message (protobuf_decode) and into one reused message (protobuf_decode_reused), its
// usual habit in a loop.
#include "MemoryInput.h"
#include "OrlexProtocol/codec/BufferedReader.h"
#include "OrlexProtocol/codec/ReaderInputBuffer.h"

#include "OrlexProtocol/codec/Serializers.h"
#include "OrlexProtocol/codec/StructIO.h"
#include "bench_messages.pb.h"
#include "system_call_cost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

using namespace Tavrin::Dremm::Orlex;
using namespace Tavrin::Dremm::Orlex::Extensions::Quennet;
using Dremm::Orlex::Codec::Reader;
using Dremm::Orlex::Codec::Writer;

namespace
{

// 100000 doubles take 800000 bytes, which the pipe hands out in at least 13 receives of 64 KiB.
constexpr std::size_t kPoints = 100000;

// ---- The content, once for each side ------------------------------------------------------------

PositionData position(double x, double y, double z)
{
    // Each codec builder below has a protobuf twin with the same values, so both sides encode the
    // same content.
    PositionData p;
    p.X = x;
    p.Y = y;
    p.Z = z;
    return p;
}

PositionUpdateMessage positionUpdate()
{
    PositionUpdateMessage m;
    // A single id and a single position make the smallest message, where the cost of each message
    // rather than each byte shows.
    m.ObjectIds = {123};
    m.Positions = {position(652345.25, 6634512.5, -12.75)};
    return m;
}

orlexbench::PositionUpdate positionUpdateProto()
{
    orlexbench::PositionUpdate m;
    m.add_object_ids(123);
    auto* p = m.add_positions();
    p->set_x(652345.25);
    p->set_y(6634512.5);
    p->set_z(-12.75);
    return m;
}

SetCameraDataMessage camera()
{
    SetCameraDataMessage m;
    m.ViewerId = 1;
    // set(value) fills an optional field. Every optional field is set here, and its protobuf
    // counterpart is set too.
    m.TransitionTime.set(0.5);
    m.CameraData.Target.set(4711);
    m.CameraData.TargetPosition.set(position(652345.25, 6634512.5, -12.75));
    m.CameraData.TrackObject.set(4712);
    m.CameraData.CameraPosition.set(position(652100.0, 6634400.0, 350.0));
    // set() with no argument gives a reference to the field's new value, which is then filled in
    // place.
    RotationData& r = m.CameraData.Orientation.set();
    r.X = 0.1f;
    r.Y = 0.2f;
    r.Z = 0.3f;
    r.W = 0.9f;
    m.CameraData.FocalDistance.set(420.0);
    m.CameraData.ViewportHeight.set(300.0);
    m.CameraData.FieldOfView.set(45.0);
    return m;
}

void setPosition(orlexbench::PositionData* p, double x, double y, double z)
{
    p->set_x(x);
    p->set_y(y);
    p->set_z(z);
}

orlexbench::SetCameraData cameraProto()
{
    orlexbench::SetCameraData m;
    m.set_viewer_id(1);
    m.set_transition_time(0.5);
    auto* c = m.mutable_camera_data();
    c->set_target(4711);
    setPosition(c->mutable_target_position(), 652345.25, 6634512.5, -12.75);
    c->set_track_object(4712);
    setPosition(c->mutable_camera_position(), 652100.0, 6634400.0, 350.0);
    auto* r = c->mutable_orientation();
    r->set_x(0.1f);
    r->set_y(0.2f);
    r->set_z(0.3f);
    r->set_w(0.9f);
    c->set_focal_distance(420.0);
    c->set_viewport_height(300.0);
    c->set_field_of_view(45.0);
    return m;
}

// The number of static colour ranges in both builders of this message.
constexpr int kStaticRanges = 8;

SetColorMapRangeMessage colorMapRange()
{
    SetColorMapRangeMessage m;
    m.Id = 200;
    ColorMapData& c = m.ColorMap;
    c.StartColor.R = 0.0f;
    c.EndColor.B = 0.25f;
    c.ClockWise = true;
    c.AutoRange = true;
    c.Range.Min = -120.0f;
    c.Range.Max = -5.0f;
    c.Wrap = 1;
    // Range i covers -120 + 10i to -110 + 10i. For example, i = 3 gives red 0.3, green 0.15 and
    // -90 to -80, and the last (i = 7) is -50 to -40.
    for (int i = 0; i < kStaticRanges; ++i) {
        StaticColorRange s;
        s.Color.R = 0.1f * float(i);
        s.Color.G = 0.05f * float(i);
        s.Range.Min = -120.0f + 10.0f * float(i);
        s.Range.Max = -110.0f + 10.0f * float(i);
        c.StaticColorRanges.push_back(s);
    }
    return m;
}

orlexbench::SetColorMapRange colorMapRangeProto()
{
    orlexbench::SetColorMapRange m;
    m.set_id(200);
    auto* c = m.mutable_color_map();
    c->mutable_start_color()->set_r(0.0f);
    c->mutable_end_color()->set_b(0.25f);
    c->set_clock_wise(true);
    c->set_auto_range(true);
    c->mutable_range()->set_min(-120.0f);
    c->mutable_range()->set_max(-5.0f);
    c->set_wrap(1);
    for (int i = 0; i < kStaticRanges; ++i) {
        auto* s = c->add_static_color_ranges();
        s->mutable_color()->set_r(0.1f * float(i));
        s->mutable_color()->set_g(0.05f * float(i));
        s->mutable_range()->set_min(-120.0f + 10.0f * float(i));
        s->mutable_range()->set_max(-110.0f + 10.0f * float(i));
    }
    return m;
}

std::map<std::string, std::string> configurationEntries()
{
    std::map<std::string, std::string> entries;
    // Twenty keys, with values alternating by array index: even indexes get "0.75,0.80,0.85" and
    // odd ones "true". std::map orders the entries by key, so both sides fill them in the same
    // order.
    const char* keys[] = {"NotifyMouseMove", "BackgroundColor", "LightDirection", "ShowDepthUnderCursor",
                          "ShowPositionUnderCursor", "CameraMode", "AmbientLight", "Exaggeration",
                          "GridVisible", "LabelScale", "MeasureUnits", "PickTolerance", "ShadowMode",
                          "SkyBox", "Smoothing", "TerrainLod", "TextSize", "TileCache", "VSync", "ZoomSpeed"};
    int i = 0;
    for (const char* key : keys)
        entries[key] = (i++ % 2) ? "true" : "0.75,0.80,0.85";
    return entries;
}

UpdateConfigurationMessage configuration()
{
    UpdateConfigurationMessage m;
    m.ViewerId = 1;
    m.Configuration = configurationEntries();
    return m;
}

orlexbench::UpdateConfiguration configurationProto()
{
    orlexbench::UpdateConfiguration m;
    m.set_viewer_id(1);
    for (const auto& [key, value] : configurationEntries())
        (*m.mutable_configuration())[key] = value;
    return m;
}

std::vector<double> points()
{
    std::vector<double> values(kPoints);
    // Neighbouring values are 0.37 apart, so none repeat. The first is 650000 and the last is
    // 650000 + 99999 × 0.37 = 686999.63.
    for (std::size_t i = 0; i < kPoints; ++i)
        values[i] = 650000.0 + double(i) * 0.37;
    return values;
}

AddToPointBufferMessage pointBuffer()
{
    AddToPointBufferMessage m;
    m.Id = 300;
    m.Positions = points();
    return m;
}

orlexbench::AddToPointBuffer pointBufferProto()
{
    orlexbench::AddToPointBuffer m;
    m.set_id(300);
    // The protobuf list is filled element by element, while the codec side assigns the whole
    // vector.
    for (double v : points())
        m.add_positions(v);
    return m;
}

// ---- The measurements ---------------------------------------------------------------------------

template <typename T>
std::string encodeCodec(const T& value)
{
    // Encodes one value to a string. The decode benchmarks call it once, outside their timed
    // loops.
    bond::OutputBuffer buffer;
    Writer writer(buffer);
    Dremm::Orlex::Codec::serialize(writer, value);
    return buffer.toString();
}

template <typename T>
void codecEncode(benchmark::State& state, T (*make)())
{
    const T value = make();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A fresh buffer and writer each iteration, so the buffer's allocation and growth are
        // timed along with the encoding.
        bond::OutputBuffer buffer;
        Writer writer(buffer);
        Dremm::Orlex::Codec::serialize(writer, value);
        benchmark::DoNotOptimize(buffer.data());
        // Every iteration encodes the same value, so the last size is the size of all of them. It
        // feeds the bytes counter and the byte rate.
        bytes = buffer.size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["bytes"] = double(bytes);
}

template <typename T>
void codecDecode(benchmark::State& state, T (*make)())
{
    const std::string encoded = encodeCodec(make());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(encoded.data());
    for (auto _ : state) {
        // A new reader over the same bytes each iteration, so every decode starts at the first
        // byte.
        bond::CompactBinaryReader<codectest::MemoryInput> reader(codectest::MemoryInput(bytes, encoded.size()));
        // A fresh value each iteration, so allocating its lists and strings is part of the time.
        T value;
        Dremm::Orlex::Codec::detail::readStruct(reader, value);
        benchmark::DoNotOptimize(&value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * encoded.size()));
}

// Bytes in memory, handed out as the socket hands them to PipeReader: at most 64 KiB a receive.
class MemoryPipe : public Dremm::Orlex::QtClient::BufferedReader
{
public:
    // Keeps a pointer into the caller's bytes without copying them. In each benchmark the encoded
    // string is declared before the pipe, so it outlives it.
    explicit MemoryPipe(const std::string& bytes)
        : m_data(reinterpret_cast<const std::uint8_t*>(bytes.data())), m_size(bytes.size())
    {
    }
    // Called before each decode, so the same message is read again.
    void rewind() { m_pos = 0; }
    bool isValid() const override { return true; }
    // Never reports an end. The only stop is the exception receive throws when asked for bytes
    // past the last one.
    bool atEnd() const override { return false; }

protected:
    Window receive() override
    {
        if (m_pos == m_size)
            throw std::runtime_error("end of input");
        // For 800000 bytes, this gives twelve windows of 65536 bytes and a shorter last one.
        const std::size_t n = std::min<std::size_t>(m_size - m_pos, 64 * 1024);
        // The window is a pair of pointers into the held bytes, so nothing is copied on a receive.
        const Window w{m_data + m_pos, m_data + m_pos + n};
        m_pos += n;
        return w;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

template <typename T>
void codecDecodePipePath(benchmark::State& state, T (*make)())
{
    const std::string encoded = encodeCodec(make());
    auto memory = std::make_shared<MemoryPipe>(encoded);
    // One reader for the stream, as the connection's reader thread keeps it.
    Reader reader{Dremm::Orlex::QtClient::ReaderInputBuffer(memory)};
    for (auto _ : state) {
        memory->rewind();
        // A fresh value each decode, in contrast with the reused benchmark below.
        T value;
        Dremm::Orlex::Codec::deserialize(reader, value);
        benchmark::DoNotOptimize(&value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * encoded.size()));
}

template <typename T>
void codecDecodePipePathReused(benchmark::State& state, T (*make)())
{
    const std::string encoded = encodeCodec(make());
    auto memory = std::make_shared<MemoryPipe>(encoded);
    Reader reader{Dremm::Orlex::QtClient::ReaderInputBuffer(memory)};
    // One value for the whole run, read into again by each decode.
    T value;
    for (auto _ : state) {
        memory->rewind();
        Dremm::Orlex::Codec::deserializeReusing(reader, value);
        benchmark::DoNotOptimize(&value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * encoded.size()));
}

template <typename P>
void protobufEncode(benchmark::State& state, P (*make)())
{
    const P value = make();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A fresh string each iteration, matching the fresh buffer on the codec side.
        std::string out;
        value.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
        bytes = out.size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["bytes"] = double(bytes);
}

template <typename P>
void protobufDecode(benchmark::State& state, P (*make)())
{
    const std::string encoded = make().SerializeAsString();
    for (auto _ : state) {
        P value;
        // ParseFromArray takes the size as int, hence the cast.
        if (!value.ParseFromArray(encoded.data(), int(encoded.size())))
            state.SkipWithError("protobuf parse failed");
        benchmark::DoNotOptimize(&value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * encoded.size()));
}

template <typename P>
void protobufDecodeReused(benchmark::State& state, P (*make)())
{
    const std::string encoded = make().SerializeAsString();
    // One message for the whole run. ParseFromArray clears it before each parse.
    P value;
    for (auto _ : state) {
        if (!value.ParseFromArray(encoded.data(), int(encoded.size())))
            state.SkipWithError("protobuf parse failed");
        benchmark::DoNotOptimize(&value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * encoded.size()));
}

// The program's path (pipe, reused) beside reused protobuf at the same moments: blocks of 64
// decodes of each in turn, each block timed alone. A shared machine's speed moves by nearly half
// from one second to the next, so rows timed apart give a ratio of the machine, not of the decoders.
// Counters: each side's ns per message and pipe / protobuf, the medians over the blocks, and the
// machine's cost of a bare system call before and after ("syscall_us"): the ratio has been seen to
// move from one machine to another with it.
template <typename T, typename P>
void pipeReusedBesideProtobuf(benchmark::State& state, T (*make)(), P (*makeProto)())
{
    constexpr int kBlock = 64;
    using Clock = std::chrono::steady_clock;
    const std::string encoded = encodeCodec(make());
    auto memory = std::make_shared<MemoryPipe>(encoded);
    Reader reader{Dremm::Orlex::QtClient::ReaderInputBuffer(memory)};
    T value;
    const std::string encodedProto = makeProto().SerializeAsString();
    P valueProto;
    // Returns the mean nanoseconds per decode over one block of 64.
    const auto pipeBlock = [&] {
        const auto start = Clock::now();
        for (int n = 0; n < kBlock; ++n) {
            memory->rewind();
            Dremm::Orlex::Codec::deserializeReusing(reader, value);
            benchmark::DoNotOptimize(&value);
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBlock;
    };
    const auto protoBlock = [&] {
        const auto start = Clock::now();
        bool parsed = true;
        for (int n = 0; n < kBlock; ++n) {
            // Parsing stays on the left, so it runs every time, and one failure keeps parsed false
            // for the rest of the block.
            parsed = valueProto.ParseFromArray(encodedProto.data(), int(encodedProto.size())) && parsed;
            benchmark::DoNotOptimize(&valueProto);
        }
        // -1 marks a block with a failed parse.
        return parsed ? std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBlock : -1.0;
    };
    std::vector<double> pipeNs, protoNs, ratios;
    corvtest::SystemCallCost systemCall;
    systemCall.measure();
    bool pipeFirst = true;
    for (auto _ : state) {
        // Each side first in turn, so that neither always finds the other's traces in the caches.
        double pipe = 0, proto = 0;
        // The order flips each iteration: pipe first, then protobuf first.
        if (pipeFirst) {
            pipe = pipeBlock();
            proto = protoBlock();
        } else {
            proto = protoBlock();
            pipe = pipeBlock();
        }
        pipeFirst = !pipeFirst;
        // A failed parse ends the run, leaving the medians to what was collected before it.
        if (proto < 0) {
            state.SkipWithError("protobuf parse failed");
            break;
        }
        pipeNs.push_back(pipe);
        protoNs.push_back(proto);
        // The ratio is taken from the two blocks of the same iteration. For example, 640 ns for
        // the pipe and 800 ns for protobuf gives 0.8.
        ratios.push_back(pipe / proto);
    }
    // nth_element partly sorts and reorders the vector in place. For an even count it takes the
    // upper of the two middle values: with 4 values, index 2, the third smallest. An empty vector
    // gives 0.
    const auto median = [](std::vector<double>& values) {
        if (values.empty())
            return 0.0;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    state.counters["pipe_reused_ns"] = median(pipeNs);
    state.counters["protobuf_reused_ns"] = median(protoNs);
    state.counters["pipe_per_protobuf"] = median(ratios);
    // The second measurement, taken after the run, before the counter reads the median.
    systemCall.measure();
    state.counters["syscall_us"] = systemCall.medianUs();
}

void memcpyPoints(benchmark::State& state)
{
    const std::vector<double> source = points();
    // The target is allocated once before the loop, so only the copy is timed.
    std::vector<double> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(double));
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat memory as read, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * source.size() * sizeof(double)));
}

// The floor of reading the list: its bytes copied from where they sit in the encoded message (the
// same alignment the reader sees) into a list kept from the run before.
void memcpyPointsFromWire(benchmark::State& state)
{
    const std::string encoded = encodeCodec(pointBuffer());
    const std::vector<double> values = points();
    const std::size_t bytes = values.size() * sizeof(double);
    // Searches the encoded message for the list's raw bytes. They are found only if the codec
    // writes the doubles as their in-memory bytes, one after another. list then points where the
    // reader would read them.
    const auto* list = static_cast<const char*>(::memmem(encoded.data(), encoded.size(), values.data(), bytes));
    if (!list) {
        state.SkipWithError("list not found in the encoded message");
        return;
    }
    std::vector<double> target(values.size());
    for (auto _ : state) {
        // clear() keeps the capacity, so insert copies into memory allocated before the loop, as a
        // reused list would.
        target.clear();
        target.insert(target.end(), reinterpret_cast<const double*>(list), reinterpret_cast<const double*>(list) + values.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    // The list's offset from a 64-byte boundary; 0 means it starts on one.
    state.counters["offset_mod_64"] = double(reinterpret_cast<std::uintptr_t>(list) % 64);
}

// A message name and its eight benchmark runners. The fields are filled by position in CORV_PAIR,
// so their order must match the macro's.
struct Pair
{
    const char* name;
    void (*codecEncode)(benchmark::State&);
    void (*codecDecode)(benchmark::State&);
    void (*protobufEncode)(benchmark::State&);
    void (*protobufDecode)(benchmark::State&);
    void (*codecDecodePipePath)(benchmark::State&);
    void (*protobufDecodeReused)(benchmark::State&);
    void (*codecDecodePipePathReused)(benchmark::State&);
    void (*pipeReusedBesideProtobuf)(benchmark::State&);
};

// The lambdas capture nothing, since make and makeProto are function names pasted in by the macro.
// Each lambda therefore converts to the plain function pointer Pair holds.
#define CORV_PAIR(name, make, makeProto)                                                              \
    {                                                                                                \
        name, [](benchmark::State& s) { codecEncode(s, make); }, [](benchmark::State& s) { codecDecode(s, make); }, \
            [](benchmark::State& s) { protobufEncode(s, makeProto); },                               \
            [](benchmark::State& s) { protobufDecode(s, makeProto); },                               \
            [](benchmark::State& s) { codecDecodePipePath(s, make); },                               \
            [](benchmark::State& s) { protobufDecodeReused(s, makeProto); },                         \
            [](benchmark::State& s) { codecDecodePipePathReused(s, make); },                         \
            [](benchmark::State& s) { pipeReusedBesideProtobuf(s, make, makeProto); }                \
    }

// Five messages, from one position to 100000 doubles. main registers eight benchmarks for each.
const Pair kPairs[] = {
    CORV_PAIR("PositionUpdate", positionUpdate, positionUpdateProto),
    CORV_PAIR("SetCameraData", camera, cameraProto),
    CORV_PAIR("SetColorMapRange", colorMapRange, colorMapRangeProto),
    CORV_PAIR("UpdateConfiguration20", configuration, configurationProto),
    CORV_PAIR("AddToPointBuffer100k", pointBuffer, pointBufferProto),
};

// Keeps the median of each run by name, for the closing table.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    // With aggregates only, each benchmark reports rows such as mean and median, and only the
    // median is kept. It is stored under the registered name, such as
    // "codec_decode/SetCameraData", which is how main looks it up.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                m_ns[run.run_name.function_name] = run.GetAdjustedCPUTime();
                auto beside = run.counters.find("pipe_per_protobuf");
                if (beside != run.counters.end())
                    m_beside[run.run_name.function_name] = beside->second.value;
                auto systemCall = run.counters.find("syscall_us");
                // Only the pipe-beside-protobuf rows carry this counter, so there is at most one
                // value per message.
                if (systemCall != run.counters.end())
                    m_systemCallUs.push_back(systemCall->second.value);
                // This counter comes from SetBytesProcessed.
                auto bytes = run.counters.find("bytes_per_second");
                if (bytes != run.counters.end())
                    m_bytesPerSecond[run.run_name.function_name] = bytes->second.value;
            }
        }
        // Passed on, so the console output is still printed.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_ns;
    std::map<std::string, double> m_bytesPerSecond;
    std::map<std::string, double> m_beside;
    std::vector<double> m_systemCallUs;
};

} // namespace

int main(int argc, char** argv)
{
    // Five repetitions, reporting only their aggregates, give the median read by the reporter.
    auto add = [](const std::string& name, void (*run)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name.c_str(), run)->Repetitions(5)->ReportAggregatesOnly(true);
    };
    for (const Pair& p : kPairs) {
        const std::string n = p.name;
        add("codec_encode/" + n, p.codecEncode);
        add("protobuf_encode/" + n, p.protobufEncode);
        add("codec_decode/" + n, p.codecDecode);
        add("protobuf_decode/" + n, p.protobufDecode);
        add("codec_decode_pipe_path/" + n, p.codecDecodePipePath);
        add("codec_decode_pipe_path_reused/" + n, p.codecDecodePipePathReused);
        add("protobuf_decode_reused/" + n, p.protobufDecodeReused);
        add("pipe_reused_beside_protobuf/" + n, p.pipeReusedBesideProtobuf);
    }
    add("memcpy/AddToPointBuffer100k", memcpyPoints);
    add("memcpy_from_wire/AddToPointBuffer100k", memcpyPointsFromWire);

    // Parses command-line flags such as a filter. A benchmark that is filtered out leaves no
    // median, and the table shows 0 for it.
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Ratios pipe path / protobuf: fresh and reused on both sides, fresh against reused and back.
    std::printf("\n%-22s %9s %9s %6s %9s %9s %9s %9s %9s %6s %6s %6s %6s\n", "median CPU ns/message", "codec enc",
                "proto enc", "ratio", "codec mem", "pipe frsh", "pipe reus", "pb fresh", "pb reused", "ff", "fr", "rf",
                "rr");
    for (const Pair& p : kPairs) {
        const std::string n = p.name;
        // 0 when the benchmark has no median.
        auto ns = [&](const std::string& key) {
            auto it = reporter.m_ns.find(key + "/" + n);
            return it == reporter.m_ns.end() ? 0.0 : it->second;
        };
        const double ce = ns("codec_encode"), pe = ns("protobuf_encode"), cd = ns("codec_decode");
        const double pf = ns("codec_decode_pipe_path"), pu = ns("codec_decode_pipe_path_reused");
        const double pd = ns("protobuf_decode"), pr = ns("protobuf_decode_reused");
        // 0 when the divisor is missing.
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        // In the last four columns the first letter is the pipe (fresh or reused) and the second
        // is protobuf (fresh or reused). For example, fr is pf / pr.
        std::printf("%-22s %9.1f %9.1f %6.2f %9.1f %9.1f %9.1f %9.1f %9.1f %6.2f %6.2f %6.2f %6.2f\n", p.name, ce, pe,
                    ratio(ce, pe), cd, pf, pu, pd, pr, ratio(pf, pd), ratio(pf, pr), ratio(pu, pd), ratio(pu, pr));
    }
    std::printf("\npipe reused / protobuf reused at the same moments (medians over blocks):");
    for (const Pair& p : kPairs) {
        auto it = reporter.m_beside.find("pipe_reused_beside_protobuf/" + std::string(p.name));
        if (it != reporter.m_beside.end())
            std::printf(" %s %.2f", p.name, it->second);
    }
    if (!reporter.m_systemCallUs.empty()) {
        // The lowest and highest system call cost over the rows that measured it.
        const auto [least, most] = std::minmax_element(reporter.m_systemCallUs.begin(), reporter.m_systemCallUs.end());
        std::printf("; a bare system call %.2f-%.2f us", *least, *most);
    }
    std::printf("\n");
    auto rate = [&](const std::string& key) {
        auto it = reporter.m_bytesPerSecond.find(key);
        // Turns bytes per second into GB/s (1e9 bytes), or 0 when the row is missing.
        return it == reporter.m_bytesPerSecond.end() ? 0.0 : it->second / 1e9;
    };
    const double copy = rate("memcpy/AddToPointBuffer100k");
    const double enc = rate("codec_encode/AddToPointBuffer100k");
    const double dec = rate("codec_decode/AddToPointBuffer100k");
    // The percentages are of memcpy's rate. For example, encoding at 3 GB/s beside memcpy at 12
    // GB/s prints 25%.
    std::printf("\nlist of %zu doubles, GB/s: memcpy %.2f, codec encode %.2f (%.0f%%), codec decode %.2f (%.0f%%)\n", kPoints,
                copy, enc, copy > 0 ? 100 * enc / copy : 0.0, dec, copy > 0 ? 100 * dec / copy : 0.0);
    const double wire = rate("memcpy_from_wire/AddToPointBuffer100k");
    const double reused = rate("codec_decode_pipe_path_reused/AddToPointBuffer100k");
    // For the same bytes, a rate ratio is an inverse time ratio. copy / reused is the reused
    // decode's time per memcpy time: memcpy at 12 GB/s and the decode at 4 GB/s prints 3.00.
    std::printf("into a reused list on the pipe path, GB/s: %.2f; time against memcpy %.2f, against memcpy from "
                "the message's bytes %.2f\n",
                reused, reused > 0 ? copy / reused : 0.0, reused > 0 ? wire / reused : 0.0);
    benchmark::Shutdown();
    return 0;
}
