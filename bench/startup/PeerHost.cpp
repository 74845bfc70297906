// The peer's host. It links nothing of ours, so a peer process pays only for lilv and the
// peer.
#include "startup/Hosts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifdef QBP_HAVE_LILV
#include <lilv/lilv.h>
#endif

namespace {

#ifdef QBP_HAVE_LILV
// Describes one peer: its plug-in URI, the bundle to load and the reason reported when it is
// absent.
struct PeerPlugIn {
    const char* uri;
    const char* bundle;
    const char* missing;
};
// Indexed by Peer: entry 0 for Peer::calf and entry 1 for Peer::gx.
constexpr PeerPlugIn kPeers[] = {
    {"http://calf.sourceforge.net/plugins/Phaser", "file:///usr/lib/lv2/calf.lv2/",
     "calf-plugins (Phaser LV2) is not installed"},
    {"http://guitarix.sourceforge.net/plugins/gx_phaser#_phaser", "file:///usr/lib/lv2/gx_phaser.lv2/",
     "guitarix-lv2 (GxPhaser) is not installed"},
};

// Owns one lilv world and one instance. It can also make extra instances on the same plug-in for
// heap counts. The using-declaration keeps the base's no-argument renderBlock visible beside this
// override.
class PeerHost final : public PhaserHost {
public:
    using PhaserHost::renderBlock;
    ~PeerHost() override {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        if (world_) lilv_world_free(world_);
    }

