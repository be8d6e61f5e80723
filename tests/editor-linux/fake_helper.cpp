// Stands in for the web-view helper where the test is about the process and
// the frames, not the page: started by the editor side exactly like the real
// helper (a link named tovik-murmel-webview in the page directory), it
// behaves as FAKE_HELPER_MODE says and writes what it saw next to itself.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "editor/linux/frame.h"
#include "editor/linux/helper_protocol.h"

namespace {

std::string dir_of(const char* path)
{
    const std::string text = path;
    return text.substr(0, text.rfind('/'));
}

void send_frame(char type, const std::string& body)
{
    const FramePart part = {body.data(), body.size()};
    size_t size = 0;
    char* frame = frame_build(type, &part, 1, &size);
    send(HELPER_SOCKET_FD, frame, size, MSG_NOSIGNAL);
    free(frame);
}

std::string u32(uint32_t value)
{
    char bytes[4];
    put_u32(bytes, value);
    return std::string(bytes, 4);
}

// Descriptors open in this process, other than the one that reads the list.
std::string open_descriptors()
{
    std::string list;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(fds))
            list += std::string(" ") + entry->d_name;
    closedir(fds);
    return list;
}

// What a process this helper starts holds, as the web engine's would.
std::string child_descriptors()
{
    FILE* child = popen("ls /proc/$$/fd | sort -n | tr '\\n' ' '", "r");
    char list[256] = "";
    if (child) {
        const size_t got = fread(list, 1, sizeof list - 1, child);
        list[got] = '\0';
        pclose(child);
    }
    return list;
}

void report(const std::string& dir)
{
    claim_helper_socket();
    const std::string fds = open_descriptors();
    const std::string child_fds = child_descriptors();
    std::ofstream out(dir + "/report");
    out << "pid " << getpid() << "\n";
    out << "preload " << (getenv("LD_PRELOAD") ? getenv("LD_PRELOAD") : "-") << "\n";
    out << "fds" << fds << "\n";
    out << "child fds " << child_fds << "\n";
}

// Appends every frame received as "type:body" lines until QUIT or EOF.
bool log_frames(const std::string& dir)
{
    std::ofstream log(dir + "/received", std::ios::binary);
    FrameBuffer buffer{};
    char chunk[65536];
    for (;;) {
        const ssize_t got = recv(HELPER_SOCKET_FD, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        frame_buffer_append(&buffer, chunk, static_cast<size_t>(got));
        char* payload;
        size_t size;
        while (frame_buffer_take(&buffer, &payload, &size) == FrameResult::frame) {
            log << payload[0] << ':' << std::string(payload + 1, size - 1) << '\n' << std::flush;
            const bool quit = payload[0] == FRAME_QUIT;
            free(payload);
            if (quit)
                return true;
        }
    }
}

void serve()
{
    char window[8];
    put_u64(window, 0x1234);
    send_frame(FRAME_WINDOW, std::string(window, 8));
    send_frame(FRAME_PAGE, std::string("messageHandler\0m a\nb", 21));
    send_frame(FRAME_GEOMETRY, u32(100) + u32(200) + u32(640) + u32(480));
    send_frame(FRAME_PAGE, std::string("resize\0start", 12));
}

}  // namespace

int main(int, char** argv)
{
    const std::string dir = dir_of(argv[0]);
    const std::string mode = getenv("FAKE_HELPER_MODE") ? getenv("FAKE_HELPER_MODE") : "";
    report(dir);
    if (mode == "exit")
        return 3;
    if (mode == "silent")
        pause();
    if (mode == "wrong-first-frame") {
        send_frame(FRAME_PAGE, std::string("host\0x", 6));
        pause();
    }
    serve();
    if (mode == "stubborn") {
        signal(SIGTERM, SIG_IGN);
        log_frames(dir);
        pause();
    }
    return log_frames(dir) ? 0 : 1;
}
