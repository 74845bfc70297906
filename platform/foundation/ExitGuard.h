#pragma once
// The exit guard: every library the platform opens (plug-in bundles through the component
// registry; the drawing, media and network libraries through `PlatformLibrary`), every
// unit the registry makes and every editor's view a host asks for is held against the
// process's exit.
//
// exit() ends the calling thread's thread-local objects, then runs the steps registered
// with atexit and the static destructors, last registered first. The C library's step
// that ends the shared libraries was registered as the program started, after their own
// start-up code ran; it ends them one by one, each before those it needs: a library the
// program names first, needed by none, ends first, this one after the libraries that
// need it. A library opened while they end starts again those it needs that have ended
// (GLib's type system then aborts), and a unit made then uses statics that are going. So
// exit waits for the holds under way before anything ends, and refuses a hold asked for
// once it has begun: no library is opened and no unit made while statics go and the
// libraries end.
//
// The wait runs first however the process exits:
// - `exit()` on any thread: this library defines `exit`, which a program that names this
//   library reaches before the C library's (a program's libraries are looked up in the
//   order it names them, the C library last); it waits, then calls the C library's. No
//   step a library registers as it loads could do this: it would run within the step
//   that ends the libraries, once those before it have ended.
// - the end of `main`, where the C library calls its own exit: the end of a thread-local
//   object made on the main thread as this library loads;
// - any other way in (a program that does not name this library; the C library's exit as
//   the last thread ends): the step `ExitGuardWatch()` registers with atexit, as the
//   component registry is made and after each library opened, so that it runs before the
//   libraries end and before the destructors of what they made. Once none of these ran
//   (such an exit before the registry was made), this library's own end marks the
//   libraries as ending, and every hold asked for from then on is refused.
// The first of these to run waits for the holds of the other threads, at most 10 s
// (should one wait for the exiting thread); the others return.
//
// Every function here may be called on any thread.

// Counts one open, load or view request while it lives; a refused hold counts nothing,
// and its owner opens nothing and makes nothing.
class ExitHold {
public:
    // Held by the calling thread, and dropped there. Admitted while exit has not begun;
    // once it has, still admitted within another hold of this thread (a library or a unit
    // that an open or a load under way needs for itself is part of it) until the
    // libraries begin to end.                                                       [any]
    ExitHold();

    // Held from one thread to another: a load asked for on one and made on another, held
    // until its answer has been given. Admitted while exit has not begun.            [any]
    struct AcrossThreads {};
    explicit ExitHold(AcrossThreads);

    ~ExitHold();
    ExitHold(const ExitHold&) = delete;
    ExitHold& operator=(const ExitHold&) = delete;

    bool admitted() const { return admitted_; }

private:
    bool admitted_ = false;
    bool onThisThread_ = false;
};

// Registers exit's wait with atexit, so that it runs before every step registered until
// now: as the component registry is made, and after each library opened (in front of the
// destructors of what it makes). Each registration lives as long as the process (under
// ThreadSanitizer it costs kilobytes), so call it only there.                        [any]
void ExitGuardWatch();

// True once exit has begun: a refusal then says so, rather than that something is
// missing.                                                                           [any]
bool ExitGuardExiting();
