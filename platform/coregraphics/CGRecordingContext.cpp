/*
 * Returns the recorded operation lines whose text begins with a given prefix.
 */
#include "coregraphics/CGRecordingContext.h"

std::vector<std::string> CGRecordingContext::operations(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& op : operations_)
        if (op.compare(0, prefix.size(), prefix) == 0) out.push_back(op);
    return out;
}
