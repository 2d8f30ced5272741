// Frames decoded per second for 1 KB chat frames (plain, split, gzip), against reading the
// same bytes from a loopback socket without decoding, in the same run.
#include "BenchSupport.h"

#include <CLNCommon/Base64.h>
#include <CLNMessage/CLNIncomingMessageProcess.h>
#include <CLNMessage/CLNMessageSocketFormatter.h>
#include <CLNMessage/LFCGzipUtility.h>
#include <CLNMessage/MCMessageConfig.h>

#include "../messaging/transport/src/MinaFrameLog.h"
#include <platform/Json.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Counts messages, not wire frames: a split message adds several frames to the stream. One
// benchmark iteration sends one whole stream, so main() divides this number by an iteration's time
// to get messages/s.
constexpr int kFrames = 2000;

// Stands where the decoder delivers finished messages and only counts them. In a read-only run
// nothing reaches it, so the count stays 0.
class CountingRouter : public CLNIncomingRouter {
public:
    void processSingleDictMsg(const QVariant&) override { ++count; }
    std::atomic<int> count{0};
};

// Prefixes the payload with its length as four big-endian bytes, not counting those four: a
// payload of 1000 bytes gets 00 00 03 E8 and becomes 1004 bytes. pass() relies on exactly this
// layout.
QByteArray framed(const QByteArray& payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

// One chat message frame of about 1 KB, as the server sends it.
QByteArray chatPayload(int i)
{
    // The ids and the time stamp change with i, so no two payloads are equal. The long run of one
    // letter supplies most of the size and packs very well, which makes the gzip stream much
    // smaller than the plain one.
    const QVariantMap message{{QStringLiteral("cloudMsgType"), 0}, {QStringLiteral("markId"), QStringLiteral("M%1").arg(i)},
        {QStringLiteral("userMsgId"), QStringLiteral("U%1").arg(i)}, {QStringLiteral("senderId"), QStringLiteral("10002")},
        {QStringLiteral("target"), QStringLiteral("10001")}, {QStringLiteral("msgType"), QStringLiteral("10")},
        {QStringLiteral("timeStamp"), 1700000000000LL + i}, {QStringLiteral("contentType"), QStringLiteral("TEXT_CYBER_AES")},
        {QStringLiteral("content"), QString(820, QLatin1Char('x'))}};
    // The JSON follows the intent word with no separator; plainFrameText() cuts the word off again
    // by its length.
    return "PORTAL2APP" + corvanel::json::toCompactJson(message);
}

enum class Mode { Plain, Split, Gzip };

// The byte stream of kFrames messages and the number of frames (pieces count) it holds.
std::pair<QByteArray, int> stream(Mode mode)
{
    QByteArray out;
    int frames = 0;
    for (int i = 0; i < kFrames; ++i) {
        const QByteArray payload = chatPayload(i);
        if (mode == Mode::Plain) {
            out += framed(payload);
            ++frames;
        } else if (mode == Mode::Gzip) {
            const QByteArray packed = LFCGzipUtility::gzipData(payload).value();
            // The packed bytes include the inner intent word. As base64 inside JSON they grow by
            // about a third before the outer word and the length go in front.
            out += framed("GZIP" + corvanel::json::toCompactJson(QVariantMap{{QStringLiteral("body"), corvanel::base64EncodedString(packed)}}));
            ++frames;
        } else {
            // The formatter gets the message already framed, and its pieces are appended as they
            // come, without framed(): pass() expects a length at the start of each one.
            for (const QByteArray& piece : CLNMessageSocketFormatter::piecesForFrame(framed(payload))) {
                out += piece;
                ++frames;
            }
        }
    }
    return {out, frames};
}

// A loopback pair: bytes written on one end are read on the other.
struct Loopback {
    QTcpServer server;
    QTcpSocket writer;
    QTcpSocket* reader = nullptr;

    Loopback()
    {
        // Port 0 lets the system pick a free port, which serverPort() then tells. One thread can
        // serve both ends because the system completes the connection before the server accepts
        // it.
        server.listen(QHostAddress::LocalHost, 0);
        writer.connectToHost(QHostAddress::LocalHost, server.serverPort());
        writer.waitForConnected(5000);
        server.waitForNewConnection(5000);
        // The server is the parent of this socket and deletes it, so the pointer is not to be
        // deleted here.
        reader = server.nextPendingConnection();
    }
};

Loopback& loopback()
{
    // Made on first use, shared by all the passes and never deleted, so no socket is destroyed
    // after the application object is gone.
    static Loopback* pair = new Loopback;
    return *pair;
}

// Reads the whole stream frame by frame; decodes each body when asked.
int pass(const QByteArray& bytes, bool decode)
{
    Loopback& pair = loopback();
    pair.writer.write(bytes);
    QByteArray buffer;
    qsizetype pos = 0;
    qsizetype received = 0;
    int frames = 0;
    while (received < bytes.size()) {
        // No event loop runs here to send what write() left in the socket's buffer. A plain stream
        // is about 2 MB and may not fit the system's buffers at once, so each round pushes more
        // before it waits.
        pair.writer.flush();
        if (!pair.reader->waitForReadyRead(5000)) {
            break;
        }
        const QByteArray chunk = pair.reader->readAll();
        received += chunk.size();
        buffer.append(chunk);
        while (buffer.size() - pos >= 4) {
            const quint32 length = qFromBigEndian<quint32>(buffer.constData() + pos);
            // A frame cut by the end of a chunk stays in the buffer, its length included. With a
            // length of 1000 and 600 bytes present, 596 < 1000 ends the loop, and the next chunk
            // starts again from the same pos.
            if (buffer.size() - pos - 4 < qsizetype(length)) {
                break;
            }
            // The body is copied in both modes, so the two differ only by the decoding.
            const QByteArray body = buffer.mid(pos + 4, length);
            pos += 4 + length;
            ++frames;
            if (decode) {
                CLNIncomingMessageProcess::incomingData(body);
            } else {
                benchmark::DoNotOptimize(body.constData());
            }
        }
        // Used bytes are dropped once per chunk rather than per frame, which would move the rest
        // of the buffer each time. pos counts from the buffer's start and must return to 0 with
        // it.
        buffer.remove(0, pos);
        pos = 0;
    }
    return frames;
}

void run(benchmark::State& state, Mode mode, bool decode)
{
    MCMessageConfig::setMessageGZipEnable(true);
    auto router = std::make_shared<CountingRouter>();
    CLNIncomingMessageProcess::setRouter(router);
    // Built before the timed loop, so making JSON, packing and splitting do not count.
    const auto [bytes, frames] = stream(mode);
    qint64 total = 0;
    for (auto _ : state) {
        total += pass(bytes, decode);
    }
    // The library divides a rate by the elapsed time: 10 iterations of 2000 frames in 4 s give
    // 5000 frames/s.
    state.counters["frames/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["messages/s"] = benchmark::Counter(double(router->count.load()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
    CLNIncomingMessageProcess::setRouter(nullptr);
    // 1 for plain and gzip; a stream of 6000 pieces would give 3.
    state.counters["frames per message"] = double(frames) / kFrames;
}

// Messages per second are compared, so a split message (several pieces) counts once.
void BM_ReadOnly_Plain(benchmark::State& s) { run(s, Mode::Plain, false); }
void BM_Decode_Plain(benchmark::State& s) { run(s, Mode::Plain, true); }
void BM_ReadOnly_Split(benchmark::State& s) { run(s, Mode::Split, false); }
void BM_Decode_Split(benchmark::State& s) { run(s, Mode::Split, true); }
void BM_ReadOnly_Gzip(benchmark::State& s) { run(s, Mode::Gzip, false); }
void BM_Decode_Gzip(benchmark::State& s) { run(s, Mode::Gzip, true); }

// UseRealTime counts the waiting on the socket and adds "/real_time" to the name, which main()
// looks up. The millisecond unit is what RatioReporter converts from.
BENCHMARK(BM_ReadOnly_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOnly_Split)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode_Split)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOnly_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain frame's log line against parsing the frame: the text after the intent word parsed
// as the decoder does, and the line's masked form of the same text.
QString plainFrameText()
{
    return QString::fromUtf8(chatPayload(7)).mid(int(qstrlen(mina::kIntentPortal2App)));
}

void BM_ParseFrame(benchmark::State& state)
{
    const QString text = plainFrameText();
    for (auto _ : state) {
        // The conversion to UTF-8 is inside the loop and counts as part of the parsing.
        benchmark::DoNotOptimize(corvanel::json::parse(QStringView(text).toUtf8()));
    }
}
void BM_LogLineOfFrame(benchmark::State& state)
{
    const QString text = plainFrameText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mina::log::maskedJson(text));
    }
}
// The earlier form of the line, for comparison: a redacted copy of the parsed frame written
// out as JSON again.
void BM_LogLineFromParsedCopy(benchmark::State& state)
{
    // Parsed once outside the loop, so the result holds only the copy and its writing.
    const QVariant parsed = corvanel::json::parse(plainFrameText().toUtf8());
    for (auto _ : state) {
        benchmark::DoNotOptimize(mina::log::text(parsed));
    }
}
// Without UseRealTime these names get no suffix, and main() finds them by the bare name.
BENCHMARK(BM_ParseFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogLineFromParsedCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogLineOfFrame)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's real time so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // The time comes in the benchmark's own unit, so only the millisecond ones become
            // seconds. The microsecond ones are merely divided by each other, where the factor
            // cancels out.
            const double seconds = r.GetAdjustedRealTime() / 1000.0; // per iteration, ms -> s
            times[r.benchmark_name()] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    bench::MainOptions options;
    options.temporaryHome = false;
    options.reporter = &reporter;
    options.report = [&reporter] {
        for (const char* kind : {"Plain", "Split", "Gzip"}) {
            const auto read = reporter.times.find(std::string("BM_ReadOnly_") + kind + "/real_time");
            const auto decode = reporter.times.find(std::string("BM_Decode_") + kind + "/real_time");
            // A benchmark left out by a filter has no entry, and its line is skipped.
            if (read == reporter.times.end() || decode == reporter.times.end() || decode->second <= 0) {
                continue;
            }
            // With 0.004 s to read and 0.010 s to decode this prints 500000 and 200000 messages/s
            // and a ratio of 0.400: the share of the bare reading speed that is left when
            // decoding.
            std::printf("%-5s: %.0f messages/s decoded, %.0f messages/s read only, ratio %.3f\n", kind,
                kFrames / decode->second, kFrames / read->second, read->second / decode->second);
        }
        const auto parse = reporter.times.find("BM_ParseFrame");
        const auto line = reporter.times.find("BM_LogLineOfFrame");
        if (parse != reporter.times.end() && line != reporter.times.end() && parse->second > 0) {
            std::printf("log line of a plain frame / parsing it: %.2f\n", line->second / parse->second);
        }
    };
    return bench::runMain<QCoreApplication>(argc, argv, options);
}
