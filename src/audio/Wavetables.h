#pragma once
// The modulator's 66 fixed single-cycle wavetables: 4096 points each, peak magnitude
// about 1, no offset. `table_sine`, `table_tri`, `table_saw` and `table_sqr` are the
// classic shapes; `table_03` … `table_64` are further timbres with assorted harmonic
// spectra. Nothing reads the samples on the phaser's road (the modulators only select
// `waveSine`), so the tables are synthesised on the first `wavetablesFill()` rather than
// at program start.

constexpr int kWavetableSize = 4096;
constexpr int kWavetableCount = 66;

// Synthesises the tables once; any thread, the first caller pays.               [any]
void wavetablesFill();
// Table n of 0 … 65 in `setTable` order (0 sine, 1 tri, 2 saw, 3 sqr, 4 … 65 are
// `table_03` … `table_64`); null outside. Filled only after `wavetablesFill()`.
float* wavetable(int n);

// clang-format off
#define QBP_WAVETABLE_NUMBERS(X)                                                                          \
    X(03) X(04) X(05) X(06) X(07) X(08) X(09) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) \
    X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) \
    X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50) X(51) X(52) X(53) \
    X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63) X(64)
// clang-format on

extern float* const table_sine;
extern float* const table_tri;
extern float* const table_saw;
extern float* const table_sqr;
#define QBP_DECLARE_WAVETABLE(nn) extern float* const table_##nn;
QBP_WAVETABLE_NUMBERS(QBP_DECLARE_WAVETABLE)
#undef QBP_DECLARE_WAVETABLE
