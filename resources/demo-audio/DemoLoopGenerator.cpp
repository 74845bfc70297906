// Writes demo loops <first> to <last> (of 1 to 80) as 48 kHz stereo float WAV files
// "<n>.wav" in <folder>. Each is a short seamless
// musical loop whose tempo, key, scale, lead timbre and drum pattern all follow from n,
// with broadband parts (saw and square leads, hats) on which a phaser is easy to hear.
//
//   demo_loop_generator <first> <last> <folder>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kTwoPi = 6.283185307179586;

// The order matters: loopFor maps (n / 2) % 5 onto it, and the lead's pan grows by 0.1 per
// position.
enum class Timbre { saw, square, bell, pluck, organ };

// Every field comes from the loop number alone, so a given n gives the same loop on each run.
struct Loop {
    double bpm;
    int beats;
    int root;  // MIDI key of the tonic
    bool minor;
    Timbre lead;
    int drumPattern;  // 0 to 3
    unsigned seed;
};

Loop loopFor(int n) {
    Loop loop;
    // Steps of 37 modulo 81: n = 1 gives 127 BPM, n = 3 gives 90 + 111 % 81 = 120.
    loop.bpm = 90 + (n * 37) % 81;  // 90 to 170
    // Eight beats unless they would last over four seconds: at 120 BPM they take exactly 4.0 s, so
    // 8; at 110 BPM about 4.36 s, so 4.
    loop.beats = 8 * 60.0 / loop.bpm > 4.0 ? 4 : 8;
    // Steps of five semitones visit all twelve keys from 45 to 56; n = 3 gives 45 + 15 % 12 = 48.
    loop.root = 45 + (n * 5) % 12;
    loop.minor = n % 2 == 0;
    // Neighbouring numbers share a timbre: n = 4 and 5 both give 2, bell.
    loop.lead = static_cast<Timbre>((n / 2) % 5);
    // The pattern changes every ten numbers and repeats after forty.
    loop.drumPattern = (n / 10) % 4;
    // Multiplying spreads nearby n far apart; unsigned arithmetic wraps by definition.
    loop.seed = unsigned(n) * 2654435761u;
    return loop;
}

// Equal temperament with key 69 at 440 Hz; key 57 gives 220 Hz.
double frequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

class Mix {
public:
    explicit Mix(std::size_t frames) : left_(frames), right_(frames) {}

    // Adds a voice from `start` for `length` frames, wrapping at the loop's end so the
    // loop repeats seamlessly.
    template <class Voice>
    void add(std::size_t start, std::size_t length, double pan, Voice&& voice) {
        // Constant-power pan: 0 is all left, 1 all right, and 0.5 gives both gains about 0.707.
        const double l = std::cos(pan * kTwoPi / 4), r = std::sin(pan * kTwoPi / 4);
        for (std::size_t i = 0; i < length; ++i) {
            const double s = voice(i);
            const std::size_t at = (start + i) % left_.size();
            left_[at] += float(s * l);
            right_[at] += float(s * r);
        }
    }

    bool write(const std::string& path) {
        // Starting above zero keeps a silent mix from dividing by zero.
        float peak = 1e-6f;
        for (std::size_t i = 0; i < left_.size(); ++i)
            peak = std::max({peak, std::fabs(left_[i]), std::fabs(right_[i])});
        // The loudest sample becomes 0.8 whatever the voices sum to; a peak of 2.0 scales
        // everything by 0.4.
        const float gain = 0.8f / peak;
        std::vector<float> interleaved(2 * left_.size());
        for (std::size_t i = 0; i < left_.size(); ++i) {
            interleaved[2 * i] = left_[i] * gain;
            interleaved[2 * i + 1] = right_[i] * gain;
        }
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file) return false;
        // The file is closed even after a short write; success needs every frame written and a
        // clean close.
        const bool complete =
            sf_writef_float(file, interleaved.data(), sf_count_t(left_.size())) == sf_count_t(left_.size());
        return sf_close(file) == 0 && complete;
    }

private:
    std::vector<float> left_, right_;
};

