#pragma once
// The two log roads of the application layer.
//
// `safeprint` and `debugprint` never print on the calling thread: each queues one line
// on the main queue and returns at once; the line is printed (text and one line feed,
// nothing added) when the main queue runs it. So every queued line comes out whole, in
// the order the calls reached the main queue, whichever thread made them, the render
// thread included (a call there allocates the queued work item). Direct prints are not
// ordered with these lines. The two functions behave the same; callers use both.

#include <string>

void safeprint(std::string text);   // [any]
void debugprint(std::string text);  // [any]
