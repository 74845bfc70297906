#include "avfaudio/AVAudioEngine.h"

#include <algorithm>
#include <map>
#include <set>

#include "audiotoolbox/AUAudioUnit.h"
#include "avfaudio/PublishForRender.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

namespace {

class SilenceRenderer final : public AVAudioNodeRenderer {
public:
    explicit SilenceRenderer(AVAudioChannelCount count) { channels = count; }
    AUAudioUnitStatus render(AUAudioFrameCount frames, float* const* out) override {
        for (AVAudioChannelCount c = 0; c < channels; ++c) std::fill(out[c], out[c] + frames, 0.0f);
        return noErr;
    }
};

// Notification threads whose engine has ended. A thread leaves its loop only once its
// engine's end is marked, and the end is marked under the lock once the thread is listed:
// so no thread may leave while out of the list, and the exit never joins one whose end is
// not marked. Each stays listed until it is joined, and only a holder of the lock or the
// exit joins one, so that at every moment, exit included, a thread is either listed or
// being joined by someone who finishes the join. A thread that has left its loop has
// nothing left but to return: it is joined under the lock. The store lives for the
// process: an engine may still end during exit; one that ends after the exit's join
// leaves its thread detached, to end with the process.
class EndedThreads {
public:
    static EndedThreads& shared() {
        static auto* threads = new EndedThreads;
        static const JoinAtExit join{threads};
        return *threads;
    }
    // Takes the thread of an engine that ends, then runs `markTheEnd`, which lets the
    // thread leave its loop; `left` is set as it leaves.
    void add(std::thread thread, std::shared_ptr<const std::atomic<bool>> left,
             const std::function<void()>& markTheEnd) {
        std::lock_guard lock(mutex_);
        if (joined_) thread.detach();
        else threads_.emplace_back(std::move(thread), std::move(left));
        markTheEnd();
    }
    // Joins the listed threads that have left their loops.
    void joinThoseThatLeft() {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->second->load()) {
                it->first.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct JoinAtExit {
        EndedThreads* threads;
        ~JoinAtExit() { threads->joinAll(); }
    };

    void joinAll() {
        // Outside the lock: a thread still in its last round may end another engine and
        // hand its thread in.
        std::vector<std::pair<std::thread, std::shared_ptr<const std::atomic<bool>>>> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
            joined_ = true;
        }
        for (auto& entry : threads)
            if (entry.first.get_id() != std::this_thread::get_id()) entry.first.join();
            else entry.first.detach();
    }

    std::mutex mutex_;
    std::vector<std::pair<std::thread, std::shared_ptr<const std::atomic<bool>>>> threads_;
    bool joined_ = false;
};

void logGraphError(const std::string& what, const NSErrorPtr& error) {
    print("AVAudioEngine: " + what + (error ? ": " + error->localizedDescription() : std::string()) + ".");
}

}  // namespace

// The render graph of one configuration: a renderer per node that feeds the output.
struct AVAudioEngine::Plan {
    std::vector<std::unique_ptr<AVAudioNodeRenderer>> renderers;
    std::vector<AVAudioNodePtr> nodes;
    AVAudioNodeRenderer* root = nullptr;
    std::vector<float*> pointers;
};

// Holds the graph lock; while the engine runs, rendering pauses for the change and a
// new plan is published when the change ends.
class AVAudioEngine::GraphChange {
public:
    explicit GraphChange(AVAudioEngine& engine) : engine_(engine), lock_(engine.graphMutex_) {
        if (engine_.changeDepth_++ == 0 && engine_.running_) engine_.withdraw();
    }
    ~GraphChange() {
        if (--engine_.changeDepth_ != 0 || !engine_.running_) return;
        NSErrorPtr error;
        auto plan = engine_.buildPlan(&error);
        if (error) logGraphError("A node cannot render", error);
        engine_.publish(std::move(plan));
    }

private:
    AVAudioEngine& engine_;
    std::lock_guard<std::recursive_mutex> lock_;
};

