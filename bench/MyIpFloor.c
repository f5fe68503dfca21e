/* The memory floor of quibnetd's libraries: a program that links the same HTTP (libcurl, GnuTLS
 * flavour), TLS (GnuTLS) and D-Bus (sd-bus and sd-event of libsystemd) libraries and does the
 * one thing the daemon does on the network when idle in router/LAN mode: it asks its my-ip page
 * once a minute, from an sd-event loop, and asks the system bus once at start whether it is
 * there. bench/memory_cpu_vs_peers.sh measures it beside quibnetd.
 *
 *   bench_myip_floor URL
 */
#include <curl/curl.h>
#include <dlfcn.h>
#include <gnutls/gnutls.h>
#include <stdio.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#define PERIOD_USEC (60ULL * 1000 * 1000)

static const char* url;

static size_t discard(char* data, size_t size, size_t count, void* unused) {
    (void)data;
    (void)unused;
    return size * count;
}

static void fetch(void) {
    CURL* h = curl_easy_init();
    if (h == NULL) {
        return;
    }
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    if (curl_easy_perform(h) != CURLE_OK) {
        fputs("bench_myip_floor: the page did not answer\n", stderr);
    }
    curl_easy_cleanup(h);
}

static int on_minute(sd_event_source* source, uint64_t usec, void* unused) {
    (void)unused;
    fetch();
    sd_event_source_set_time(source, usec + PERIOD_USEC);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: bench_myip_floor URL\n", stderr);
        return 2;
    }
    url = argv[1];
    /* As the daemon does: libssh2 initialised without its crypto library before libcurl, so
     * OpenSSL's libcrypto, which neither program uses, is not set up. */
    int (*ssh2_init)(int) = NULL;
    void* symbol = dlsym(RTLD_DEFAULT, "libssh2_init");
    if (symbol != NULL) {
        memcpy(&ssh2_init, &symbol, sizeof ssh2_init);
        ssh2_init(1);
    }
    if (gnutls_global_init() < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return 1;
    }
    sd_bus* bus = NULL;
    if (sd_bus_open_system(&bus) >= 0) {
        sd_bus_flush_close_unref(bus);
    }
    sd_event* loop = NULL;
    sd_event_source* timer = NULL;
    uint64_t now = 0;
    if (sd_event_default(&loop) < 0 || sd_event_now(loop, CLOCK_MONOTONIC, &now) < 0) {
        return 1;
    }
    fetch();
    if (sd_event_add_time(loop, &timer, CLOCK_MONOTONIC, now + PERIOD_USEC, 0, on_minute, NULL) < 0 ||
        sd_event_source_set_enabled(timer, SD_EVENT_ON) < 0) {
        return 1;
    }
    return sd_event_loop(loop) < 0 ? 1 : 0;
}
