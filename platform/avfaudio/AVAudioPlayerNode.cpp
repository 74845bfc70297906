#include "avfaudio/AVAudioPlayerNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "avfaudio/AVAudioConversion.h"
#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/PublishForRender.h"
#include "foundation/WeakDelegate.h"

class PlayerRenderer final : public AVAudioNodeRenderer {
public:
    PlayerRenderer(std::shared_ptr<AVAudioPlayerNode> node, AVAudioChannelCount outputChannels, double sampleRate,
                   std::function<void()> notify)
        : AVAudioNodeRenderer(node, sampleRate), player_(std::move(node)), notify_(std::move(notify)) {
        channels = outputChannels;
    }

    AUAudioUnitStatus render(AUAudioFrameCount frames, float* const* out) override {
        for (AVAudioChannelCount c = 0; c < channels; ++c) std::fill(out[c], out[c] + frames, 0.0f);
        const bool consumed = player_->isPlaying() && player_->renderSchedule(frames, out, channels);
        if (consumed && notify_) notify_();
        finishCycle(frames);
        return noErr;
    }

private:
    std::shared_ptr<AVAudioPlayerNode> player_;
    std::function<void()> notify_;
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
    publishForRender(published_, current_, std::move(next), renderCycle_);
}

void AVAudioPlayerNode::scheduleFile(const AVAudioFilePtr& file, const AVAudioTimePtr&,
                                     AVAudioNodeCompletionHandler completion) {
    if (!file) return;
    for (;;) {
        const AVAudioFormatPtr format = outputFormatForBus(0);
        auto segment = std::make_shared<Segment>();
        segment->samples = AVAudioConvertSamples(file->samples(), *format);
        segment->completion = std::move(completion);
        if (!segment->samples || segment->samples->frames() == 0) {
            runCompletions({segment});
            return;
        }
        std::unique_lock lock(mutex_);
        // The format changed while converting: convert again.
        if (format_ != format) {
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
    std::vector<SegmentPtr> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(schedule_);
        publishLocked();
    }
    if (pending.empty()) return;
    auto shared = std::make_shared<std::vector<SegmentPtr>>(std::move(pending));
    // An engine whose end is marked takes no work: they run here, as without an engine.
    const auto engine = this->engine();
    if (!engine || !engine->performOnNotificationThread([shared] { runCompletions(*shared); })) runCompletions(*shared);
}

bool AVAudioPlayerNode::setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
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
        format_ = format;
        for (const SegmentPtr& segment : schedule_) {
            auto next = std::make_shared<Segment>();
            next->samples = segment->samples;
            converted.emplace_back(segment.get(), std::move(next));
        }
    }
    for (auto& [old, next] : converted) next->samples = AVAudioConvertSamples(next->samples, *format);
    std::vector<SegmentPtr> replaced;
    std::lock_guard lock(mutex_);
    publishLocked(true);
    for (SegmentPtr& segment : schedule_) {
        auto match =
            std::find_if(converted.begin(), converted.end(), [&](const auto& c) { return c.first == segment.get(); });
        if (match == converted.end() || !match->second->samples || segment->consumed) continue;
        SegmentPtr& next = match->second;
        const int64_t position = std::llround(double(segment->position) * format->sampleRate() / oldRate);
        next->position = std::min(position, next->samples->frames());
        next->completion = std::move(segment->completion);
        replaced.push_back(std::exchange(segment, std::move(next)));
    }
    publishLocked();
    return true;
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioPlayerNode::makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr*) {
    const auto format = outputFormatForBus(0);
    return std::make_unique<PlayerRenderer>(sharedSelf(this), format->channelCount(), format->sampleRate(),
                                            setup.notify);
}

bool AVAudioPlayerNode::renderSchedule(AUAudioFrameCount frames, float* const* out, AVAudioChannelCount channels) {
    renderCycle_.fetch_add(1);
    const Published* published = published_.load();
    bool consumed = false;
    AUAudioFrameCount done = 0;
    if (published) {
        for (Segment* segment : published->segments) {
            if (done == frames) break;
            if (segment->consumed.load(std::memory_order_relaxed)) continue;
            const auto& source = segment->samples->channels;
            int64_t position = segment->position.load(std::memory_order_relaxed);
            const auto count =
                AUAudioFrameCount(std::min<int64_t>(frames - done, segment->samples->frames() - position));
            for (AVAudioChannelCount c = 0; c < channels && c < source.size(); ++c)
                std::copy_n(source[c].data() + position, count, out[c] + done);
            position += count;
            done += count;
            segment->position.store(position, std::memory_order_relaxed);
            if (position >= segment->samples->frames()) {
                segment->consumed.store(true, std::memory_order_relaxed);
                consumed = true;
            }
        }
    }
    renderCycle_.fetch_add(1);
    return consumed;
}

void AVAudioPlayerNode::deliverCompletions() {
    std::vector<SegmentPtr> consumed;
    {
        std::lock_guard lock(mutex_);
        auto end = schedule_.begin();
        while (end != schedule_.end() && (*end)->consumed) ++end;
        if (end == schedule_.begin()) return;
        consumed.assign(std::make_move_iterator(schedule_.begin()), std::make_move_iterator(end));
        schedule_.erase(schedule_.begin(), end);
        publishLocked();
    }
    runCompletions(consumed);
}

void AVAudioPlayerNode::runCompletions(const std::vector<SegmentPtr>& segments) {
    for (const SegmentPtr& segment : segments)
        if (segment->completion) segment->completion();
}
