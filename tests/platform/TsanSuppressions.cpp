// Under the thread sanitizer: Qt and GLib on this system are not built with it, so their
// own locks (posted events, thread start and end, the thread pool) are invisible and show
// as races. Reports that pass through them are dropped; races in our code alone still show.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\n"
           "race:libglib-2.0.so.0\n";
}
#endif
