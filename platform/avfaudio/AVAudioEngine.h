#pragma once
// The audio engine: attached nodes, the connections between them, and the rendering of
// the graph that ends in the output node.
//
// Attaching makes the engine the node's owner (a node is attached to one engine at a
// time); detaching also removes the node's connections. Graph calls come from host
// threads and are serialised by the engine; while the engine runs, a change stops the
// render thread's use of the graph (it renders silence for that moment), is made, and
// a new render graph is published to the render thread.
//
// The output node stands for the output driver (avfaudio/AVAudioOutput.h), the
// environment's choice unless one is set before the output node is first used. The
// main mixer is made, attached and connected to the output on first use. Completion
// handlers of player nodes run on the engine's notification thread.
//
// The end: the destructor stops rendering and then marks the engine's end. Work queued
// on the notification thread before the mark, and the completions of files rendered
// before it, run exactly once before the thread ends; work offered after it is refused
// and never runs. The destructor waits for that work, unless it runs on the notification
// thread itself (a handler let the last reference go): the rest then runs after the
// engine is gone. So a handler must not wait for the thread that drops the engine, and
// reaches the engine only by a node's `engine()` or a weak reference, never a plain
// pointer: those are empty from the moment the last reference goes, so a handler never
// sees an engine half destroyed.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "avfaudio/AVAudioMixerNode.h"
#include "avfaudio/AVAudioNode.h"
#include "avfaudio/AVAudioOutput.h"

class AVAudioEngine;
class AVAudioPlayerNode;
using AVAudioEnginePtr = std::shared_ptr<AVAudioEngine>;

class AVAudioEngine : public std::enable_shared_from_this<AVAudioEngine> {
public:
    static AVAudioEnginePtr make() { return std::make_shared<AVAudioEngine>(); }
    AVAudioEngine();
    // Stops rendering, marks the end and lets the notification thread finish the work
    // queued before it (see the end, above).
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    // The most frames any node is asked for at once; driver buffers are cut to it.
    static constexpr AUAudioFrameCount kMaximumFramesToRender = 1024;

    // A node attached to another engine moves here.
    void attachNode(const AVAudioNodePtr& node);
    // Does nothing for a node that is not attached here.
    void detachNode(const AVAudioNodePtr& node);
    std::vector<AVAudioNodePtr> attachedNodes() const;
    bool isAttached(const AVAudioNodePtr& node) const;

    // Before the output node is first used; later calls change nothing.
    void setOutputDriver(std::shared_ptr<AVAudioOutputDriver> driver);
    std::shared_ptr<AVAudioOutputDriver> outputDriver();
    // In the driver's format on both busses.
    AVAudioOutputNodePtr outputNode();
    // Runs at the output's format; connected to the output node when made.
    AVAudioMixerNodePtr mainMixerNode();

    struct Connection {
        AVAudioNodePtr source;
        AVAudioNodeBus sourceBus;
        AVAudioNodePtr destination;
        AVAudioNodeBus destinationBus;
        AVAudioFormatPtr format;
    };
    // `connect:to:format:`: from bus 0 into bus 0, or into a mixer's next free input
    // bus (the bus the source already feeds, when it feeds this mixer). A null format is
    // the source's current output format. Replaces the connections of the source's
    // output bus and of the destination's input bus; both nodes take the format (an
    // audio unit gets it on its busses). False, with a log line, when a node is not
    // attached here, a bus does not exist or a node refuses the format.
    bool connect(const AVAudioNodePtr& source, const AVAudioNodePtr& destination, AVAudioFormatPtr format);
    bool connect(const AVAudioNodePtr& source, const AVAudioNodePtr& destination, AVAudioNodeBus sourceBus,
                 AVAudioNodeBus destinationBus, AVAudioFormatPtr format);
    void disconnectNodeInput(const AVAudioNodePtr& node);
    void disconnectNodeInput(const AVAudioNodePtr& node, AVAudioNodeBus bus);
    void disconnectNodeOutput(const AVAudioNodePtr& node);
    std::vector<Connection> connections() const;

