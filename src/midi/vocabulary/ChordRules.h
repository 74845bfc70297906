#pragma once
// Chord recognition and chord transposition over a rule set made from the chord
// catalogue: 168 rules, the chord types of catalogue rows 0-13 on each of the 12 roots.
//
// The rule with index i is chord type i / 12 on root i mod 12; its pitch classes keep the
// order of the catalogue's intervals (root first), so a rule on a root above C is not
// sorted. `findMatches(notes)` lists the rules whose first n pitch classes are all among
// the n distinct pitch classes of the notes; `transpose(rule, notes)` moves notes onto
// tones of a rule. A `ChordRules` object keeps the working state of its last calls, so it
// serves one caller at a time; it takes no lock. `reduceToOctave` and `dumpout` print
// directly on standard output.
//
// Create the object with `ChordRules::create<T>()`: construction ends with a call of the
// most derived `makeRules()`.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChordRule {
public:
    virtual ~ChordRule() = default;

    int64_t index = -1;         // chord type * 12 + root within the rule set
    std::string shortName;      // root name directly followed by the short name: "C#m7"
    std::string longName;       // root name, a blank, the long name: "C# Minor 7th"
    int64_t inversion = 0;      // the rule set leaves it 0 (root first)
    std::vector<int64_t> rule;  // pitch classes 0 (C) - 11 (B), root first
};
using ChordRulePtr = std::shared_ptr<ChordRule>;

class ChordRules {
public:
    template <class T = ChordRules>
    static std::shared_ptr<T> create() {
        auto rules = std::make_shared<T>();
        rules->makeRules();
        return rules;
    }

    ChordRules() = default;
    virtual ~ChordRules() = default;

    // Appends the 168 rules to `rules` (without emptying it first).
    virtual void makeRules();
    // The rules the notes (MIDI note numbers) match, in rule-set order; an empty list or
    // more than four distinct pitch classes match nothing. Sets the matching index.
    virtual std::vector<ChordRulePtr> findMatches(const std::vector<int64_t>& notes);
    // The position of the exact match (a matching rule with exactly as many pitch classes
    // as the notes; the last one when several are) in the list that the last
    // `findMatches` returned; -1 when there is none.
    virtual int64_t getMatchingIndex() const;
    // The entry of `values` at the matching index, or null when that is not inside `values`.
    virtual ChordRulePtr getExactMatch(const std::vector<ChordRulePtr>& values) const;
    // The distinct pitch classes of the notes, ascending; counts them into the octave
    // pattern. Notes outside 0-127 are folded in steps of 127. An empty list prints a
    // warning and leaves the pattern as it was.
    virtual std::vector<int64_t> reduceToOctave(const std::vector<int64_t>& notes);
    // How many of the notes last reduced fall on each pitch class, C first.
    virtual std::array<int64_t, 12> getOctavePattern() const;
    // Each note, in order, takes the lowest free tone of the rule from itself up to 127;
    // a note that finds none is left out. With fewer notes than the rule has pitch
    // classes only the first ones are tones. Returns the tones taken, ascending.
    virtual std::vector<int64_t> transpose(const ChordRule& rule, const std::vector<int64_t>& notes);
    // The marks the last `transpose` left per note number: 0 not a tone, 1 free, 2 taken.
    virtual std::array<int64_t, 128> getCurrentKeys() const;
    // Prints the rule count and one line per rule: "0: C8, C key".
    virtual void dumpout() const;

    std::vector<ChordRulePtr> rules;

private:
    int64_t exactMatch = -1;
    std::array<int64_t, 12> opattern{};
    std::array<int64_t, 128> keys{};
};
