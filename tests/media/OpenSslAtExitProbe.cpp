// Ends its main while other threads still use OpenSSL and end one after another, as a client
// does when it quits just after a call: the DTLS elements' streaming threads may still be ending.
// Prints "ended" just before main returns; a crash or an abort at exit is the fault. A crash
// comes only now and then, so the probe also looks, as the last clean-up at exit, whether
// OpenSSL's own clean-up ran under the threads: if it did, it says so and exits with 3.
//
//   openssl_at_exit_probe

#include <media/WebRtcPeer.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<int> g_rounds { 0 };

// A thread's own OpenSSL state (its random generator, its error queue) is made on first use and
// freed as the thread ends.
void useOpenSsl()
{
    unsigned char bytes[32];
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    RAND_bytes(bytes, sizeof bytes);
    EVP_Digest(bytes, sizeof bytes, digest, &length, EVP_sha256(), nullptr);
}

// Once OpenSSL has cleaned up it refuses to start again; starting it while it is up registers
// nothing more.
void checkOpenSslIsUp()
{
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
        std::fputs("OpenSSL cleaned up at exit while its threads still used it\n", stderr);
        std::fflush(stderr);
        std::_Exit(3);
    }
}

} // namespace

int main()
{
    // Before anything uses OpenSSL: clean-ups at exit run last registered first, so this one
    // runs after any that OpenSSL registers on its first use.
    std::atexit(checkOpenSslIsUp);
    // The process uses the media path, as the client does.
    QString missing;
    media::WebRtcPeer::initialise(&missing);
    for (int i = 0; i < 4; ++i) {
        std::thread([] {
            for (;;) {
                std::thread(useOpenSsl).join();
                useOpenSsl();
                g_rounds.fetch_add(1);
            }
        }).detach();
    }
    while (g_rounds.load() < 200) {
        std::this_thread::yield();
    }
    std::printf("ended\n");
    std::fflush(stdout);
    return 0;
}
