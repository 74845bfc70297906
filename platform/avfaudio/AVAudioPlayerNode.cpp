/*
 * Implements the player's queue of converted files and the renderer that drains it on the render
 * thread. Host calls edit schedule_ under mutex_ and republish it through publishLocked. Once per
 * cycle, PlayerRenderer calls renderSchedule, which copies frames, moves each segment's atomic
 * position on and sets its due and playedToEnd flags. Such changes are reported through the
 * renderer's notify callback; on the notification thread, deliverCompletions then takes
 * completions and drops finished segments. A segment taken out of schedule_ is kept alive until
 * the publish that hides it from the render thread has returned.
 */
#include "avfaudio/AVAudioPlayerNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "avfaudio/AVAudioConversion.h"
#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/PublishForRender.h"
#include "foundation/WeakDelegate.h"

// readAhead_ is kReadAheadSeconds in frames; for example, 1.5 s at 48000 Hz gives 72000 frames.
// The channel count and rate are fixed when the renderer is made.
class PlayerRenderer final : public AVAudioNodeRenderer {
public:
    PlayerRenderer(std::shared_ptr<AVAudioPlayerNode> node, AVAudioChannelCount outputChannels, double sampleRate,
                   std::function<void()> notify)
        : AVAudioNodeRenderer(node, sampleRate),
          player_(std::move(node)),
          notify_(std::move(notify)),
          readAhead_(std::llround(sampleRate * AVAudioPlayerNode::kReadAheadSeconds)) {
        channels = outputChannels;
    }

    AUAudioUnitStatus render(AUAudioFrameCount frames, float* const* out) override {
        // Clears every output channel first, so a paused player, an empty queue, a short last
        // segment or a channel the source lacks leaves silence.
        for (AVAudioChannelCount c = 0; c < channels; ++c) std::fill(out[c], out[c] + frames, 0.0f);
        const bool changed = player_->isPlaying() && player_->renderSchedule(frames, out, channels, readAhead_);
        // notify_ runs only in cycles where a segment became due or played to its end.
        if (changed && notify_) notify_();
        finishCycle(frames);
        return noErr;
    }

private:
    std::shared_ptr<AVAudioPlayerNode> player_;
    std::function<void()> notify_;
    const int64_t readAhead_;
};

AVAudioPlayerNode::AVAudioPlayerNode() : format_(AVAudioFormat::standardFormat(48000, 2)) {}

AVAudioFormatPtr AVAudioPlayerNode::outputFormatForBus(AVAudioNodeBus bus) const {
    if (bus != 0) return nullptr;
    std::lock_guard lock(mutex_);
    return format_;
}

void AVAudioPlayerNode::publishLocked(bool empty) {
    std::unique_ptr<Published> next;
    if (!empty) {
        next = std::make_unique<Published>();
        next->segments.reserve(schedule_.size());
        for (const SegmentPtr& segment : schedule_) next->segments.push_back(segment.get());
    }
    // Passing null for an empty publish makes the render thread play nothing from this player
    // until the next publish.
    publishForRender(published_, current_, std::move(next), renderCycle_);
}

void AVAudioPlayerNode::scheduleFile(const AVAudioFilePtr& file, const AVAudioTimePtr&,
                                     AVAudioNodeCompletionHandler completion) {
    if (!file) return;
    for (;;) {
        // The format is read under the lock and the conversion runs without it; a setOutputFormat
        // in between is caught by the comparison below.
        const AVAudioFormatPtr format = outputFormatForBus(0);
        auto segment = std::make_shared<Segment>();
        segment->samples = AVAudioConvertSamples(file->samples(), *format);
        segment->completion = std::move(completion);
        // A failed conversion or a file without frames runs the completion at once, on this
        // thread, and queues nothing.
        if (!segment->samples || segment->samples->frames() == 0) {
            if (segment->completion) segment->completion();
            return;
        }
        std::unique_lock lock(mutex_);
        // The format changed while converting: convert again.
        if (format_ != format) {
            // The completion is moved back out so that the next attempt carries it.
            completion = std::move(segment->completion);
            lock.unlock();
            continue;
        }
        schedule_.push_back(std::move(segment));
        publishLocked();
        return;
    }
}

