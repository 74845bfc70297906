// Frames per second of the editor panel: one whole drawing pass into a bitmap of the view's
// size, as a redraw while dragging does. A smooth drag needs 60 with room to spare.

#include <benchmark/benchmark.h>

#include "coregraphics/CGBitmapContext.h"
#include "extension/interface/QuoltBrinPhaserView.h"

namespace {

void drawPanel(benchmark::State& state, CGFloat width, CGFloat height, bool mainPage) {
    QuoltBrinPhaserView panel(CGRectMake(0, 0, width, height));
    auto& base = *panel.baseClass();
    base.isMainVisible = mainPage;
    base.valueSplitLP = 0.33;
    base.valueSplitHP = 0.66;
    base.isKnobDelayActive = true;  // a knob held, as during a drag
    CGBitmapContext bitmap{int(width), int(height)};
    UIGraphicsPushContext(&bitmap);
    CGFloat value = 0;
    for (auto _ : state) {
        base.valueDelay = value;
        value = value >= 1 ? 0 : value + 0.01;
        panel.draw(panel.bounds());
    }
    UIGraphicsPopContext();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PanelMain1024x400(benchmark::State& state) { drawPanel(state, 1024, 400, true); }
void BM_PanelLFO1024x400(benchmark::State& state) { drawPanel(state, 1024, 400, false); }
void BM_PanelMain2048x800(benchmark::State& state) { drawPanel(state, 2048, 800, true); }
void BM_PanelLFO2048x800(benchmark::State& state) { drawPanel(state, 2048, 800, false); }

}  // namespace

BENCHMARK(BM_PanelMain1024x400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelLFO1024x400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelMain2048x800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelLFO2048x800)->Unit(benchmark::kMillisecond);
