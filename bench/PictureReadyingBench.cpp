// The memory a picture sent with the Picture button takes while it is readied (decoded to the
// 1920x1920 box and written as a JPEG): a 48-megapixel phone photo, a 16000x4000 panorama, a
// 9000x9000 PNG, a 12-megapixel photo, progressive JPEGs of 12 (full colour), 16, 24 and 48
// megapixels, each with fine lines over grain, and a progressive 48-megapixel photo and a
// panorama with detail at every scale around the sent pixel, as photographs have it. Against
// the whole decode the sending did before, in the same round (Qt's 128 MB allocation limit
// lifted, so that it can be measured at all: with it, every picture but the 12-megapixel one
// failed).
// Figures: the process's peak above where it stood before, and the time, of each; the ratio of
// the peaks; the detail the readied picture keeps against a Lanczos downscale of the whole
// picture (PictureDetail.h). Goals: under 64 MiB for the 48-megapixel photo; a progressive one
// within the picture budget (192 MiB); at least 0.9 of the Lanczos downscale's detail.
//
// And a hostile progressive JPEG received (a few kilobytes announcing 16000x16000) drawn in a
// chat cell: the decode every view makes now against Qt's reader asked for the cell's size, as
// the views did before. Goal: under 100 MiB.

#include "BenchSupport.h"
#include "BigPictures.h"
#include "PictureDetail.h"
#include "chat/MCPictureReadying.h"
#include "shell/CachedImageLoader.h"
#include "shell/ImageUtil.h"

#include <platform/Files.h>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int kRounds = 3;

struct Input {
    const char* name;
    QString path;
};
QList<Input> g_inputs;
QString g_folder;

struct Pass {
    double peakMiB = 0;
    double ms = 0;
    bool ok = false;
};

Pass measure(const std::function<bool()>& ready)
{
    const double before = bench::restartPeak();
    const auto start = bench::Clock::now();
    Pass pass;
    pass.ok = ready();
    pass.ms = bench::millis(bench::Clock::now() - start);
    pass.peakMiB = bench::statusMiB("VmHWM:") - before;
    return pass;
}

// What the sending did before: the whole picture decoded, then fitted and encoded.
bool wholeDecode(const QString& source, const QString& target)
{
    const QImage image = corvanel::test::decodeWhole(source);
    return !image.isNull()
        && corvanel::files::writeAtomically(target, ImageUtil::img2dataJPG(image, MCPictureReadying::kBox));
}

// The readied picture's detail over that of a Lanczos downscale of the whole source (measured
// after the timed passes: the yardstick decodes the whole picture).
double detailKept(const QString& source, const QString& readied)
{
    const QImage sent(readied);
    if (sent.isNull()) {
        return 0;
    }
    const QRect middle = corvanel::test::middleNinth(sent.size());
    const double yardstick
        = corvanel::test::sharpness(corvanel::test::lanczosYardstick(source, sent.size(), middle), middle);
    return yardstick > 0 ? corvanel::test::sharpness(sent, middle) / yardstick : 0;
}

void BM_ReadyPicture(benchmark::State& state)
{
    const Input& input = g_inputs.at(int(state.range(0)));
    state.SetLabel(input.name);
    const QString target = QDir(g_folder).filePath(QStringLiteral("SendImage_bench.jpg"));
    measure([&] { return MCPictureReadying::ready(input.path, target).written; }); // warm-up: plugins, pools
    for (auto _ : state) {
        const Pass budgeted = measure([&] { return MCPictureReadying::ready(input.path, target).written; });
        const double detail = detailKept(input.path, target);
        const Pass whole = measure([&] { return wholeDecode(input.path, target); });
        state.SetIterationTime(budgeted.ms / 1000.0);
        state.counters["peak_MiB"] = budgeted.peakMiB;
        state.counters["whole_peak_MiB"] = whole.peakMiB;
        state.counters["peak_ratio_to_whole"] = whole.peakMiB > 0 ? budgeted.peakMiB / whole.peakMiB : 0;
        state.counters["ms"] = budgeted.ms;
        state.counters["whole_ms"] = whole.ms;
        state.counters["sent"] = budgeted.ok ? 1 : 0;
        state.counters["detail_to_lanczos"] = detail;
        std::fprintf(stderr,
            "%s: readied %.1f MiB in %.0f ms%s, %.2f of a Lanczos downscale's detail; whole decode %.1f MiB "
            "in %.0f ms%s\n",
            input.name, budgeted.peakMiB, budgeted.ms, budgeted.ok ? "" : " (FAILED)", detail, whole.peakMiB,
            whole.ms, whole.ok ? "" : " (FAILED)");
    }
}
BENCHMARK(BM_ReadyPicture)
    ->DenseRange(0, 9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);