double envelope(std::size_t i, std::size_t length, double attack, double decay) {
    // Needs i below length, as length - i is unsigned. With attack 0.005 s, i = 120 is 2.5 ms in,
    // so rise is 0.5.
    const double t = double(i) / kRate;
    const double rise = std::min(1.0, t / attack);
    const double fall = std::exp(-t / decay);
    const double end = std::min(1.0, double(length - i) / (0.005 * kRate));  // no click at the cut
    return rise * fall * end;
}

double leadSample(Timbre timbre, double phase, double t, std::vector<double>* pluck, std::size_t i) {
    // The fractional phase in [0, 1) shapes saw and square; bell and organ use the raw phase.
    const double x = phase - std::floor(phase);
    switch (timbre) {
    case Timbre::saw: return 2 * x - 1;
    case Timbre::square: return x < 0.5 ? 0.7 : -0.7;
    // A modulator at 3.5 times the pitch whose depth decays from 2.5, so the tone starts bright
    // and turns pure.
    case Timbre::bell: return std::sin(kTwoPi * phase + 2.5 * std::exp(-3 * t) * std::sin(kTwoPi * 3.5 * phase));
    case Timbre::organ:
        return 0.6 * std::sin(kTwoPi * phase) + 0.3 * std::sin(2 * kTwoPi * phase) +
               0.2 * std::sin(3 * kTwoPi * phase) + 0.1 * std::sin(4 * kTwoPi * phase);
    case Timbre::pluck: {
        // Karplus-Strong: the line holds one period of noise; each read averages a sample with its
        // neighbour and damps it by 0.996, so the tone darkens and fades. The phase is ignored.
        auto& line = *pluck;
        const std::size_t k = i % line.size();
        const double out = line[k];
        line[k] = 0.996 * 0.5 * (line[k] + line[(k + 1) % line.size()]);
        return out;
    }
    }
    return 0;
}