    // Must succeed before any render. It loads only the named bundle, finds the plug-in, connects
    // controls and outputs to buffers in this object, records the audio inputs and activates the
    // instance.
    bool load(bool mostStages, std::string* whyNot, const PeerPlugIn& peer) {
        world_ = lilv_world_new();
        // Only the plug-in's own bundle, as our registry reads only ours.
        LilvNode* bundle = lilv_new_uri(world_, peer.bundle);
        lilv_world_load_bundle(world_, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world_, peer.uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        if (!plugin) return fail(whyNot, peer.missing);
        // The plug-in is kept so runAnother can instantiate more copies without loading the world
        // again.
        plugin_ = plugin;
        instance_ = lilv_plugin_instantiate(plugin, kStartupSampleRate, nullptr);
        if (!instance_) return fail(whyNot, "the peer cannot be instantiated");
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> mins(ports), maxs(ports), defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
        controls_.assign(ports, 0.0f);
        LilvNode* audio = lilv_new_uri(world_, LILV_URI_AUDIO_PORT);
        LilvNode* control = lilv_new_uri(world_, LILV_URI_CONTROL_PORT);
        LilvNode* input = lilv_new_uri(world_, LILV_URI_INPUT_PORT);
        unsigned audioIn = 0, audioOut = 0;
        outputs_.assign(2 * kStartupBlockFrames, 0.0f);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            void* where = nullptr;
            if (lilv_port_is_a(plugin, port, audio)) {
                // Each audio input is recorded with the channel it reads: the first reads left and
                // every later one right. A mono peer therefore reads only the left channel.
                if (lilv_port_is_a(plugin, port, input)) inputChannels_.push_back({i, std::min(audioIn++, 1u)});
                else where = outputs_.data() + std::min(audioOut++, 1u) * kStartupBlockFrames;
            } else if (lilv_port_is_a(plugin, port, control)) {
                // A NaN default, a port with no default, becomes 0.
                controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                const LilvNode* symbol = lilv_port_get_symbol(plugin, port);
                // Only the port whose symbol is "stages" is raised to its maximum, and only when
                // asked.
                if (mostStages && std::string(lilv_node_as_string(symbol)) == "stages") controls_[i] = maxs[i];
                where = &controls_[i];
            }
            // The audio output flag is folded into where: outputs point into outputs_, and only
            // inputs are marked for connecting at run time.
            ports_.push_back({i, where, lilv_port_is_a(plugin, port, audio) && lilv_port_is_a(plugin, port, input)});
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(input);
        for (const auto& p : ports_)
            if (!p.isAudioInput) lilv_instance_connect_port(instance_, p.index, p.where);
        // Counts the audio outputs, at least 1. With one output, min(1, 0) selects block 0 for the
        // right channel too, so a mono peer fills both.
        outputChannels_ = std::max(audioOut, 1u);
        lilv_instance_activate(instance_);
        return true;
    }

    // The peer writes into outputs_, and the blocks are then copied into the caller's buffers, one
    // per channel.
    void renderBlock(const float* const input[2], float* const output[2]) override {
        run(instance_, input);
        for (unsigned c = 0; c < 2; ++c)
            std::copy_n(outputs_.data() + std::min(c, outputChannels_ - 1) * kStartupBlockFrames, kStartupBlockFrames,
                        output[c]);
    }

    // Another instance on this host's world and ports, activated and run for one block;
    // null when it cannot be made.
    LilvInstance* runAnother() {
        // The new instance is connected to the same controls_ and outputs_ as the main one, so it
        // reads the same settings and writes into the same output blocks.
        LilvInstance* another = lilv_plugin_instantiate(plugin_, kStartupSampleRate, nullptr);
        if (!another) return nullptr;
        for (const auto& p : ports_)
            if (!p.isAudioInput) lilv_instance_connect_port(another, p.index, p.where);
        lilv_instance_activate(another);
        const auto& noise = startupNoise();
        // Both channels start at sample 0 of the noise.
        const float* const input[2] = {noise.data(), noise.data()};
        run(another, input);
        // The caller owns the returned instance and must deactivate and free it.
        return another;
    }

private:
    struct Port {
        uint32_t index;
        void* where;
        bool isAudioInput;
    };
    void run(LilvInstance* instance, const float* const input[2]) {
        // Inputs are connected on every run because the caller's input pointers move from block to
        // block.
        for (const auto& [port, channel] : inputChannels_)
            lilv_instance_connect_port(instance, port, const_cast<float*>(input[channel]));
        lilv_instance_run(instance, kStartupBlockFrames);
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
    std::vector<std::pair<uint32_t, unsigned>> inputChannels_;  // port, channel
    unsigned outputChannels_ = 1;
};
#endif

}  // namespace

std::unique_ptr<PhaserHost> makePeerHost(bool mostStages, std::string* whyNot, Peer peer) {
#ifdef QBP_HAVE_LILV
    auto host = std::make_unique<PeerHost>();
    // Any Peer other than gx selects entry 0.
    if (!host->load(mostStages, whyNot, kPeers[peer == Peer::gx ? 1 : 0])) return nullptr;
    return host;
#else
    (void)mostStages;
    (void)peer;
    if (whyNot) *whyNot = "lilv is not installed (liblilv-dev)";
    return nullptr;
#endif
}

double peerHeapPerInstance(unsigned count, std::string* whyNot) {
#ifdef QBP_HAVE_LILV
    // The world and the first instance, shared or made once, are not counted.
    auto host = std::make_unique<PeerHost>();
    if (!host->load(false, whyNot, kPeers[0])) return -1;
    // A first block is rendered before the baseline, so allocations made by the first run are not
    // counted.
    host->renderBlock();
    std::vector<LilvInstance*> instances;
    instances.reserve(count);
    // The baseline is taken after reserve, so the pointer vector adds nothing to the difference.
    const double before = heapBytesInUse();
    for (unsigned i = 0; i < count; ++i)
        if (LilvInstance* instance = host->runAnother()) instances.push_back(instance);
    const double after = heapBytesInUse();
    for (LilvInstance* instance : instances) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    // If fewer than count instances could be made, the ones made are still freed first, then the
    // whole measurement fails.
    if (instances.size() != count) {
        if (whyNot) *whyNot = "Calf's Phaser cannot be instantiated";
        return -1;
    }
    // Returns the average growth per instance: if 4 instances raise the heap by 200 000 bytes, the
    // result is 50 000.
    return (after - before) / count;
#else
    (void)count;
    if (whyNot) *whyNot = "lilv is not installed (liblilv-dev)";
    return -1;
#endif
}
