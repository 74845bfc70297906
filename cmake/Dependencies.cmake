# System libraries, all from Debian packages (see test.sh for the package list).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MXML REQUIRED IMPORTED_TARGET mxml)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# URL transfers, in the platform's network library only.
find_package(CURL REQUIRED)
if(QBP_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QBP_BENCH)
  find_package(benchmark REQUIRED)
endif()
# libsndfile: tests read the offline driver's WAV files with it; tests and benchmarks check
# and time our AIFF files beside it.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# Drawing: Cairo surfaces, Pango text, fontconfig faces, gdk-pixbuf image decoding.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
# Audio engine: FFmpeg decodes and resamples, PortAudio plays.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
find_program(QBP_FFMPEG ffmpeg)
# The music player's General MIDI synthesizer.
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
# Desktop window and web view; only platform/gtk and its tests use them, and they are
# left out when these are missing.
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK IMPORTED_TARGET webkit2gtk-4.1)
