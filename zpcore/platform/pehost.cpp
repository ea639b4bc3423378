// zppehost PROGRAM [ARGUMENTS...]: the process of a Windows program on this
// machine. It runs none of the program's code; it lives until it is
// terminated, and then ends with the exit code that TerminateProcess gave.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

void terminated(int, siginfo_t *info, void *)
{
    _exit(info->si_code == SI_QUEUE ? info->si_value.sival_int : 1);
}

} // namespace

int main(int argc, char **)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zppehost PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    struct sigaction action = {};
    action.sa_sigaction = terminated;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    for (;;)
        pause();
}
