#pragma once
// The exit guard: every library the platform opens (plug-in bundles through the component
// registry; the drawing, media and network libraries through `PlatformLibrary`), every
// unit the registry makes and every editor's view a host asks for or takes is held
// against the process's exit.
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
// The wait runs first on these roads into exit; none replaces a function of the C library:
// - the main thread's exit (its `exit()`, or the end of `main`): the end of a
//   thread-local object made on the main thread as this library loads;
// - any thread's exit: the step `ExitGuardWatch()` registers with atexit, as the component
//   registry is made, as the first hold is asked for and after each library opened, so that
//   it runs before the libraries end and before the destructors of what they made. A step
//   a library registers as it loads could not do this: it would run within the step that
//   ends the libraries, once those before it have ended.
// - otherwise (an exit none of them saw): this library's own end marks the libraries as
//   ending, and every hold asked for from then on is refused.
// The first of these to run waits; the others return. So an exit on another thread that
// begins before the process's first search or load has made the registry may run past a
// load that this search starts: a host that may call exit() while another thread makes
// its first plug-in search or load joins that thread first (audiotoolbox/AudioComponent.h).
//
// Exit never waits for what can only go on once it returns: the holds of the exiting
// thread (a completion that exits, with the load it answers), and, as the main thread exits,
// those of a thread waiting for it in `DispatchQueue::main().sync`, which the dispatch layer
// tells the guard of. No other wait for the main thread is seen: a completion that hands its
// unit to the main queue with `async` and waits for the answer holds exit for the whole
// bound below, and the bound's error follows. A child of `fork()` keeps only the holds of
// the thread that forked, the one it has.
//
// The wait lasts at most its bound: two minutes, unless the program set another first
// (`ExitGuardSetWaitBound`). A load that is slow is not one that hangs: a loaded machine
// takes up to a minute to load a plug-in, and a host's exit that comes meanwhile waits for
// it quietly, so that nothing the load uses goes from under it. A program that has nothing
// left to finish need not wait for work it will never use: the container app, its files
// finished and closed, ends with _exit() where this wait would begin
// (`ExitGuardWouldWait()`). Past the bound, exit says on standard error how long it waited and which work it
// stopped waiting for, and goes on while that work runs: statics are destroyed and the
// libraries end under it, and whatever it does then is no longer guarded.
//
// Every function here may be called on any thread.

#include <chrono>
#include <string>
#include <thread>

// Counts one open, load or view request while it lives; a refused hold counts nothing,
// and its owner opens nothing and makes nothing. `what` names the work as exit's message
// does, should the wait's bound pass ("the load of VKRN: Quolt Brin Phaser Extension").
class ExitHold {
public:
    // Held by the calling thread, which must drop it too. Admitted while exit has not
    // begun; once it has, still admitted within another hold this thread carries (a library
    // or a unit that an open or a load under way needs for itself is part of it) until the
    // libraries begin to end.                                                       [any]
    explicit ExitHold(std::string what);

    // Held from one thread to another: a load asked for on one and made and answered on
    // another, held until its answer has been given. Admitted while exit has not begun.
    // Carried by no thread until `carryOnThisThread()`; may be dropped on any thread. [any]
    struct AcrossThreads {};
    ExitHold(AcrossThreads, std::string what);

    ~ExitHold();
    ExitHold(const ExitHold&) = delete;
    ExitHold& operator=(const ExitHold&) = delete;

    bool admitted() const { return admitted_; }

    // The calling thread carries this hold across threads from now on: it runs the work
    // held (the load, then its completion), so its exit does not wait for it.       [any]
    void carryOnThisThread();

private:
    friend struct ExitGuardState;
    std::string what_;
    std::thread::id carrier_;  // none while a hold across threads waits for its thread
    bool admitted_ = false;
};

// Registers exit's wait with atexit, so that it runs before every step registered until
// now: as the component registry is made, and after each library opened (in front of the
// destructors of what it makes). Each registration lives as long as the process (under
// ThreadSanitizer it costs kilobytes), so call it only there.                        [any]
void ExitGuardWatch();

// True once exit has begun: a refusal then says so, rather than that something is
// missing.                                                                           [any]
bool ExitGuardExiting();

// Whether an exit on the calling thread would now wait for work under way: a program that
// has nothing left to finish may then end at once with _exit(), which destroys no static
// and ends no library, so nothing runs under the work it leaves.                     [any]
bool ExitGuardWouldWait();

// The bound of exit's wait unless the program sets another.
inline constexpr std::chrono::minutes kExitGuardWaitBound{2};

// Sets the bound of exit's wait in place of `kExitGuardWaitBound`. Called first, before any
// hold is asked for; an exit whose wait has begun keeps the bound it began with.     [any]
void ExitGuardSetWaitBound(std::chrono::milliseconds bound);
