#include "editor/linux/helper_launcher.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
// Some glibc builds ship this header without C++ linkage guards.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editor/linux/helper_protocol.h"

extern char** environ;

namespace {

constexpr char PRELOAD_PREFIX[] = "LD_PRELOAD=";

// The helper is a GTK program: a preloaded library meant for the host (an
// audio tool's hooks, a sanitizer runtime) does not belong in it.
char** environment_without_preload()
{
    size_t count = 0;
    while (environ && environ[count])
        ++count;
    char** copy = static_cast<char**>(malloc((count + 1) * sizeof(char*)));
    if (!copy)
        return nullptr;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (strncmp(environ[i], PRELOAD_PREFIX, sizeof PRELOAD_PREFIX - 1) != 0)
            copy[kept++] = environ[i];
    copy[kept] = nullptr;
    return copy;
}

char* helper_path(const char* page_dir)
{
    const size_t dir_length = strlen(page_dir);
    const size_t size = dir_length + 1 + sizeof HELPER_EXECUTABLE;
    char* path = static_cast<char*>(malloc(size));
    if (!path)
        return nullptr;
    memcpy(path, page_dir, dir_length);
    path[dir_length] = '/';
    memcpy(path + dir_length + 1, HELPER_EXECUTABLE, sizeof HELPER_EXECUTABLE);
    return path;
}

// The host may block or ignore signals (SIGPIPE, SIGCHLD); the helper starts
// with the defaults. Every descriptor of the host other than the standard
// streams stays out of the child, whether or not it is close-on-exec.
bool spawn(const char* path, int child_socket, pid_t* pid)
{
    char** environment = environment_without_preload();
    if (!environment)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_adddup2(&actions, child_socket, HELPER_SOCKET_FD);
    posix_spawn_file_actions_addclosefrom_np(&actions, HELPER_SOCKET_FD + 1);

    char* const argv[] = {const_cast<char*>(path), nullptr};
    const int error = posix_spawn(pid, path, &actions, &attributes, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    free(environment);
    return error == 0;
}

// dup2 onto the same number would leave the descriptor close-on-exec.
int socket_not_at_helper_fd(int fd)
{
    if (fd != HELPER_SOCKET_FD)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, HELPER_SOCKET_FD + 1);
    close(fd);
    return moved;
}

void wait_for_pid(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Through the pidfd, so a pid that a host reaped and the system reused is
// never waited for by mistake.
void wait_for_pidfd(int pidfd)
{
    siginfo_t info;
    while (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool helper_start(const char* page_dir, HelperProcess* helper)
{
    if (!page_dir || page_dir[0] != '/')
        return false;
    char* path = helper_path(page_dir);
    if (!path)
        return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        free(path);
        return false;
    }
    const int child_socket = socket_not_at_helper_fd(ends[1]);
    pid_t pid = 0;
    const bool started = child_socket >= 0 && spawn(path, child_socket, &pid);
    free(path);
    if (child_socket >= 0)
        close(child_socket);
    const int pidfd = started ? pidfd_open(pid, 0) : -1;
    if (pidfd < 0) {
        if (started) {
            kill(pid, SIGKILL);
            wait_for_pid(pid);
        }
        close(ends[0]);
        return false;
    }
    fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    *helper = HelperProcess{pid, pidfd, ends[0]};
    return true;
}

void helper_stop(HelperProcess* helper, int grace_ms)
{
    if (helper->socket >= 0)
        close(helper->socket);
    helper->socket = -1;
    if (helper->pidfd < 0)
        return;
    pollfd exited = {helper->pidfd, POLLIN, 0};
    int ready;
    while ((ready = poll(&exited, 1, grace_ms)) < 0 && errno == EINTR) {
    }
    if (ready != 1)
        pidfd_send_signal(helper->pidfd, SIGKILL, nullptr, 0);
    // The child is ours to reap unless the host ignores SIGCHLD or reaps
    // every child itself; then there is nothing to wait for, which is fine.
    wait_for_pidfd(helper->pidfd);
    close(helper->pidfd);
    helper->pidfd = -1;
}
