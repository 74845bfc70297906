// The peer's host and the noise both hosts render. It links nothing of ours, so a peer
// process pays only for lilv and the peer.
#include "startup/Hosts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <malloc.h>
#include <random>

#ifdef QBP_HAVE_LILV
#include <lilv/lilv.h>
#endif

namespace {

#ifdef QBP_HAVE_LILV
constexpr const char* kPeerUri = "http://calf.sourceforge.net/plugins/Phaser";

class PeerHost final : public PhaserHost {
public:
    ~PeerHost() override {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        if (world_) lilv_world_free(world_);
    }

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
        if (!plugin) return fail(whyNot, "calf-plugins (Phaser LV2) is not installed");
        plugin_ = plugin;
        instance_ = lilv_plugin_instantiate(plugin, kStartupSampleRate, nullptr);
        if (!instance_) return fail(whyNot, "Calf's Phaser cannot be instantiated");
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> mins(ports), maxs(ports), defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
        controls_.assign(ports, 0.0f);
        LilvNode* audio = lilv_new_uri(world_, LILV_URI_AUDIO_PORT);
        LilvNode* control = lilv_new_uri(world_, LILV_URI_CONTROL_PORT);
        LilvNode* input = lilv_new_uri(world_, LILV_URI_INPUT_PORT);
        unsigned audioOut = 0;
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
                if (mostStages && std::string(lilv_node_as_string(symbol)) == "stages") controls_[i] = maxs[i];
                where = &controls_[i];
            }
            ports_.push_back({i, where, lilv_port_is_a(plugin, port, audio) && lilv_port_is_a(plugin, port, input)});
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(input);
        for (const auto& p : ports_)
            if (!p.isAudioInput) lilv_instance_connect_port(instance_, p.index, p.where);
        lilv_instance_activate(instance_);
        return true;
    }

    void renderBlock() override { run(instance_); }

    // Another instance on this host's world and ports, activated and run for one block;
    // null when it cannot be made.
    LilvInstance* runAnother() {
        LilvInstance* another = lilv_plugin_instantiate(plugin_, kStartupSampleRate, nullptr);
        if (!another) return nullptr;
        for (const auto& p : ports_)
            if (!p.isAudioInput) lilv_instance_connect_port(another, p.index, p.where);
        lilv_instance_activate(another);
        run(another);
        return another;
    }

private:
    struct Port {
        uint32_t index;
        void* where;
        bool isAudioInput;
    };
    void run(LilvInstance* instance) {
        const auto& noise = startupNoise();
        for (const auto& p : ports_)
            if (p.isAudioInput)
                lilv_instance_connect_port(instance, p.index, const_cast<float*>(noise.data() + position_));
        lilv_instance_run(instance, kStartupBlockFrames);
        position_ = (position_ + kStartupBlockFrames) % std::size_t(kStartupSampleRate);
    }
    bool fail(std::string* whyNot, const char* reason) {
        if (whyNot) *whyNot = reason;
        return false;
    }

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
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

std::unique_ptr<PhaserHost> makePeerHost(bool mostStages, std::string* whyNot) {
#ifdef QBP_HAVE_LILV
    auto host = std::make_unique<PeerHost>();
    if (!host->load(mostStages, whyNot)) return nullptr;
    return host;
#else
    (void)mostStages;
    if (whyNot) *whyNot = "lilv is not installed (liblilv-dev)";
    return nullptr;
#endif
}

double heapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

double peerHeapPerInstance(unsigned count, std::string* whyNot) {
#ifdef QBP_HAVE_LILV
    // The world and the first instance, shared or made once, are not counted.
    auto host = std::make_unique<PeerHost>();
    if (!host->load(false, whyNot)) return -1;
    host->renderBlock();
    std::vector<LilvInstance*> instances;
    instances.reserve(count);
    const double before = heapBytesInUse();
    for (unsigned i = 0; i < count; ++i)
        if (LilvInstance* instance = host->runAnother()) instances.push_back(instance);
    const double after = heapBytesInUse();
    for (LilvInstance* instance : instances) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    if (instances.size() != count) {
        if (whyNot) *whyNot = "Calf's Phaser cannot be instantiated";
        return -1;
    }
    return (after - before) / count;
#else
    (void)count;
    if (whyNot) *whyNot = "lilv is not installed (liblilv-dev)";
    return -1;
#endif
}
