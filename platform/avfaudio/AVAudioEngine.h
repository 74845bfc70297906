#pragma once
// The audio engine: a set of attached nodes and the connections between them.
//
// Attaching makes the engine the node's owner (a node is attached to one engine at a
// time); detaching also removes the node's connections. Called on host threads, never
// while rendering.

#include <memory>
#include <vector>

#include "avfaudio/AVAudioNode.h"

class AVAudioEngine;
using AVAudioEnginePtr = std::shared_ptr<AVAudioEngine>;

class AVAudioEngine : public std::enable_shared_from_this<AVAudioEngine> {
public:
    static AVAudioEnginePtr make() { return std::make_shared<AVAudioEngine>(); }

    // A node attached to another engine moves here.
    void attachNode(const AVAudioNodePtr& node);
    // Does nothing for a node that is not attached here.
    void detachNode(const AVAudioNodePtr& node);
    const std::vector<AVAudioNodePtr>& attachedNodes() const { return nodes_; }
    bool isAttached(const AVAudioNodePtr& node) const;

    struct Connection {
        AVAudioNodePtr source;
        AVAudioNodeBus sourceBus;
        AVAudioNodePtr destination;
        AVAudioNodeBus destinationBus;
        AVAudioFormatPtr format;  // null: the engine chooses
    };
    // Connects bus 0 to bus 0; both nodes must be attached here (false otherwise). A new
    // connection into a destination bus replaces the one there.
    bool connect(const AVAudioNodePtr& source, const AVAudioNodePtr& destination, AVAudioFormatPtr format);
    void disconnectNodeInput(const AVAudioNodePtr& node);
    void disconnectNodeOutput(const AVAudioNodePtr& node);
    const std::vector<Connection>& connections() const { return connections_; }

private:
    std::vector<AVAudioNodePtr> nodes_;
    std::vector<Connection> connections_;
};
