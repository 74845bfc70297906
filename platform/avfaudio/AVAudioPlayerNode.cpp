#include "avfaudio/AVAudioPlayerNode.h"

#include <algorithm>
#include <cmath>

#include "avfaudio/AVAudioConversion.h"
#include "avfaudio/AVAudioEngine.h"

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

void AVAudioPlayerNode::scheduleFile(const AVAudioFilePtr& file, const AVAudioTimePtr&,
                                     AVAudioNodeCompletionHandler completion) {
    if (!file) return;
    for (;;) {
        const AVAudioFormatPtr format = outputFormatForBus(0);
        std::list<Segment> entry;
        entry.push_back({AVAudioConvertSamples(file->samples(), *format), 0, std::move(completion), false});
        if (!entry.front().samples || entry.front().samples->frames() == 0) {
            runCompletions(entry);
            return;
        }
        std::unique_lock lock(mutex_);
        // The format changed while converting: convert again.
        if (format_ != format) {
            completion = std::move(entry.front().completion);
            lock.unlock();
            continue;
        }
        entry.front().id = nextId_++;
        schedule_.splice(schedule_.end(), entry);
        return;
    }
}

void AVAudioPlayerNode::play() { playing_.store(true); }

void AVAudioPlayerNode::pause() { playing_.store(false); }

void AVAudioPlayerNode::stop() {
    playing_.store(false);
    std::list<Segment> pending;
    {
        std::lock_guard lock(mutex_);
        pending.splice(pending.end(), schedule_);
    }
    if (pending.empty()) return;
    auto shared = std::make_shared<std::list<Segment>>(std::move(pending));
    if (auto engine = this->engine()) engine->performOnNotificationThread([shared] { runCompletions(*shared); });
    else runCompletions(*shared);
}

bool AVAudioPlayerNode::setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    if (bus != 0 || !format || !format->isStandard() || format->channelCount() == 0 || !(format->sampleRate() > 0)) {
        setError(outError, NSError::osStatus(bus != 0 ? kAudioUnitErr_InvalidElement : kAudioUnitErr_FormatNotSupported));
        return false;
    }
    // Converts outside the lock, then swaps the new samples in for the files still
    // scheduled, at the same point in time.
    double oldRate = 0;
    std::vector<std::pair<uint64_t, std::shared_ptr<const AVAudioFileSamples>>> converted;
    {
        std::lock_guard lock(mutex_);
        oldRate = format_->sampleRate();
        format_ = format;
        for (const Segment& segment : schedule_)
            if (!segment.consumed) converted.emplace_back(segment.id, segment.samples);
    }
    for (auto& entry : converted) entry.second = AVAudioConvertSamples(entry.second, *format);
    std::lock_guard lock(mutex_);
    for (Segment& segment : schedule_) {
        auto match = std::find_if(converted.begin(), converted.end(), [&](const auto& e) { return e.first == segment.id; });
        if (segment.consumed || match == converted.end() || !match->second) continue;
        segment.position = std::llround(double(segment.position) * format->sampleRate() / oldRate);
        segment.position = std::min(segment.position, match->second->frames());
        // The old samples go when `converted` does, after the lock is released.
        std::swap(segment.samples, match->second);
    }
    return true;
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioPlayerNode::makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr*) {
    const auto format = outputFormatForBus(0);
    return std::make_unique<PlayerRenderer>(std::static_pointer_cast<AVAudioPlayerNode>(shared_from_this()),
                                            format->channelCount(), format->sampleRate(), setup.notify);
}

bool AVAudioPlayerNode::renderSchedule(AUAudioFrameCount frames, float* const* out, AVAudioChannelCount channels) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return false;
    bool consumed = false;
    AUAudioFrameCount done = 0;
    for (Segment& segment : schedule_) {
        if (done == frames) break;
        if (segment.consumed) continue;
        const auto& source = segment.samples->channels;
        const auto count = AUAudioFrameCount(std::min<int64_t>(frames - done, segment.samples->frames() - segment.position));
        for (AVAudioChannelCount c = 0; c < channels && c < source.size(); ++c)
            std::copy_n(source[c].data() + segment.position, count, out[c] + done);
        segment.position += count;
        done += count;
        if (segment.position >= segment.samples->frames()) segment.consumed = consumed = true;
    }
    return consumed;
}

void AVAudioPlayerNode::deliverCompletions() {
    std::list<Segment> consumed;
    {
        std::lock_guard lock(mutex_);
        auto end = schedule_.begin();
        while (end != schedule_.end() && end->consumed) ++end;
        consumed.splice(consumed.end(), schedule_, schedule_.begin(), end);
    }
    runCompletions(consumed);
}

void AVAudioPlayerNode::runCompletions(std::list<Segment>& segments) {
    for (Segment& segment : segments)
        if (segment.completion) segment.completion();
}
