// Under the thread sanitizer. Qt and GLib on this system are not built with it: what their own
// code touches is unseen, except through the C library calls the sanitizer intercepts (free,
// memcpy, write, ...), and the locks they use to hand events between threads are invisible, so
// those calls show as racing. called_from_lib ignores the accesses of such calls made from
// within these libraries only; every access made by our own code is still checked, whatever
// is on the stack. Our own hand-offs through Qt are marked in the platform library instead.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Network.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           // Local times: glibc keeps its time-zone text under its own tzset_lock, unseen here.
           "race:tzset_internal\n";
}
#endif