void AVAudioPlayerNode::play() { playing_.store(true); }

void AVAudioPlayerNode::pause() { playing_.store(false); }

void AVAudioPlayerNode::stop() {
    playing_.store(false);
    std::vector<AVAudioNodeCompletionHandler> pending;
    {
        std::lock_guard lock(mutex_);
        std::vector<SegmentPtr> cleared;
        // Swapping instead of clearing keeps the segments alive until after publishLocked, so the
        // render thread never reads a freed segment.
        cleared.swap(schedule_);
        publishLocked();
        // Completions are taken under the lock, so a concurrent deliverCompletions cannot take
        // them too; they run after the lock is released.
        pending = takeCompletionsLocked(cleared);
    }
    if (pending.empty()) return;
    auto shared = std::make_shared<std::vector<AVAudioNodeCompletionHandler>>(std::move(pending));
    // An engine whose end is marked takes no work: they run here, as without an engine.
    const auto engine = this->engine();
    if (!engine || !engine->performOnNotificationThread([shared] { runCompletions(*shared); })) runCompletions(*shared);
}

bool AVAudioPlayerNode::setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    // A nonzero bus gives InvalidElement; a null, non-standard or channel-less format gives
    // FormatNotSupported, and so does a rate that is not positive (the negated comparison also
    // rejects NaN).
    if (bus != 0 || !format || !format->isStandard() || format->channelCount() == 0 || !(format->sampleRate() > 0)) {
        setError(outError,
                 NSError::osStatus(bus != 0 ? kAudioUnitErr_InvalidElement : kAudioUnitErr_FormatNotSupported));
        return false;
    }
    // Converts outside the lock, then replaces the files still scheduled, at the same
    // point in time. The render thread plays nothing of this player while the positions
    // are read and the new segments go in.
    double oldRate = 0;
    std::vector<std::pair<Segment*, SegmentPtr>> converted;
    {
        std::lock_guard lock(mutex_);
        oldRate = format_->sampleRate();
        // format_ changes before the conversion, so a scheduleFile running meanwhile sees the
        // change and converts its file again.
        format_ = format;
        for (const SegmentPtr& segment : schedule_) {
            auto next = std::make_shared<Segment>();
            next->samples = segment->samples;
            // Each new segment starts from the old samples and is matched back to its original by
            // raw pointer.
            converted.emplace_back(segment.get(), std::move(next));
        }
    }
    for (auto& [old, next] : converted) next->samples = AVAudioConvertSamples(next->samples, *format);
    std::vector<SegmentPtr> replaced;
    std::lock_guard lock(mutex_);
    // Publishing nothing first waits out any running render cycle, so the positions and flags read
    // below cannot move while segments are swapped.
    publishLocked(true);
    for (SegmentPtr& segment : schedule_) {
        auto match =
            std::find_if(converted.begin(), converted.end(), [&](const auto& c) { return c.first == segment.get(); });
        // Segments queued after the first lock, failed conversions and segments already played to
        // their end keep their old samples.
        if (match == converted.end() || !match->second->samples || segment->playedToEnd) continue;
        SegmentPtr& next = match->second;
        // The position scales with the rate, then is clamped to the converted length: 24000 frames
        // at 48000 Hz becomes 24000 * 44100 / 48000 = 22050 at 44100 Hz.
        const int64_t position = std::llround(double(segment->position) * format->sampleRate() / oldRate);
        next->position = std::min(position, next->samples->frames());
        next->due = segment->due.load();
        next->completion = std::move(segment->completion);
        // The old segments stay in replaced until this function returns, after the last publish,
        // which no longer refers to them.
        replaced.push_back(std::exchange(segment, std::move(next)));
    }
    publishLocked();
    return true;
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioPlayerNode::makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr*) {
    const auto format = outputFormatForBus(0);
    // The renderer keeps this format's channel count and rate; a later setOutputFormat does not
    // change them.
    return std::make_unique<PlayerRenderer>(sharedSelf(this), format->channelCount(), format->sampleRate(),
                                            setup.notify);
}

