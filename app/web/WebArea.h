#pragma once

#include "shell/WebModule.h"

// The embedded browser's side of the shell's browser entries. Main thread only.
class WebArea {
public:
    WebArea() = delete;

    // Readies the engine for its first profile, page or view: the shared graphics context (when
    // the program did not ask for it before its application object) and the browser's schemes.
    static void prepareEngine();

    static const CorvanelWebEntries* entries();

    // Points the shell's browser entries straight at this code, for programs that link it.
    static void install();
};
