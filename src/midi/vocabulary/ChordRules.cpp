/*
 * Builds a table of chord rules, one for each non-empty chord type at each of the twelve roots,
 * and matches note sets against it. makeRules must run first. findMatches reduces notes to pitch
 * classes and keeps the rules whose leading tones all occur among them, noting the last equal-size
 * match for getExactMatch. transpose spreads a rule's tones over the 128 keys, and its working
 * arrays stay readable afterwards.
 */
#include "midi/vocabulary/ChordRules.h"

#include <algorithm>

#include "foundation/Print.h"
#include "midi/vocabulary/Chords.h"
#include "midi/vocabulary/NoteNames.h"

// An empty rule takes back its index, so indexes stay dense. Tones are shifted by the root mod 12:
// a rule 0, 4, 7 at root 9 becomes 9, 1, 4.
void ChordRules::makeRules() {
    int64_t counter = 0;
    for (int64_t type = 0; type < EnumMIDIChords::NUMBEROFCHORDSINKEY; ++type) {
        for (int64_t root = 0; root < 12; ++root) {
            auto chord = std::make_shared<ChordRule>();
            chord->index = counter++;
            chord->rule = EnumMIDIChords::getRule(type);
            if (chord->rule.empty()) {
                --counter;
                continue;
            }
            for (int64_t& tone : chord->rule) tone = (tone + root) % 12;
            const std::string rootName = EnumMIDINotes::getName(root);
            chord->shortName = rootName + EnumMIDIChords::getShortName(type);
            chord->longName = rootName + " " + EnumMIDIChords::getLongName(type);
            rules.push_back(chord);
        }
    }
}

std::vector<ChordRulePtr> ChordRules::findMatches(const std::vector<int64_t>& notes) {
    exactMatch = -1;
    std::vector<ChordRulePtr> result;
    if (notes.empty()) return result;
    const std::vector<int64_t> pitchClasses = reduceToOctave(notes);
    const size_t n = pitchClasses.size();
    for (const auto& chord : rules) {
        // Only the rule's first n tones are checked, n being the count of distinct pitch classes:
        // notes C and E (0, 4) match a rule 0, 4, 7 but not 0, 3, 7. exactMatch ends as the result
        // index of the last rule with exactly n tones.
        if (chord->rule.size() < n) continue;
        const bool matches = std::all_of(
            chord->rule.begin(), chord->rule.begin() + static_cast<std::ptrdiff_t>(n),
            [&](int64_t pc) { return std::find(pitchClasses.begin(), pitchClasses.end(), pc) != pitchClasses.end(); });
        if (!matches) continue;
        if (chord->rule.size() == n) exactMatch = static_cast<int64_t>(result.size());
        result.push_back(chord);
    }
    return result;
}

int64_t ChordRules::getMatchingIndex() const { return exactMatch; }

ChordRulePtr ChordRules::getExactMatch(const std::vector<ChordRulePtr>& values) const {
    if (exactMatch < 0 || exactMatch >= static_cast<int64_t>(values.size())) return nullptr;
    return values[exactMatch];
}

std::vector<int64_t> ChordRules::reduceToOctave(const std::vector<int64_t>& notes) {
    if (notes.empty()) {
        print("Warning: The notes array is empty.");
        return notes;
    }
    opattern.fill(0);
    for (int64_t v : notes) {
        // Folded in steps of 127, not 128: 128 counts as C#, -1 as F#.
        if (v > 127) v = (v - 1) % 127 + 1;
        else if (v < 0) v = (v % 127 + 127) % 127;
        // Notes 60 and 72 give opattern[0] = 2 and a result of just 0.
        ++opattern[v % 12];
    }
    std::vector<int64_t> result;
    for (int64_t pc = 0; pc < 12; ++pc)
        if (opattern[pc] > 0) result.push_back(pc);
    return result;
}

std::array<int64_t, 12> ChordRules::getOctavePattern() const { return opattern; }

// For rule 0, 4, 7 and notes 60, 61, every C and E is marked; 60 takes key 60, and 61 takes the
// next marked key, 64, set to 2 so no later note takes it. Notes above 127 take no key, and the
// result comes out ascending.
std::vector<int64_t> ChordRules::transpose(const ChordRule& rule, const std::vector<int64_t>& notes) {
    std::vector<int64_t> result;
    keys.fill(0);
    const auto& tones = rule.rule;
    if (tones.empty()) return result;
    // Each note marks one more tone of the rule, in the rule's order, in every octave.
    size_t position = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        for (int64_t k = 0; k < 128; ++k)
            if (k % 12 == tones[position]) keys[k] = 1;
        if (++position == tones.size()) position = 0;
    }
    for (int64_t n : notes) {
        for (int64_t k = std::max<int64_t>(n, 0); k < 128; ++k) {
            if (keys[k] == 1) {
                keys[k] = 2;
                break;
            }
        }
    }
    for (int64_t k = 0; k < 128; ++k)
        if (keys[k] == 2) result.push_back(k);
    return result;
}

std::array<int64_t, 128> ChordRules::getCurrentKeys() const { return keys; }

void ChordRules::dumpout() const {
    print("The count of chord rules is: " + std::to_string(rules.size()));
    for (const auto& chord : rules)
        print(std::to_string(chord->index) + ": " + chord->shortName + ", " + chord->longName);
}
