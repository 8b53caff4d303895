#include "interrupt.h"

#include <csignal>
#include <cstdio>

#include "exit_code.h"
#include "lvsubfetch.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int)
{
    g_interrupted = 1;
}

// The library asks it throughout every call that can be stopped, so a
// Ctrl-C that comes before a call begins stops that call too.
int interrupt_asked(void *)
{
    return g_interrupted;
}

} // namespace

void catch_interrupt()
{
    lvsubfetch_set_interrupt(interrupt_asked, nullptr);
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
