/*
 * Builds phaser hosts that render blocks of the shared looping noise. One host instantiates our
 * audio unit through the component registry and calls its internal render block, with a pull block
 * that feeds it the noise. The other loads the peer through lilv and connects the plug-in's ports
 * to buffers it owns. Each host keeps its own read position in the noise, which moves one block
 * per render and wraps at one second. The factories return null and, when given a whyNot string,
 * set it to the reason; without QBP_HAVE_LILV no peer host can be built.
 */
#include "startup/Hosts.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <random>

#include "audiotoolbox/AUAudioUnit.h"
#include "audiotoolbox/AudioComponent.h"
#include "avfaudio/AVAudioFormat.h"
#include "dispatch/Dispatch.h"
#include "extension/kernel/ParameterTable.h"

#ifdef QBP_HAVE_LILV
#include <lilv/lilv.h>
#endif

namespace {

// 11 stages: the stage byte is the value times 12, and 12 itself is refused.
constexpr AUValue kMostStages = 0.95f;

// Owns the unit from makeQuoltHost, whose render resources are already allocated, and renders into
// its own left and right vectors.
class QuoltHost final : public PhaserHost {
public:
    explicit QuoltHost(AUAudioUnitPtr unit)
        : unit_(std::move(unit)),
          left_(kStartupBlockFrames),
          right_(kStartupBlockFrames),
          storage_(audioBufferListSize(2) / sizeof(std::max_align_t) + 1) {
        // storage_ is max_align_t aligned and one element longer than the division alone, so the
        // two-buffer list fits. If the list took 40 bytes with a 16-byte max_align_t, that is 40 /
        // 16 + 1 = 3 elements, 48 bytes.
        output_ = reinterpret_cast<AudioBufferList*>(storage_.data());
        // The unit calls this for its input. Every buffer it asks for gets the same n frames of
        // noise from position_, and then position_ moves on, wrapping at one second.
        pull_ = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                       AudioBufferList* list) {
            const auto& noise = startupNoise();
            for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
                std::copy_n(noise.data() + position_, n, static_cast<float*>(list->mBuffers[c].mData));
            position_ = (position_ + n) % std::size_t(kStartupSampleRate);
            return AUAudioUnitStatus(noErr);
        };
        // The render block is fetched once, so each block calls it directly.
        render_ = unit_->internalRenderBlock();
    }
    // Releases the resources that makeQuoltHost allocated before construction.
    ~QuoltHost() override { unit_->deallocateRenderResources(); }

    void renderBlock() override {
        // The list is pointed at left_ and right_ again before each call, so the unit writes into
        // this host's buffers.
        output_->mNumberBuffers = 2;
        // Each buffer holds one channel of 512 four-byte floats, 2048 bytes.
        output_->mBuffers[0] = AudioBuffer{1, kStartupBlockFrames * 4, left_.data()};
        output_->mBuffers[1] = AudioBuffer{1, kStartupBlockFrames * 4, right_.data()};
        AudioUnitRenderActionFlags flags = 0;
        // Renders on output bus 0, with no real-time event list.
        render_(&flags, &stamp_, kStartupBlockFrames, 0, output_, nullptr, pull_);
        // The sample time moves on one block per call, so the unit sees 0, 512, 1024 and so on.
        stamp_.mSampleTime += kStartupBlockFrames;
    }

private:
    AUAudioUnitPtr unit_;
    AUInternalRenderBlock render_;
    AURenderPullInputBlock pull_;
    std::vector<float> left_, right_;
    std::vector<std::max_align_t> storage_;
    AudioBufferList* output_ = nullptr;
    AudioTimeStamp stamp_{};
    std::size_t position_ = 0;
};

#ifdef QBP_HAVE_LILV
constexpr const char* kPeerUri = "http://calf.sourceforge.net/plugins/Phaser";

// Owns one lilv world and one instance. The destructor deactivates and frees the instance before
// freeing the world it came from.
class PeerHost final : public PhaserHost {
public:
    ~PeerHost() override {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        if (world_) lilv_world_free(world_);
    }