AVAudioEngine::AVAudioEngine() : notifier_(std::make_shared<Notifier>()) {}

// The thread starts with the first plan or the first work for it: an engine that is only
// made and given nodes (as a unit's diagnostics do) starts none.
void AVAudioEngine::startNotifier() {
    std::call_once(notifierStarted_, [this] {
        // The list, and with it its join at exit, is made before the first thread starts.
        // Made only as the first engine ended, late in an exit (as ThreadSanitizer's own
        // last step waits its second), its join would run after that step, or never, and a
        // thread that left its loop meanwhile would be found unjoined.
        EndedThreads::shared();
        notifierThread_ = std::thread([notifier = notifier_] { notificationLoop(notifier); });
    });
}

AVAudioEngine::~AVAudioEngine() {
    // Nothing renders after this, so every completion a render owes is noted before the end.
    stop();
    const auto markTheEnd = [this] {
        {
            std::lock_guard lock(notifier_->mutex);
            notifier_->ending = true;
        }
        notifier_->wake.release();
    };
    if (!notifierThread_.joinable()) {
        markTheEnd();
        return;
    }
    // A completion handler may hold the last reference to the engine: the thread then
    // ends on its own, with only the state it shares, and has itself joined as it leaves.
    const bool onItsThread = std::this_thread::get_id() == notifierThread_.get_id();
    if (onItsThread) notifier_->endedOnItsThread = true;
    // The thread may leave its loop as soon as the end is marked (on this wake or on one a
    // render left): it is listed first.
    EndedThreads::shared().add(std::move(notifierThread_),
                               std::shared_ptr<const std::atomic<bool>>(notifier_, &notifier_->ended), markTheEnd);
    if (onItsThread) return;
    notifier_->ended.wait(false);
    EndedThreads::shared().joinThoseThatLeft();
}

void AVAudioEngine::noteNodes() {
    std::vector<std::weak_ptr<AVAudioNode>> nodes(nodes_.begin(), nodes_.end());
    std::lock_guard lock(notifier_->mutex);
    notifier_->nodes.swap(nodes);
}

void AVAudioEngine::attachNode(const AVAudioNodePtr& node) {
    if (!node || isAttached(node)) return;
    if (auto previous = node->engine()) previous->detachNode(node);
    GraphChange change(*this);
    nodes_.push_back(node);
    node->engine_ = weak_from_this();
    noteNodes();
}

void AVAudioEngine::detachNode(const AVAudioNodePtr& node) {
    GraphChange change(*this);
    if (!isAttached(node)) return;
    disconnectNodeInput(node);
    disconnectNodeOutput(node);
    std::erase(nodes_, node);
    node->engine_.reset();
    node->renderSampleTime_ = -1;
    noteNodes();
}

std::vector<AVAudioNodePtr> AVAudioEngine::attachedNodes() const {
    std::lock_guard lock(graphMutex_);
    return nodes_;
}