    // Allocates the render resources of the nodes that feed the output.
    void prepare();
    // Starts the output driver. Fails with the driver's error, or with the first error
    // of a node that cannot render; never ends the process.
    bool start(NSErrorPtr* outError);
    void stop();
    bool isRunning() const { return running_.load(); }

    // Queues `work` to run on the notification thread after the work before it: true.
    // False once the engine's end is marked: the work is dropped unrun, here.     [any]
    [[nodiscard]] bool performOnNotificationThread(std::function<void()> work);

    // Called on the render thread before each piece of at most kMaximumFramesToRender
    // frames is rendered (fewer when a unit of the graph takes fewer at a time), with the
    // piece's frame count and the output's sample rate; a sequencer drives its units
    // from it. The render thread reads the observers as a published list and calls each
    // for every piece; adding and removing wait for a running render call.
    using RenderCycleObserver = std::function<void(AUAudioFrameCount frames, double sampleRate)>;
    // Returns a token for removeRenderCycleObserver.                        [any]
    uint64_t addRenderCycleObserver(RenderCycleObserver observer);
    void removeRenderCycleObserver(uint64_t token);

private:
    struct Plan;
    class GraphChange;

    void renderOutput(AUAudioFrameCount frames, float* const* out);  // [render]
    std::unique_ptr<Plan> buildPlan(NSErrorPtr* outError);
    void publish(std::unique_ptr<Plan> plan);
    std::unique_ptr<Plan> withdraw();
    AVAudioOutputNodePtr outputNodeLocked();
    bool connectLocked(const AVAudioNodePtr& source, const AVAudioNodePtr& destination, AVAudioNodeBus sourceBus,
                       AVAudioNodeBus destinationBus, AVAudioFormatPtr format);
    // What the notification thread uses; shared with it, so that the thread never
    // touches an engine that is gone (the last reference may go in a completion handler).
    struct Notifier {
        std::counting_semaphore<> wake{0};
        std::mutex mutex;  // guards work, nodes and ending
        std::vector<std::function<void()>> work;
        std::vector<std::weak_ptr<AVAudioNode>> nodes;  // their completions are delivered here
        // The engine's end is marked: no more work is taken.
        bool ending = false;
        std::atomic<bool> ended{false};  // set as the thread leaves its loop
        bool endedOnItsThread = false;   // the engine went on the thread, which someone else joins
    };
    static void notificationLoop(const std::shared_ptr<Notifier>& notifier);
    // Starts the notification thread, once.                                [not render]
    void startNotifier();
    void noteNodes();

    mutable std::recursive_mutex graphMutex_;  // never taken on the render thread
    std::vector<AVAudioNodePtr> nodes_;
    std::vector<Connection> connections_;
    std::shared_ptr<AVAudioOutputDriver> driver_;
    AVAudioOutputNodePtr outputNode_;
    AVAudioMixerNodePtr mainMixer_;
    std::atomic<bool> running_{false};
    int changeDepth_ = 0;
    AVAudioChannelCount outputChannels_ = 0;

    // Rendering: the published plan, and a counter that is odd while a cycle runs.
    std::unique_ptr<Plan> plan_;
    std::atomic<Plan*> published_{nullptr};
    std::atomic<uint64_t> renderCycle_{0};

    using ObserverList = std::vector<std::pair<uint64_t, RenderCycleObserver>>;
    // Publishes `observers` in place of the current list; the caller holds
    // `observersMutex_`.                                                   [not render]
    void publishObserversLocked(std::unique_ptr<const ObserverList> observers);
    std::mutex observersMutex_;  // never taken on the render thread; guards the two below
    std::unique_ptr<const ObserverList> observers_;
    uint64_t nextObserver_ = 1;
    std::atomic<const ObserverList*> publishedObservers_{nullptr};
    const std::shared_ptr<Notifier> notifier_;
    std::once_flag notifierStarted_;
    std::thread notifierThread_;
};
