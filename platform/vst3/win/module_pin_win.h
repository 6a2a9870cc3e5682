#pragma once
// Windows: a module that a host has begun to use stays loaded until the process ends.
//
// A Windows module links its C and C++ runtimes and winpthreads statically (it needs no DLL that
// Windows lacks). That copy of winpthreads takes a thread-local storage index the first time it
// needs the calling thread's record (a std::mutex that has to wait, std::this_thread::get_id)
// and never gives it back, and a process has 1088 of them: a host that loads, uses and frees the
// module again and again (a plug-in scan, project reloads) ran out after about a thousand rounds,
// and winpthreads then aborts the whole process. Pinned, the module is loaded once per process
// however often the host frees it; its globals (the factory, the entry count) simply carry over.

namespace tc::vst3 {

// Pins the module that holds this code; calling it again changes nothing.
void KeepModuleLoaded();

}  // namespace tc::vst3
