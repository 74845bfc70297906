#include "avfaudio/AVAudioEngine.h"

#include <algorithm>

void AVAudioEngine::attachNode(const AVAudioNodePtr& node) {
    if (!node || isAttached(node)) return;
    if (auto previous = node->engine()) previous->detachNode(node);
    nodes_.push_back(node);
    node->engine_ = weak_from_this();
}

void AVAudioEngine::detachNode(const AVAudioNodePtr& node) {
    if (!isAttached(node)) return;
    disconnectNodeInput(node);
    disconnectNodeOutput(node);
    std::erase(nodes_, node);
    node->engine_.reset();
}

bool AVAudioEngine::isAttached(const AVAudioNodePtr& node) const {
    return node && std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

bool AVAudioEngine::connect(const AVAudioNodePtr& source, const AVAudioNodePtr& destination, AVAudioFormatPtr format) {
    if (!isAttached(source) || !isAttached(destination)) return false;
    std::erase_if(connections_, [&](const Connection& c) { return c.destination == destination && c.destinationBus == 0; });
    connections_.push_back({source, 0, destination, 0, std::move(format)});
    return true;
}

void AVAudioEngine::disconnectNodeInput(const AVAudioNodePtr& node) {
    std::erase_if(connections_, [&](const Connection& c) { return c.destination == node; });
}

void AVAudioEngine::disconnectNodeOutput(const AVAudioNodePtr& node) {
    std::erase_if(connections_, [&](const Connection& c) { return c.source == node; });
}
