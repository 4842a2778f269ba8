// Gives back the pages of a thread's stack that the system wrote before the
// thread's own code ran.
#pragma once

namespace nbase {

// Called first thing on a thread (the entry of a thread body, or the main
// thread's entry point): the stack below the caller's frame holds nothing
// live yet, so its resident pages are handed back and come back as zero
// pages when the thread reaches them again. Wine writes about a megabyte
// of every new thread's stack before its entry runs, whatever the size
// asked for, and the pages would stay resident for the thread's whole life.
// Where the stack grows page by page (Windows), nothing below the frame is
// committed yet and the call changes nothing.
void ReleaseUnusedStack();

}  // namespace nbase
