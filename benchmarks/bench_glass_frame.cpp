// One background frame of the installer windows, piece by piece: the backdrop's turned layers, the
// stretch of their canvas under the glass, and the whole card as a frame lays it into the window.
// The idle setup wizard draws one such frame every 40 ms; benchmarks/setup_idle_cpu.py measures
// the whole process.

#include "eras.h"
#include "glass_backdrop.h"
#include "glass_geometry.h"
#include "glass_paint.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace setup_ui;

namespace {

// The shipped covers when the run tree has them (their colours decide nothing about the cost),
// else a two-coloured stand-in.
QImage background_cover()
{
    const Covers covers =
        load_covers(QDir(QStringLiteral(SONVEY_RUN_DIR)).filePath(QStringLiteral("ui/covers")));
    for (const Cover& cover : covers)
        if (cover.era == QString::fromUtf8(BG_ERA)) return cover.image;
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 120));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixelColor(x, y, QColor(240, 200, 40));
    return image;
}

// Frames 40 ms apart, as the background timer draws them, from a moment well into the turn.
struct Clock
{
    double seconds = 17.3;
    double next() { return seconds += BACKGROUND_INTERVAL_MS / 1000.0; }
};

void BM_TurnedLayers(benchmark::State& state)
{
    const QImage cover = background_cover();
    GlassBackdrop backdrop(&cover, DEFAULT_INNER);
    Clock clock;
    for (auto _ : state) {
        // Not yet painted, the backdrop only turns its layers into the canvas.
        backdrop.advance(clock.next());
        benchmark::DoNotOptimize(backdrop.canvas().constBits());
    }
}
BENCHMARK(BM_TurnedLayers)->Unit(benchmark::kMicrosecond);

void BM_CardFrame(benchmark::State& state)
{
    const QImage cover = background_cover();
    GlassBackdrop backdrop(&cover, DEFAULT_INNER);
    QImage window(window_size(DEFAULT_INNER), QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    const QRect card = card_rect(DEFAULT_INNER).toAlignedRect();
    Clock clock;
    for (auto _ : state) {
        backdrop.advance(clock.next());
        QPainter painter(&window);
        backdrop.paint(painter, 1.0, QPixmap(), card);
    }
}
BENCHMARK(BM_CardFrame)->Unit(benchmark::kMicrosecond);

void BM_Stretch(benchmark::State& state)
{
    const QImage cover = background_cover();
    GlassBackdrop backdrop(&cover, DEFAULT_INNER);
    backdrop.advance(17.3);
    const std::vector<QRgb> glass(size_t(DEFAULT_INNER.height()), qRgba(4, 4, 8, 120));
    QImage out(DEFAULT_INNER, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        stretch_under_glass(backdrop.canvas(), glass, out);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_Stretch)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