bool writeLoop(int n, const std::string& path) {
    const Loop loop = loopFor(n);
    const double beat = 60.0 / loop.bpm;
    const std::size_t beatFrames = std::size_t(beat * kRate);
    // Whole frames per beat, truncated: 120 BPM gives 24000 per beat and 192000 for eight beats.
    const std::size_t frames = beatFrames * std::size_t(loop.beats);
    Mix mix(frames);
    std::mt19937 random(loop.seed);

    static constexpr std::array<int, 7> kMajor{0, 2, 4, 5, 7, 9, 11}, kMinor{0, 2, 3, 5, 7, 8, 10};
    const auto& scale = loop.minor ? kMinor : kMajor;
    auto key = [&](int degree, int octave) {
        // Wraps negative degrees into 0 to 6 and carries the octave: degree -3 gives d = 4, one
        // octave down.
        const int d = ((degree % 7) + 7) % 7;
        return loop.root + 12 * (octave + (degree - d) / 7) + scale[std::size_t(d)];
    };

    // Bass: the tonic and the fifth or the fourth, one note per beat.
    std::uniform_int_distribution<int> bassStep(0, 2);
    for (int b = 0; b < loop.beats; ++b) {
        // Beats 0 and 4 always play the tonic; the others draw the tonic, degree 4 or degree 3.
        const int degree = b % 4 == 0 ? 0 : std::array<int, 3>{0, 4, 3}[std::size_t(bassStep(random))];
        const double f = frequency(key(degree, -1));
        mix.add(std::size_t(b) * beatFrames, beatFrames, 0.5, [&, f](std::size_t i) {
            const double t = double(i) / kRate;
            const double x = f * t - std::floor(f * t);
            // A sine plus a quieter saw at one pitch, two octaves below the lead.
            return 0.35 * envelope(i, beatFrames, 0.005, 0.25) * (0.7 * std::sin(kTwoPi * f * t) + 0.3 * (2 * x - 1));
        });
    }

    // Lead: eighth notes on the scale, a few rests, panned by its timbre.
    const std::size_t eighth = beatFrames / 2;
    std::uniform_int_distribution<int> step(-2, 2), rest(0, 5);
    int degree = 2;
    // From 0.3 for saw to 0.7 for organ.
    const double pan = 0.3 + 0.1 * double(int(loop.lead));
    for (int e = 0; e < loop.beats * 2; ++e) {
        // The walk moves up to two degrees per eighth, kept between -3 and 9, and moves even on a
        // rest; about one eighth in six rests.
        degree = std::clamp(degree + step(random), -3, 9);
        if (rest(random) == 0) continue;
        const double f = frequency(key(degree, 1));
        // One period long: 440 Hz gives 48000 / 440, so 109 samples, and at least 2 for the
        // neighbour read. It is filled for every note, so later random draws do not depend on the
        // timbre.
        std::vector<double> pluck(std::max<std::size_t>(2, std::size_t(kRate / f)));
        std::uniform_real_distribution<double> burst(-1, 1);
        for (double& s : pluck) s = burst(random);
        mix.add(std::size_t(e) * eighth, eighth, pan, [&, f](std::size_t i) {
            const double t = double(i) / kRate;
            return 0.25 * envelope(i, eighth, 0.004, 0.3) * leadSample(loop.lead, f * t, t, &pluck, i);
        });
    }

    // Drums: kick, snare and hats in one of four patterns, sixteenth steps.
    static constexpr std::array<std::array<const char*, 3>, 4> kPatterns{{
        {"x...x...x...x...", "....x.......x...", "x.x.x.x.x.x.x.x."},
        {"x.....x...x.....", "....x.......x..x", "..x...x...x...x."},
        {"x..x..x...x..x..", "........x.......", "xxxxxxxxxxxxxxxx"},
        {"x.......x.x.....", "....x..x....x...", ".xx.xx.xx.xx.xx."},
    }};
    const auto& pattern = kPatterns[std::size_t(loop.drumPattern)];
    const std::size_t sixteenth = beatFrames / 4;
    std::uniform_real_distribution<double> noise(-1, 1);
    for (int s = 0; s < loop.beats * 4; ++s) {
        const std::size_t at = std::size_t(s) * sixteenth;
        // Each pattern is one sixteen-step bar of four beats; an eight-beat loop plays it twice.
        const int p = s % 16;
        if (pattern[0][p] == 'x')
            mix.add(at, beatFrames / 2, 0.5, [&](std::size_t i) {
                const double t = double(i) / kRate;
                // The phase term makes the pitch fall from 110 Hz to 50 Hz within a few tens of
                // milliseconds, while the level decays with 0.12 s.
                return 0.9 * std::exp(-t / 0.12) * std::sin(kTwoPi * (50 * t + 60 * (1 - std::exp(-t / 0.03)) * 0.03));
            });
        if (pattern[1][p] == 'x')
            mix.add(at, beatFrames / 2, 0.45, [&](std::size_t i) {
                const double t = double(i) / kRate;
                // Noise is drawn from the seeded generator while mixing, so snare and hats are
                // fixed by n too.
                return 0.4 * std::exp(-t / 0.08) * (0.6 * noise(random) + 0.4 * std::sin(kTwoPi * 190 * t));
            });
        if (pattern[2][p] == 'x')
            mix.add(at, sixteenth, 0.6,
                    [&](std::size_t i) { return 0.15 * std::exp(-double(i) / kRate / 0.02) * noise(random); });
    }

    // A loop that starts late in the loop wraps to its start through Mix::add.
    return mix.write(path);
}

}  // namespace

int main(int argc, char** argv) {
    // Exit 2 for bad arguments, 1 for a failed write.
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_loop_generator <first> <last> <folder>\n");
        return 2;
    }
    // An argument that is no number reads as 0 and so fails the range check below.
    const int first = std::atoi(argv[1]), last = std::atoi(argv[2]);
    if (first < 1 || last > 80 || first > last) {
        std::fprintf(stderr, "demo_loop_generator: loops %s to %s are not within 1 to 80\n", argv[1], argv[2]);
        return 2;
    }
    for (int n = first; n <= last; ++n) {
        // The folder is not created here; if it is missing, the write fails.
        const std::string path = std::string(argv[3]) + "/" + std::to_string(n) + ".wav";
        // Stops at the first failure; the loops already written stay on disk.
        if (!writeLoop(n, path)) {
            std::fprintf(stderr, "demo_loop_generator: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
