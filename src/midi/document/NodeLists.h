#pragma once
// List operations shared by the pattern, track and sequence nodes: first match, removal
// of the first match, and positions that answer absent outside the list.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

// The first element for which `matches` holds, or absent.
template <class T, class Match>
std::shared_ptr<T> firstMatch(const std::vector<std::shared_ptr<T>>& list, Match matches) {
    auto found = std::find_if(list.begin(), list.end(), matches);
    return found == list.end() ? nullptr : *found;
}

// Removes the first element for which `matches` holds; true when one was removed.
template <class T, class Match>
bool removeFirstMatch(std::vector<T>& list, Match matches) {
    auto found = std::find_if(list.begin(), list.end(), matches);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

// Removes the first element that is `item` itself (the same object).
template <class T>
bool removeFirstSame(std::vector<T>& list, const T& item) {
    return removeFirstMatch(list, [&](const T& element) { return element == item; });
}

// Removes the element at `index`; nothing happens outside the list.
template <class T>
void removeAtIndex(std::vector<T>& list, std::size_t index) {
    if (index < list.size()) list.erase(list.begin() + std::ptrdiff_t(index));
}

// The element at `index`, or absent outside the list.
template <class T>
std::shared_ptr<T> elementAtIndex(const std::vector<std::shared_ptr<T>>& list, std::size_t index) {
    return index < list.size() ? list[index] : nullptr;
}

// Empties the list and releases its storage.
template <class T>
void releaseAll(std::vector<T>& list) {
    list.clear();
    list.shrink_to_fit();
}