    // Must succeed before renderBlock. It loads the plug-in, connects every port except the audio
    // inputs to buffers in this object, and activates the instance.
    bool load(bool mostStages, std::string* whyNot) {
        world_ = lilv_world_new();
        // Only the plug-in's own bundle, as our registry reads only ours.
        for (const char* bundle : {"file:///usr/lib/lv2/calf.lv2/"}) {
            LilvNode* node = lilv_new_uri(world_, bundle);
            lilv_world_load_bundle(world_, node);
            lilv_node_free(node);
        }
        LilvNode* uri = lilv_new_uri(world_, kPeerUri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        // When the bundle is absent the plug-in list lacks the URI, so a missing install is
        // reported here.
        if (!plugin) return fail(whyNot, "calf-plugins (Phaser LV2) is not installed");
        instance_ = lilv_plugin_instantiate(plugin, kStartupSampleRate, nullptr);
        if (!instance_) return fail(whyNot, "Calf's Phaser cannot be instantiated");
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> mins(ports), maxs(ports), defaults(ports);
        // Fills in the minimum, maximum and default of each port. Ports without a value get NaN,
        // which the loop below turns into 0.
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
        controls_.assign(ports, 0.0f);
        LilvNode* audio = lilv_new_uri(world_, LILV_URI_AUDIO_PORT);
        LilvNode* control = lilv_new_uri(world_, LILV_URI_CONTROL_PORT);
        LilvNode* input = lilv_new_uri(world_, LILV_URI_INPUT_PORT);
        unsigned audioOut = 0;
        // Holds two blocks, one per output channel. Since the index is clamped to 1, any third or
        // later audio output shares the second block.
        outputs_.assign(2 * kStartupBlockFrames, 0.0f);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            void* where = nullptr;
            if (lilv_port_is_a(plugin, port, audio)) {
                if (!lilv_port_is_a(plugin, port, input))
                    where = outputs_.data() + std::min(audioOut++, 1u) * kStartupBlockFrames;
            } else if (lilv_port_is_a(plugin, port, control)) {
                controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                const LilvNode* symbol = lilv_port_get_symbol(plugin, port);
                // Only the port whose symbol is "stages" is raised to its maximum, and only when
                // asked. Every other control keeps its default.
                if (mostStages && std::string(lilv_node_as_string(symbol)) == "stages") controls_[i] = maxs[i];
                where = &controls_[i];
            }
            // Audio inputs are recorded but not connected here, because their address changes with
            // every block.
            ports_.push_back({i, where, lilv_port_is_a(plugin, port, audio) && lilv_port_is_a(plugin, port, input)});
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(input);
        // controls_ and outputs_ are not resized after this, so the addresses connected here stay
        // valid for the instance's life.
        for (const auto& p : ports_)
            if (!p.isAudioInput) lilv_instance_connect_port(instance_, p.index, p.where);
        lilv_instance_activate(instance_);
        return true;
    }

    void renderBlock() override {
        const auto& noise = startupNoise();
        for (const auto& p : ports_)
            if (p.isAudioInput) lilv_instance_connect_port(instance_, p.index, const_cast<float*>(noise.data() + position_));
        lilv_instance_run(instance_, kStartupBlockFrames);
        position_ = (position_ + kStartupBlockFrames) % std::size_t(kStartupSampleRate);
    }

private:
    struct Port {
        uint32_t index;
        void* where;
        bool isAudioInput;
    };
    bool fail(std::string* whyNot, const char* reason) {
        if (whyNot) *whyNot = reason;
        return false;
    }

    LilvWorld* world_ = nullptr;
    LilvInstance* instance_ = nullptr;
    std::vector<float> controls_;
    std::vector<float> outputs_;
    std::vector<Port> ports_;
    std::size_t position_ = 0;
};
#endif

}  // namespace

const std::vector<float>& startupNoise() {
    static const std::vector<float> noise = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> samples(std::size_t(kStartupSampleRate) + kStartupBlockFrames);
        for (float& x : samples) x = uniform(rng);
        return samples;
    }();
    return noise;
}

std::unique_ptr<PhaserHost> makeQuoltHost(bool mostStages, std::string* whyNot) {
    const AudioComponentDescription search{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};
    // The promise carries the unit from the instantiation callback back to this function, however
    // late the callback runs.
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(search, 0, [&](AUAudioUnitPtr unit, NSErrorPtr error) {
        if (!unit && whyNot) *whyNot = error ? error->localizedDescription() : "no unit";
        delivered.set_value(std::move(unit));
    });
    // Blocks until the callback has run. The unit is null on failure, and whyNot then already
    // holds the reason.
    AUAudioUnitPtr unit = delivered.get_future().get();
    if (!unit) return nullptr;
    // Both buses get 48 kHz stereo before the render resources are allocated.
    const auto format = AVAudioFormat::standardFormat(kStartupSampleRate, 2);
    (*unit->inputBusses())[0]->setFormat(format, nullptr);
    (*unit->outputBusses())[0]->setFormat(format, nullptr);
    // The stage count is set before allocation, so the first rendered block already uses it.
    if (mostStages)
        unit->parameterTree()->parameterWithAddress(quoltParameterAddress("kPhaserStages"))->setValue(kMostStages);
    NSErrorPtr error;
    if (!unit->allocateRenderResources(&error)) {
        if (whyNot) *whyNot = error ? error->localizedDescription() : "no render resources";
        return nullptr;
    }
    // Runs any work the unit queued on the main queue during set-up before the host is handed out.
    DispatchQueue::main().drain();
    return std::make_unique<QuoltHost>(std::move(unit));
}

std::unique_ptr<PhaserHost> makePeerHost(bool mostStages, std::string* whyNot) {
#ifdef QBP_HAVE_LILV
    auto host = std::make_unique<PeerHost>();
    // On failure load has already set whyNot, and the half-loaded host is freed here.
    if (!host->load(mostStages, whyNot)) return nullptr;
    return host;
#else
    (void)mostStages;
    if (whyNot) *whyNot = "lilv is not installed (liblilv-dev)";
    return nullptr;
#endif
}