bool AVAudioEngine::isAttached(const AVAudioNodePtr& node) const {
    std::lock_guard lock(graphMutex_);
    return node && std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

void AVAudioEngine::setOutputDriver(std::shared_ptr<AVAudioOutputDriver> driver) {
    std::lock_guard lock(graphMutex_);
    if (!outputNode_ && driver) driver_ = std::move(driver);
}

std::shared_ptr<AVAudioOutputDriver> AVAudioEngine::outputDriver() {
    std::lock_guard lock(graphMutex_);
    outputNodeLocked();
    return driver_;
}

AVAudioOutputNodePtr AVAudioEngine::outputNode() {
    std::lock_guard lock(graphMutex_);
    return outputNodeLocked();
}

AVAudioOutputNodePtr AVAudioEngine::outputNodeLocked() {
    if (outputNode_) return outputNode_;
    if (!driver_) driver_ = AVAudioOutputDriver::makeDefault();
    outputNode_ = AVAudioOutputNode::make(driver_->format());
    nodes_.push_back(outputNode_);
    outputNode_->engine_ = weak_from_this();
    return outputNode_;
}

AVAudioMixerNodePtr AVAudioEngine::mainMixerNode() {
    {
        std::lock_guard lock(graphMutex_);
        if (mainMixer_) return mainMixer_;
    }
    GraphChange change(*this);
    if (mainMixer_) return mainMixer_;
    auto output = outputNodeLocked();
    mainMixer_ = AVAudioMixerNode::make(output->outputFormatForBus(0));
    nodes_.push_back(mainMixer_);
    mainMixer_->engine_ = weak_from_this();
    connectLocked(mainMixer_, output, 0, 0, output->outputFormatForBus(0));
    return mainMixer_;
}

bool AVAudioEngine::connect(const AVAudioNodePtr& source, const AVAudioNodePtr& destination, AVAudioFormatPtr format) {
    GraphChange change(*this);
    AVAudioNodeBus bus = 0;
    if (std::dynamic_pointer_cast<AVAudioMixerNode>(destination)) {
        auto feeds = [&](const Connection& c) {
            return c.source == source && c.sourceBus == 0 && c.destination == destination;
        };
        auto uses = [&](AVAudioNodeBus b) {
            return std::any_of(connections_.begin(), connections_.end(), [&](const Connection& c) {
                return c.destination == destination && c.destinationBus == b;
            });
        };
        auto existing = std::find_if(connections_.begin(), connections_.end(), feeds);
        if (existing != connections_.end()) bus = existing->destinationBus;
        else
            while (bus < destination->numberOfInputs() && uses(bus)) ++bus;
    }
    return connectLocked(source, destination, 0, bus, std::move(format));
}

bool AVAudioEngine::connect(const AVAudioNodePtr& source, const AVAudioNodePtr& destination, AVAudioNodeBus sourceBus,
                            AVAudioNodeBus destinationBus, AVAudioFormatPtr format) {
    GraphChange change(*this);
    return connectLocked(source, destination, sourceBus, destinationBus, std::move(format));
}

bool AVAudioEngine::connectLocked(const AVAudioNodePtr& source, const AVAudioNodePtr& destination,
                                  AVAudioNodeBus sourceBus, AVAudioNodeBus destinationBus, AVAudioFormatPtr format) {
    if (!isAttached(source) || !isAttached(destination) || source == destination) {
        logGraphError("Cannot connect nodes that are not attached to this engine", nullptr);
        return false;
    }
    if (sourceBus >= source->numberOfOutputs() || destinationBus >= destination->numberOfInputs()) {
        logGraphError("Cannot connect a bus the node does not have", nullptr);
        return false;
    }
    if (!format) format = source->outputFormatForBus(sourceBus);
    NSErrorPtr error;
    if (!format || !source->setOutputFormat(sourceBus, format, &error) ||
        !destination->setInputFormat(destinationBus, format, &error)) {
        logGraphError("Cannot connect in format " + (format ? format->description() : std::string("(none)")), error);
        return false;
    }
    std::erase_if(connections_, [&](const Connection& c) {
        return (c.source == source && c.sourceBus == sourceBus) ||
               (c.destination == destination && c.destinationBus == destinationBus);
    });
    connections_.push_back({source, sourceBus, destination, destinationBus, std::move(format)});
    return true;
}

void AVAudioEngine::disconnectNodeInput(const AVAudioNodePtr& node) {
    GraphChange change(*this);
    std::erase_if(connections_, [&](const Connection& c) { return c.destination == node; });
}

void AVAudioEngine::disconnectNodeInput(const AVAudioNodePtr& node, AVAudioNodeBus bus) {
    GraphChange change(*this);
    std::erase_if(connections_, [&](const Connection& c) { return c.destination == node && c.destinationBus == bus; });
}

void AVAudioEngine::disconnectNodeOutput(const AVAudioNodePtr& node) {
    GraphChange change(*this);
    std::erase_if(connections_, [&](const Connection& c) { return c.source == node; });
}

std::vector<AVAudioEngine::Connection> AVAudioEngine::connections() const {
    std::lock_guard lock(graphMutex_);
    return connections_;
}

std::unique_ptr<AVAudioEngine::Plan> AVAudioEngine::buildPlan(NSErrorPtr* outError) {
    startNotifier();
    auto plan = std::make_unique<Plan>();
    std::set<AVAudioNode*> visited;
    std::function<AVAudioNodeRenderer*(const AVAudioNodePtr&)> build =
        [&](const AVAudioNodePtr& node) -> AVAudioNodeRenderer* {
        // A node reached twice (a cycle) feeds nothing the second time.
        if (!visited.insert(node.get()).second) return nullptr;
        AVAudioRenderSetup setup;
        setup.maximumFrames = kMaximumFramesToRender;
        setup.outputFormat = node->outputFormatForBus(0);
        setup.notify = [notifier = notifier_] { notifier->wake.release(); };
        std::vector<const Connection*> feeding;
        for (const Connection& c : connections_) {
            if (c.destination != node || c.sourceBus != 0) continue;
            feeding.push_back(&c);
            if (setup.inputFormats.size() <= c.destinationBus) setup.inputFormats.resize(c.destinationBus + 1);
            setup.inputFormats[c.destinationBus] = c.source->outputFormatForBus(0);
        }
        NSErrorPtr error;
        std::unique_ptr<AVAudioNodeRenderer> renderer =
            setup.outputFormat ? node->makeRenderer(setup, &error) : nullptr;
        if (!renderer) {
            if (outError && !*outError) *outError = error ? error : NSError::osStatus(kAudioUnitErr_Uninitialized);
            renderer = std::make_unique<SilenceRenderer>(setup.outputFormat ? setup.outputFormat->channelCount() : 0);
        }
        renderer->inputs.assign(setup.inputFormats.size(), nullptr);
        AVAudioNodeRenderer* made = renderer.get();
        plan->renderers.push_back(std::move(renderer));
        plan->nodes.push_back(node);
        for (const Connection* c : feeding) made->inputs[c->destinationBus] = build(c->source);
        return made;
    };
    auto output = outputNodeLocked();
    plan->root = build(output);
    plan->pointers.resize(output->outputFormatForBus(0)->channelCount());
    return plan;
}

void AVAudioEngine::publish(std::unique_ptr<Plan> plan) {
    plan_ = std::move(plan);
    published_.store(plan_.get());
}

std::unique_ptr<AVAudioEngine::Plan> AVAudioEngine::withdraw() {
    published_.store(nullptr);
    waitOutRenderCycle(renderCycle_);
    return std::move(plan_);
}

void AVAudioEngine::renderOutput(AUAudioFrameCount frames, float* const* out) {
    // MIDI that observers (a sequencer) schedule from here takes the units' render room.
    const AURenderThreadScope rendering;
    renderCycle_.fetch_add(1);
    Plan* plan = published_.load();
    const ObserverList* observers = publishedObservers_.load();
    const double rate = driver_ ? driver_->format()->sampleRate() : 0.0;
    // Pieces every unit takes whole; a unit that takes no frames at all renders silence
    // and reports it.
    AUAudioFrameCount piece = kMaximumFramesToRender;
    if (plan)
        for (const auto& renderer : plan->renderers)
            if (const AUAudioFrameCount accepted = renderer->acceptedFrames(); accepted > 0)
                piece = std::min(piece, accepted);
    for (AUAudioFrameCount done = 0; done < frames;) {
        const AUAudioFrameCount count = std::min(frames - done, piece);
        if (observers)
            for (const auto& entry : *observers) entry.second(count, rate);
        if (plan && plan->root && plan->root->channels == plan->pointers.size()) {
            for (std::size_t c = 0; c < plan->pointers.size(); ++c) plan->pointers[c] = out[c] + done;
            plan->root->render(count, plan->pointers.data());
        } else {
            for (std::size_t c = 0; c < outputChannels_; ++c) std::fill(out[c] + done, out[c] + done + count, 0.0f);
        }
        done += count;
    }
    renderCycle_.fetch_add(1);
}

void AVAudioEngine::publishObserversLocked(std::unique_ptr<const ObserverList> observers) {
    publishForRender(publishedObservers_, observers_, std::move(observers), renderCycle_);
}

uint64_t AVAudioEngine::addRenderCycleObserver(RenderCycleObserver observer) {
    std::lock_guard lock(observersMutex_);
    auto next = observers_ ? std::make_unique<ObserverList>(*observers_) : std::make_unique<ObserverList>();
    next->emplace_back(nextObserver_, std::move(observer));
    publishObserversLocked(std::move(next));
    return nextObserver_++;
}

void AVAudioEngine::removeRenderCycleObserver(uint64_t token) {
    std::lock_guard lock(observersMutex_);
    if (!observers_) return;
    auto next = std::make_unique<ObserverList>(*observers_);
    std::erase_if(*next, [token](const auto& entry) { return entry.first == token; });
    publishObserversLocked(std::move(next));
}

void AVAudioEngine::prepare() {
    std::lock_guard lock(graphMutex_);
    if (!running_) buildPlan(nullptr);
}

bool AVAudioEngine::start(NSErrorPtr* outError) {
    std::lock_guard lock(graphMutex_);
    if (running_) return true;
    auto output = outputNodeLocked();
    NSErrorPtr error;
    auto plan = buildPlan(&error);
    if (error) {
        setError(outError, error);
        return false;
    }
    outputChannels_ = output->outputFormatForBus(0)->channelCount();
    publish(std::move(plan));
    if (!driver_->start([this](AUAudioFrameCount frames, float* const* out) { renderOutput(frames, out); }, outError)) {
        withdraw();
        return false;
    }
    running_ = true;
    return true;
}

void AVAudioEngine::stop() {
    std::lock_guard lock(graphMutex_);
    if (!running_) return;
    driver_->stop();
    running_ = false;
    auto plan = withdraw();
    if (plan)
        for (const auto& node : plan->nodes) node->renderSampleTime_ = -1;
}

bool AVAudioEngine::performOnNotificationThread(std::function<void()> work) {
    // The work may end the engine before this returns.
    const auto notifier = notifier_;
    {
        // Under the lock that marks the end: the work is either queued before it, and
        // runs, or refused. A refused work is dropped as this returns, after the lock.
        std::lock_guard lock(notifier->mutex);
        if (notifier->ending) return false;
        // The engine is whole here: the thread takes the work, which may end it, only
        // after the lock.
        startNotifier();
        notifier->work.push_back(std::move(work));
    }
    notifier->wake.release();
    return true;
}

void AVAudioEngine::notificationLoop(const std::shared_ptr<Notifier>& notifier) {
    std::vector<std::function<void()>> work;
    std::vector<std::weak_ptr<AVAudioNode>> nodes;  // reused from wake to wake
    for (bool ending = false; !ending;) {
        notifier->wake.acquire();
        {
            std::lock_guard lock(notifier->mutex);
            work.swap(notifier->work);
            nodes.assign(notifier->nodes.begin(), notifier->nodes.end());
            // Read with the work: once the end is marked, this round takes the last of it.
            ending = notifier->ending;
        }
        for (auto& item : work) item();
        work.clear();
        for (const auto& weak : nodes)
            if (auto node = weak.lock()) node->deliverCompletions();
        nodes.clear();
    }
    notifier->ended = true;
    notifier->ended.notify_all();
    if (notifier->endedOnItsThread) DispatchQueue::global().async([] { EndedThreads::shared().joinThoseThatLeft(); });
}