QByteArray g_bomb;

// What a view did before: Qt's reader asked for the cell's size.
bool scaledRead(const QByteArray& bytes, const QSize& cell)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(cell);
    return !reader.read().isNull();
}

void BM_ShowHostileProgressive(benchmark::State& state)
{
    const QSize cell(300, 300);
    CachedImageLoader::Shape shape;
    shape.bound = cell;
    measure([&] {
        return CachedImageLoader::decode(g_bomb, shape).outcome == PictureDecoder::Outcome::TooLarge;
    });
    for (auto _ : state) {
        const Pass budgeted = measure([&] {
            return CachedImageLoader::decode(g_bomb, shape).outcome == PictureDecoder::Outcome::TooLarge;
        });
        const Pass before = measure([&] { return scaledRead(g_bomb, cell); });
        state.SetIterationTime(budgeted.ms / 1000.0);
        state.counters["peak_MiB"] = budgeted.peakMiB;
        state.counters["scaled_read_peak_MiB"] = before.peakMiB;
        state.counters["peak_ratio_to_scaled_read"]
            = before.peakMiB > 0 ? budgeted.peakMiB / before.peakMiB : 0;
        state.counters["ms"] = budgeted.ms;
        state.counters["scaled_read_ms"] = before.ms;
        std::fprintf(stderr,
            "hostile progressive: told too large with %.1f MiB in %.1f ms; Qt's scaled read %.1f MiB in %.0f "
            "ms\n",
            budgeted.peakMiB, budgeted.ms, before.peakMiB, before.ms);
    }
}
BENCHMARK(BM_ShowHostileProgressive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

bool makeInputs(const QString& home)
{
    g_folder = home;
    const auto at = [&](const char* name) { return QDir(home).filePath(QString::fromLatin1(name)); };
    using corvanel::test::JpegOptions;
    g_inputs = { { "photo48MP", at("48MP.jpg") }, { "panorama", at("pano.jpg") },
        { "png9000", at("9000.png") }, { "photo12MP", at("12MP.jpg") },
        { "progressive12MPFullColour", at("p12.jpg") }, { "progressive16MP", at("p16.jpg") },
        { "progressive24MP", at("p24.jpg") }, { "progressive48MP", at("p48.jpg") },
        { "progressive48MPTextured", at("p48t.jpg") }, { "panoramaTextured", at("panot.jpg") } };
    JpegOptions grain;
    grain.grain = true;
    grain.detail = true; // fine lines, so that the detail kept tells a proper shrink from a soft one
    JpegOptions progressive = grain;
    progressive.progressive = true;
    progressive.quality = 90;
    JpegOptions fullColour = progressive;
    fullColour.fullColour = true;
    fullColour.quality = 95;
    // Detail at every scale around the sent pixel, as photographs have it.
    JpegOptions textured;
    textured.texture = true;
    textured.quality = 90;
    JpegOptions progressiveTextured = textured;
    progressiveTextured.progressive = true;
    g_bomb = corvanel::test::progressiveBombBytes(home);
    return !g_bomb.isEmpty() && corvanel::test::writeBigJpeg(g_inputs[0].path, QSize(8064, 6048), grain)
        && corvanel::test::writeBigJpeg(g_inputs[1].path, QSize(16000, 4000), grain)
        && corvanel::test::writeBigPng(
            g_inputs[2].path, QSize(9000, 9000), { false, false, false, false, true })
        && corvanel::test::writeBigJpeg(g_inputs[3].path, QSize(4032, 3024), grain)
        && corvanel::test::writeBigJpeg(g_inputs[4].path, QSize(4032, 3024), fullColour)
        && corvanel::test::writeBigJpeg(g_inputs[5].path, QSize(4608, 3456), progressive)
        && corvanel::test::writeBigJpeg(g_inputs[6].path, QSize(6000, 4000), progressive)
        && corvanel::test::writeBigJpeg(g_inputs[7].path, QSize(8064, 6048), progressive)
        && corvanel::test::writeBigJpeg(g_inputs[8].path, QSize(8064, 6048), progressiveTextured)
        && corvanel::test::writeBigJpeg(g_inputs[9].path, QSize(16000, 4000), textured);
}

} // namespace

int main(int argc, char** argv)
{
    bench::MainOptions options;
    options.setUp = makeInputs;
    return bench::runMain<QGuiApplication>(argc, argv, options);
}
