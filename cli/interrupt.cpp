#include "interrupt.h"

#include <csignal>
#include <cstdio>

#include "exit_code.h"
#include "lvsubfetch.h"
#include "options.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int)
{
    g_interrupted = 1;
    lvsubfetch_cancel(); // async-signal-safe
}

} // namespace

void catch_interrupt()
{
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESETHAND; // the second Ctrl-C is the default's
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool interrupted()
{
    return g_interrupted != 0;
}

int interrupted_exit()
{
    std::fprintf(stderr, "lvsubfetch: interrupted\n");
    return EXIT_INTERRUPTED;
}