bool AVAudioPlayerNode::renderSchedule(AUAudioFrameCount frames, float* const* out, AVAudioChannelCount channels,
                                       int64_t readAhead) {
    // renderCycle_ is odd from here until the second increment, which tells a publishing host that
    // this cycle may still read the published list.
    renderCycle_.fetch_add(1);
    const Published* published = published_.load();
    bool changed = false;
    if (published) {
        AUAudioFrameCount done = 0;
        // Fills the cycle from segments in order; for example, with 512 frames and 100 left in the
        // first segment, frames 0-99 come from it and 100-511 from the next.
        for (Segment* segment : published->segments) {
            if (done == frames) break;
            if (segment->playedToEnd.load(std::memory_order_relaxed)) continue;
            const auto& source = segment->samples->channels;
            int64_t position = segment->position.load(std::memory_order_relaxed);
            const auto count =
                AUAudioFrameCount(std::min<int64_t>(frames - done, segment->samples->frames() - position));
            // Copies only the channels that both the output and the source have.
            for (AVAudioChannelCount c = 0; c < channels && c < source.size(); ++c)
                std::copy_n(source[c].data() + position, count, out[c] + done);
            position += count;
            done += count;
            segment->position.store(position, std::memory_order_relaxed);
            if (position >= segment->samples->frames()) {
                segment->playedToEnd.store(true, std::memory_order_relaxed);
                changed = true;
            }
        }
        // The read-ahead: every file that ends within it has had its data consumed.
        int64_t ahead = 0;
        // ahead sums the frames still to play, segment by segment. With readAhead 72000 and 30000
        // then 50000 frames left, only the first segment becomes due, because the sum of 80000
        // breaks the loop.
        for (Segment* segment : published->segments) {
            ahead += segment->samples->frames() - segment->position.load(std::memory_order_relaxed);
            if (ahead > readAhead) break;
            if (!segment->due.load(std::memory_order_relaxed)) {
                segment->due.store(true, std::memory_order_relaxed);
                changed = true;
            }
        }
    }
    renderCycle_.fetch_add(1);
    return changed;
}

void AVAudioPlayerNode::deliverCompletions() {
    std::vector<AVAudioNodeCompletionHandler> due;
    // Held until no render cycle can still read them.
    std::vector<SegmentPtr> leaving;
    {
        std::lock_guard lock(mutex_);
        // The files played to their end, then those whose data was consumed.
        auto played = schedule_.begin();
        while (played != schedule_.end() && (*played)->playedToEnd) ++played;
        auto read = played;
        while (read != schedule_.end() && (*read)->due) ++read;
        due = takeCompletionsLocked({schedule_.begin(), read});
        if (played != schedule_.begin()) {
            // The leaving segments are freed only when this function returns, after publishLocked
            // has stopped the render thread from using them.
            leaving.assign(std::make_move_iterator(schedule_.begin()), std::make_move_iterator(played));
            schedule_.erase(schedule_.begin(), played);
            publishLocked();
        }
    }
    // Completions run outside the lock, so they may schedule further files.
    runCompletions(due);
}

std::vector<AVAudioNodeCompletionHandler> AVAudioPlayerNode::takeCompletionsLocked(
    const std::vector<SegmentPtr>& segments) {
    std::vector<AVAudioNodeCompletionHandler> taken;
    for (const SegmentPtr& segment : segments)
        if (segment->completion) taken.push_back(std::exchange(segment->completion, nullptr));
    return taken;
}

void AVAudioPlayerNode::runCompletions(const std::vector<AVAudioNodeCompletionHandler>& completions) {
    for (const auto& completion : completions) completion();
}
